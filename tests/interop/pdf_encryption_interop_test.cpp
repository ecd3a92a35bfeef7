// Encrypted PDFs, made by qpdf with every revision of the standard security handler and taken
// from the shared corpus: Folimo reads what qpdf's decrypted copy gives, and what it writes is
// read by qpdf, pdfinfo and exiftool, appended to the original bytes under the same encryption.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "core/info.h"
#include "core/settings.h"
#include "pdf/pdf_reader.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

// A document whose fields sit in both places: an information dictionary with an entry Folimo
// does not manage, and an XMP packet.
std::string BaseDocument() {
    // Objects are numbered by hand and refer to each other by number: catalog 1, page tree 2,
    // information dictionary 3, XMP packet 4, page 5. The tests read the Title and the Custom
    // entry back, so a change to either text must be followed in the expectations of MadeByQpdf.
    test::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /Lang (de-CH) >>");
    b.obj(2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>");
    // The octal \344 is a single byte, the letter ä in PDFDocEncoding; the packet in object 4
    // holds the same title as UTF-8 (C3 A4). The doubled backslashes put \( and \) into the PDF
    // string, where they stand for plain parentheses, so the entry's value is "kept (as is)".
    b.obj(3, "<< /Title (Rechnung M\344rz) /Author (Ann Author) /Keywords (Steuer;2024) /Custom (kept \\(as is\\)) >>");
    b.stream(4, "/Type /Metadata /Subtype /XML",
             test::XmpPacket("<dc:subject><rdf:Bag><rdf:li>Steuer</rdf:li><rdf:li>2024</rdf:li></rdf:Bag></dc:subject>"
                             "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung M\xC3\xA4rz</rdf:li>"
                             "</rdf:Alt></dc:title>"));
    b.obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    // /Size is the highest object number plus one, 5 + 1 = 6, and must grow when an object is
    // added above.
    b.classic("/Size 6 /Root 1 0 R /Info 3 0 R");
    return b.str();
}

// One row is one way to encrypt the base document. The last two members have defaults, so a row
// that needs a pdfinfoPassword must also spell out an empty options string before it.
struct Made {
    const char* name;
    // Goes to the shell unquoted, as three parts: user password, owner password, key length with
    // its options. Any quotes the shell needs are therefore written into the text, such as '' for
    // an empty user password.
    const char* qpdfArguments;  // between --encrypt and --
    // Must be the same password as the first word of qpdfArguments, here without shell quotes, in
    // UTF-8. Empty means the file opens without one, and the helpers then leave their password
    // options out.
    const char* userPassword;
    const char* options = "";  // qpdf options besides the encryption
    // pdfinfo takes the password's bytes as they are: up to revision 4 they are PDFDocEncoding's.
    const char* pdfinfoPassword = nullptr;
};

// The names serve both as file names and as test names, so they must be unique and made of
// letters, digits and underscores, as GoogleTest requires. The Latin password row gives pdfinfo
// the single byte E4 where the other programs get C3 A4.
const Made kMade[] = {
    {"r2_rc4_40", "'' owner 40", ""},
    {"r3_rc4_128", "'' owner 128 --use-aes=n", ""},
    {"r4_aes128", "'' owner 128 --use-aes=y", ""},
    {"r4_aes128_clear_metadata", "'' owner 128 --use-aes=y --cleartext-metadata", ""},
    {"r5_aes256", "'' owner 256 --force-R5", ""},
    {"r6_aes256", "'' owner 256", ""},
    {"r6_aes256_packed", "'' owner 256", "", "--object-streams=generate"},
    {"r3_rc4_128_user_password", "geheim owner 128 --use-aes=n", "geheim"},
    {"r4_aes128_user_password_packed", "geheim owner 128 --use-aes=y", "geheim", "--object-streams=generate"},
    {"r4_aes128_latin_password", "'P\xC3\xA4sswort' owner 128 --use-aes=y", "P\xC3\xA4sswort", "", "P\xE4sswort"},
    {"r6_aes256_user_password", "'P\xC3\xA4sswort' owner 256", "P\xC3\xA4sswort"},
};

// Returns a bool instead of skipping by itself, because GTEST_SKIP returns from the function it
// stands in: inside a helper the test body would simply go on.
bool ToolsAvailable() {
    for (const char* tool : {"qpdf", "pdfinfo", "exiftool"}) {
        if (!test::ProgramAvailable(tool)) return false;
    }
    return true;
}

std::string PasswordOption(const std::string& password) {
    // The leading space belongs to the option, so callers append the result directly to a command,
    // and an empty password adds nothing at all.
    return password.empty() ? "" : " --password=" + ShellQuote(password);
}

// What qpdf says of a file's encryption: revision, permissions and methods.
std::string Handler(const fs::path& file, const std::string& password) {
    // The helper reduces qpdf's report to lines that must stay the same over a write.
    // WriteDifferences compares this text from before and after as a whole, so an update that
    // altered the revision, a permission bit or a cipher shows up there.
    std::istringstream in(
        RunCommand("qpdf --show-encryption" + PasswordOption(password) + " " + ShellQuote(file.string()) + " 2>&1")
            .output);
    std::string lines;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("R = ", 0) == 0 || line.rfind("P = ", 0) == 0 || line.find("method") != std::string::npos)
            lines += line + "\n";
    }
    return lines;
}

std::string Field(const std::string& output, const std::string& key) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // pdfinfo pads its labels so that values start at column 17. The colon in the search keeps
        // a key from matching a longer label that begins alike. The minimum covers a line shorter
        // than that, for which substr would throw; the result is then empty, as it is for a
        // missing field.
        if (line.rfind(key + ":", 0) == 0) return line.substr(std::min<std::size_t>(line.size(), 17));
    }
    return "";
}

Info ReadWith(const fs::path& file, const std::string& password) {
    // A fresh Settings for each call, so that a password added for one read cannot open the file
    // in a later one. The test of unopened files depends on this after it has read the same file
    // with both passwords.
    Settings settings;
    // The password is registered for this path, and the read below must be given the same path.
    if (!password.empty()) settings.passwords().Add(file, password);
    Info info;
    ReadPdfMetadata(info, file, settings);
    return info;
}

// Every field Folimo reads from the file equals what it reads from qpdf's decrypted copy.
std::string ReadDifferences(const fs::path& file, const std::string& password, const fs::path& scratch) {
    // The prefix matters: callers pass the folder that holds the file itself as scratch, and
    // without it qpdf would be told to write over its own input.
    const fs::path plain = scratch / ("plain-" + file.filename().string());
    const auto decrypt = RunCommand("qpdf --decrypt" + PasswordOption(password) + " " + ShellQuote(file.string()) +
                                    " " + ShellQuote(plain.string()) + " 2>&1");
    // qpdf ends with 3 when it succeeded with warnings, which real-world files often cause; the
    // decrypted copy is usable then.
    if (decrypt.status != 0 && decrypt.status != 3) return "qpdf --decrypt failed: " + decrypt.output;
    const Info expected = ReadWith(plain, ""), got = ReadWith(file, password);
    std::string why;
    // The first value comes from the decrypted copy and the second from the encrypted file, while
    // the message names them the other way round: what was read, instead of what was expected.
    // Differences pile up in one string, so a single run shows all fields that went wrong.
    const auto compare = [&](const char* name, const std::string& a, const std::string& b) {
        if (a != b) why += std::string(name) + ": '" + b + "' instead of '" + a + "'\n";
    };
    compare("title", expected.Title, got.Title);
    compare("author", expected.Author, got.Author);
    compare("subject", expected.Subject, got.Subject);
    compare("keywords", expected.Keywords, got.Keywords);
    compare("creator", expected.Creator, got.Creator);
    compare("producer", expected.Producer, got.Producer);
    compare("created", expected.CreationDate, got.CreationDate);
    compare("modified", expected.ModDate, got.ModDate);
    // Equal fields alone would not show that the reader noticed the encryption, so the flag is
    // checked separately.
    if (!got.Encrypted) why += "not seen as encrypted\n";
    return why;
}

// Tags the file through folimo-cli and checks it as other programs see it; the reasons it fails.
std::string WriteDifferences(const fs::path& file, const std::string& password, const fs::path& config,
                             const char* pdfinfoPassword = nullptr) {
    // All that describes the file before the write (bytes, encryption, whether it has XMP, number
    // of warnings) has to be taken before folimo-cli runs, since the write changes the file in
    // place.
    const std::string original = ReadFile(file);
    const std::string handler = Handler(file, password);
    const std::string exiftoolPassword = password.empty() ? "" : " -password " + ShellQuote(password);
    // Runs the program anew at each call, so the same lambda gives the old state above the write
    // and the new state below it. The three -s leave bare values without tag names, followed by a
    // newline, hence the "\n" in the comparisons.
    const auto exiftool = [&](const std::string& tag) {
        return RunCommand("exiftool -m -s -s -s " + tag + exiftoolPassword + " " + ShellQuote(file.string()) + " 2>&1")
            .output;
    };
    const bool hadXmp = !exiftool("-XMP:all").empty();
    // The warnings are counted, not compared by text. grep -c prints a number even when nothing
    // matches, so the std::stoi further down finds digits to convert.
    const std::string checkBefore = RunCommand("qpdf --check" + PasswordOption(password) + " " +
                                               ShellQuote(file.string()) + " 2>&1 | grep -c WARNING")
                                        .output;
    std::string command = ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.string());
    if (!password.empty()) {
        // The password goes to folimo-cli through a file in the config folder, ended by a newline
        // as an editor or echo would leave it.
        test::WriteFile(config / "password", password + "\n");
        command += " --password-file " + ShellQuote((config / "password").string());
    }
    const auto write = RunCommand(command + " " + ShellQuote(file.string()) + " --keywords 'a;b' 2>&1");
    // Stops here because the checks that follow would only report consequences of the failed
    // write. From here on reasons are collected instead, so that one run lists every program that
    // disagrees.
    if (write.status != 0) return "write failed: " + write.output;

    std::string why;
    const std::string now = ReadFile(file);
    // An appended update makes the file longer and leaves the old bytes as its beginning. Testing
    // the size as well catches a write that reported success but added nothing.
    if (now.size() <= original.size() || !now.starts_with(original)) why += "bytes of the original changed\n";
    const auto check =
        RunCommand("qpdf --check" + PasswordOption(password) + " " + ShellQuote(file.string()) + " 2>&1");
    // Status 2 means errors. Warnings give 3 and are accepted as long as there are no more of them
    // than before the write.
    if (check.status == 2) why += "qpdf --check: " + check.output + "\n";
    const std::string checkAfter = RunCommand("qpdf --check" + PasswordOption(password) + " " +
                                              ShellQuote(file.string()) + " 2>&1 | grep -c WARNING")
                                       .output;
    if (std::stoi(checkAfter) > std::stoi(checkBefore)) why += "qpdf --check warns more: " + check.output + "\n";
    // Named differently from the copy ReadDifferences makes in the same folder. What counts is
    // qpdf's exit status; the decrypted result is not read again.
    const fs::path plain = file.parent_path() / ("decrypted-" + file.filename().string());
    const auto decrypt = RunCommand("qpdf --decrypt" + PasswordOption(password) + " " + ShellQuote(file.string()) +
                                    " " + ShellQuote(plain.string()) + " 2>&1");
    if (decrypt.status == 2) why += "qpdf --decrypt: " + decrypt.output + "\n";
    if (Handler(file, password) != handler) why += "encryption changed: " + Handler(file, password) + "\n";
    // pdfinfo gets the row's own byte form of the password where there is one, otherwise the UTF-8
    // form the other programs take.
    const std::string upw = password.empty() ? "" : " -upw " + ShellQuote(pdfinfoPassword ? pdfinfoPassword : password);
    const std::string pdfinfo =
        RunCommand("pdfinfo -enc UTF-8" + upw + " " + ShellQuote(file.string()) + " 2>&1").output;
    if (Field(pdfinfo, "Keywords") != "a;b") why += "pdfinfo Keywords: " + Field(pdfinfo, "Keywords") + "\n";
    if (exiftool("-PDF:Keywords") != "a;b\n") why += "exiftool PDF:Keywords: " + exiftool("-PDF:Keywords") + "\n";
    // The new metadata stream, decrypted by exiftool (which takes data it cannot decrypt as they
    // are) and by poppler (which does not, but decrypts a packet left in clear all the same: such
    // a packet must be in clear in the update).
    if (hadXmp && exiftool("-XMP-dc:Subject") != "a, b\n")
        why += "exiftool XMP-dc:Subject: " + exiftool("-XMP-dc:Subject") + "\n";
    // A packet header that can be found in the raw original bytes was neither encrypted nor
    // compressed. In that case only the appended part is searched, since the old packet at the
    // front would otherwise be looked at too; in the other case poppler has to decrypt the stream.
    const bool clearPacket = original.find("<?xpacket begin") != std::string::npos;
    const std::string packet = clearPacket ? now.substr(original.size())
                                           : RunCommand("pdfinfo -meta" + upw + " " + ShellQuote(file.string())).output;
    if (hadXmp && (packet.find(">a</rdf:li>") == std::string::npos || packet.find(">b</rdf:li>") == std::string::npos))
        why += std::string(clearPacket ? "the update's packet is not in clear" : "pdfinfo -meta: ") + packet + "\n";
    const Info back = ReadWith(file, password);
    if (back.Keywords != "a;b") why += "read back: " + back.Keywords + "\n";
    return why;
}

// GoogleTest finds this overload through the parameter's type and prints the row's name in
// messages; without it the output would be a dump of the struct's bytes.
void PrintTo(const Made& made, std::ostream* out) { *out << made.name; }

// One test a row, so that the rows run side by side.
class MadeByQpdf : public ::testing::TestWithParam<Made> {};

TEST_P(MadeByQpdf, ReadAndWrittenAsOtherProgramsSeeIt) {
    if (!ToolsAvailable()) GTEST_SKIP() << "qpdf, pdfinfo or exiftool is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir, config;
    // WriteDifferences hands this folder to folimo-cli with --config, so the outcome rests on the
    // settings written here.
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    test::WriteFile(dir / "base.pdf", BaseDocument());
    const Made& made = GetParam();
    const fs::path file = dir / (std::string(made.name) + ".pdf");
    // qpdf refuses to produce RC4 files without --allow-weak-crypto, which the revision 2 and 3
    // rows need. The user's arguments end at the "--", after which input and output follow.
    const auto run =
        RunCommand("qpdf --allow-weak-crypto " + std::string(made.options) + " --encrypt " + made.qpdfArguments +
                   " -- " + ShellQuote((dir / "base.pdf").string()) + " " + ShellQuote(file.string()) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const Info read = ReadWith(file, made.userPassword);
    // A fixed value is needed besides ReadDifferences: that one compares two reads by Folimo, and
    // a mistake made in both would cancel out.
    EXPECT_EQ(read.Title, "Rechnung M\xC3\xA4rz");
    EXPECT_EQ(ReadDifferences(file, made.userPassword, dir.path()), "");
    EXPECT_EQ(WriteDifferences(file, made.userPassword, config.path(), made.pdfinfoPassword), "");
    // The entry Folimo does not manage keeps its text, also where the dictionary moved out of
    // an object stream and its strings had to be encrypted.
    const std::string custom =
        RunCommand(
            "exiftool -s -s -s -PDF:Custom" +
            (std::string(made.userPassword).empty() ? std::string() : " -password " + ShellQuote(made.userPassword)) +
            " " + ShellQuote(file.string()))
            .output;
    EXPECT_EQ(custom, "kept (as is)\n");
}

INSTANTIATE_TEST_SUITE_P(PdfEncryptionInterop, MadeByQpdf, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<Made>& row) { return std::string(row.param.name); });

TEST(PdfEncryptionInterop, PasswordsAndPermissions) {
    if (!ToolsAvailable()) GTEST_SKIP() << "qpdf, pdfinfo or exiftool is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    test::WriteFile(dir / "base.pdf", BaseDocument());
    // Makes one encrypted variant of the base document. It uses EXPECT because ASSERT macros work
    // only in functions that return void, and this one returns the path.
    const auto make = [&](const std::string& name, const std::string& arguments) {
        const fs::path file = dir / name;
        const auto run = RunCommand("qpdf --encrypt " + arguments + " -- " + ShellQuote((dir / "base.pdf").string()) +
                                    " " + ShellQuote(file.string()) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        return file;
    };
    const std::string cli = ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string());

    // A user password: refused without it, or with a wrong one; written with it, from a file
    // or from standard input; the owner's password opens the file as well.
    const fs::path locked = make("locked.pdf", "geheim owner 256");
    // Kept to show that the two refused attempts below leave the file byte for byte as it was, not
    // merely that they report an error.
    const std::string lockedBytes = ReadFile(locked);
    auto run = RunCommand(cli + " " + ShellQuote(locked.string()) + " --keywords x 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("the PDF is protected by a password"), std::string::npos) << run.output;
    run =
        RunCommand("echo wrong | " + cli + " --password-file - " + ShellQuote(locked.string()) + " --keywords x 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("the PDF is protected by a password"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(locked), lockedBytes);
    run = RunCommand("echo geheim | " + cli + " --password-file - " + ShellQuote(locked.string()) +
                     " --keywords 'a;b' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Either password must lead to the same file key after the update, so the new keywords are
    // read once with each.
    EXPECT_EQ(ReadWith(locked, "geheim").Keywords, "a;b");
    EXPECT_EQ(ReadWith(locked, "owner").Keywords, "a;b");
    // A file that cannot be opened still reports that it is encrypted and that a password is
    // missing, with the keywords left empty instead of filled with undecrypted bytes.
    const Info unopened = ReadWith(locked, "");
    EXPECT_TRUE(unopened.Encrypted);
    EXPECT_TRUE(unopened.snapshot.pdf.needsPassword);
    EXPECT_EQ(unopened.Keywords, "");

    // Permissions that forbid changes: refused unless the setting allows it; the owner is bound
    // by none.
    const fs::path restricted = make("restricted.pdf", "'' owner 128 --use-aes=y --modify=none");
    const std::string restrictedBytes = ReadFile(restricted), restrictedHandler = Handler(restricted, "");
    run = RunCommand(cli + " " + ShellQuote(restricted.string()) + " --keywords x 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("permissions forbid changing it"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(restricted), restrictedBytes);
    // The configuration is still the strict one at this point. This write passes because the
    // owner's password was given, which is why it has to come before the setting is switched on.
    test::WriteFile(config / "password", "owner\n");
    run = RunCommand(cli + " --password-file " + ShellQuote((config / "password").string()) + " " +
                     ShellQuote(restricted.string()) + " --keywords owner 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Replaces the whole configuration. The next run gives no password, so its success can come
    // only from this setting; its keywords differ from the "owner" written just before, so the
    // check below cannot pass on the older value.
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\nTag_restricted_PDF=1\n");
    run = RunCommand(cli + " " + ShellQuote(restricted.string()) + " --keywords 'a;b' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Field(RunCommand("pdfinfo " + ShellQuote(restricted.string())).output, "Keywords"), "a;b");
    // Two updates later the permissions must still forbid changes: being allowed to write does not
    // loosen them.
    EXPECT_EQ(Handler(restricted, ""), restrictedHandler);
}

TEST(PdfEncryptionInterop, CorpusFiles) {
    const fs::path corpus = test::CorpusFolder("pdf");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/pdf is absent";
    if (!ToolsAvailable()) GTEST_SKIP() << "qpdf, pdfinfo or exiftool is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir, config;
    // Many of the checks need a write to go through, so restricted files are allowed here; their
    // refusal is covered by the test above.
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\nTag_restricted_PDF=1\n");
    int written = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf") continue;
        // Read from the corpus itself, before copying, so that unencrypted files cost no copy.
        const Info info = ReadWith(entry.path(), "");
        if (!info.Encrypted) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path file = dir / entry.path().filename();
        fs::copy_file(entry.path(), file);
        // copy_file carries the permissions over, and a corpus checked out read-only would
        // otherwise give a copy that cannot be written to.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        // No password is known for such a file, so what can be tested is the refusal: the right
        // message, and a copy still equal to the corpus file.
        if (info.snapshot.pdf.needsPassword) {
            const auto run =
                RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) + " " +
                           ShellQuote(file.string()) + " --keywords x 2>&1");
            EXPECT_NE(run.output.find("the PDF is protected by a password"), std::string::npos) << run.output;
            EXPECT_EQ(ReadFile(file), ReadFile(entry.path()));
            continue;
        }
        EXPECT_EQ(ReadDifferences(file, "", dir.path()), "");
        EXPECT_EQ(WriteDifferences(file, "", config.path()), "");
        ++written;
    }
    // Without this the test would pass on a corpus where every encrypted file was skipped or
    // refused.
    EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace folimo
