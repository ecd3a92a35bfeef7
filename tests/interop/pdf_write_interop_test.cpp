// Tags written into the real-world PDFs of the shared corpus, as other programs read them:
// qpdf finds nothing new to complain about, pdfinfo and exiftool show the new values, every XMP
// property Folimo does not manage is kept, no byte of the original changes (signatures stay
// valid), and an object that a catalog names as its metadata by mistake stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "core/info.h"
#include "pdf/pdf_reader.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

// The literal is cut in pieces because a hex escape takes in every hex digit that follows: the c
// after \xAF and the d after \xB6 would become part of the number. The four tags cover a space,
// letters outside ASCII and an ampersand, which XML has to escape.
const std::string kKeywords =
    "alpha;Beta Gamma;\xC3\x9Cn\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9;R&D";
// Parentheses and the backslash are special in a PDF string, and the last characters do not fit
// into PDFDocEncoding, so the value tests both the escaping and the Unicode form of the dictionary
// entry.
const std::string kTitle = "Title (with) \\ \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87";
// The apostrophe also has to survive the shell, which is what ShellQuote is for.
const std::string kAuthor = "Ann O'Author";
// The same tags as in kKeywords, as a set, since a packet may give them back in another order.
// Both constants must be changed together.
const std::set<std::string> kTags{"alpha", "Beta Gamma",
                                  "\xC3\x9Cn\xC3\xAF"
                                  "c\xC3\xB6"
                                  "d\xC3\xA9",
                                  "R&D"};

// Files the test does not pass, and why (none may be a file Folimo damaged).
const std::map<std::string, std::string> kKnownExceptions{};

// What qpdf --check complains about: its warnings, and its verdict when that is an error.
std::set<std::string> ProblemLines(const test::CommandResult& check) {
    // Whole lines are kept, so callers can subtract the old complaints from the new ones. qpdf
    // puts the file's path into its messages; the runs before and after a write must therefore use
    // the same path.
    std::set<std::string> lines;
    std::istringstream in(check.output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos) lines.insert(line);
    }
    // Exit status 2 stands for errors. The added line makes that verdict part of the comparison: a
    // file that failed before may go on failing, while one that fails for the first time is
    // reported even if no line contains the words searched for. Status 3, warnings only, adds
    // nothing.
    if (check.status == 2) lines.insert("qpdf --check failed");
    return lines;
}

std::set<std::string> AsSet(const json& value) {
    std::set<std::string> out;
    // exiftool writes a list as a JSON array but a single entry as a bare value, and text that
    // looks like a number as a number. All become a set of strings: ["a","b"] gives a and b, 2024
    // gives "2024", and null, the callers' default for a missing key, gives the empty set.
    if (value.is_array()) {
        for (const auto& v : value) out.insert(v.is_string() ? v.get<std::string>() : v.dump());
    } else if (!value.is_null()) {
        out.insert(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return out;
}

bool IsManagedXmp(const std::string& key) {
    // Properties that a write may change or add, and which are therefore left out when the test
    // checks that the rest of the packet was kept. A property Folimo starts to write belongs in
    // this list too.
    static const std::set<std::string> managed{"XMP-dc:Subject",       "XMP-dc:Title",        "XMP-dc:Creator",
                                               "XMP-dc:Description",   "XMP-xmp:CreateDate",  "XMP-xmp:ModifyDate",
                                               "XMP-xmp:MetadataDate", "XMP-xmp:CreatorTool", "XMP-pdf:Producer",
                                               "XMP-pdf:Keywords",     "SourceFile"};
    // The trailing dash matches the language variants exiftool reports as keys of their own, such
    // as XMP-dc:Title-de, without matching other properties that merely begin with the same word.
    return managed.count(key) || key.rfind("XMP-dc:Title-", 0) == 0 || key.rfind("XMP-dc:Description-", 0) == 0 ||
           key.rfind("ExifTool:", 0) == 0;
}

std::map<std::string, json> ExiftoolViews(const fs::path& folder, const std::string& groups) {
    // One run for the whole folder, as starting exiftool for each file is slow. -G1 puts the
    // specific group in front of each key, as in XMP-dc:Subject, and -struct keeps nested values
    // whole. Messages on standard error are dropped because they would break the JSON.
    const auto run =
        RunCommand("exiftool -j -G1 -struct " + groups + " " + ShellQuote(folder.string()) + " 2>/dev/null");
    std::map<std::string, json> views;
    // When no file gives any output there is no JSON at all, and json::parse would throw on the
    // empty text.
    if (run.output.empty()) return views;
    // Keyed by the bare file name, the same key as in the test's own maps, so that results can be
    // looked up without the scratch folder's path.
    for (const auto& view : json::parse(run.output))
        views[fs::path(view["SourceFile"].get<std::string>()).filename()] = view;
    return views;
}

std::string PdfinfoField(const std::string& output, const std::string& key) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // In "Title:" the label takes 6 characters and the padding 11, so the value begins at 17.
        // The minimum keeps substr from throwing on a shorter line, and a field that is absent
        // reads as empty.
        if (line.rfind(key + ":", 0) == 0) return line.substr(std::min<std::size_t>(line.size(), 17));
    }
    return "";
}

TEST(PdfWriteInterop, OtherProgramsReadWhatFolimoWrites) {
    const fs::path corpus = test::CorpusFolder("pdf");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/pdf is absent";
    for (const char* tool : {"qpdf", "pdfinfo", "exiftool"}) {
        if (!test::ProgramAvailable(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    }
    // Eligible: not encrypted (pdf_encryption_interop_test.cpp has those), and accepted by qpdf --check: no error, and not a file qpdf
    // finds damaged (Folimo refuses to append to those; see the unit tests).
    std::set<std::string> refused;
    // The corpus keeps recorded qpdf results beside its files. They are used to choose the files,
    // while the comparison further down relies on fresh runs of the installed qpdf.
    for (const auto& entry : fs::directory_iterator(corpus / "expected")) {
        const std::string view = entry.path().filename();
        if (!view.ends_with(".qpdf-check.txt")) continue;
        const std::string text = ReadFile(entry.path());
        // The suffix .qpdf-check.txt has 15 characters, so sample.qpdf-check.txt becomes
        // sample.pdf, the name the corpus loop looks up.
        if (text.find("file is damaged") != std::string::npos)
            refused.insert(view.substr(0, view.size() - 15) + ".pdf");
    }
    {
        std::ifstream codes(corpus / "expected" / "exit-codes.tsv");
        for (std::string line; std::getline(codes, line);) {
            // A line holds a file name, a tab and an exit code. "sample.pdf" followed by a tab and
            // 2 puts sample.pdf on the list; codes 0 and 3 do not match. The length test guards
            // the substr and asks for at least one character before the tab.
            if (line.size() > 2 && line.substr(line.size() - 2) == "\t2")
                refused.insert(line.substr(0, line.find('\t')));
        }
    }
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    const Settings settings;
    std::map<std::string, Info> before;
    // The map filled here decides which files the rest of the test works on, in name order.
    // Reading takes place on the corpus file, writing later on the copy.
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename();
        if (entry.path().extension() != ".pdf" || refused.count(name)) continue;
        Info info;
        ReadPdfMetadata(info, entry.path(), settings);
        if (info.Encrypted) continue;
        fs::copy_file(entry.path(), dir / name);
        // A read-only corpus file gives a read-only copy, which folimo-cli could not append to.
        fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);
        before[name] = info;
    }
    // Has to run after all copies are made and before the first write. The file type and the
    // warning are asked for as well, because they decide below whether exiftool's view of a file
    // can be used.
    const auto xmpBefore = ExiftoolViews(dir.path(), "-XMP:all -File:FileType -ExifTool:Warning");

    const std::string cli = ShellQuote(FOLIMO_CLI) + " --config " + ShellQuote(config.path().string());
    std::map<std::string, test::CommandResult> qpdfBefore;
    std::map<std::string, std::string> failures;
    for (const auto& [name, info] : before) {
        const fs::path file = dir / name;
        // Recorded immediately before this file's write; the complaints found here are the ones
        // the file is allowed to keep.
        qpdfBefore[name] = RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1");
        // The echo gives the program one empty line and then the end of its input, so a question
        // it might ask cannot leave the test waiting at a terminal.
        const auto write =
            RunCommand("echo | " + ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) +
                       " " + ShellQuote(file.string()) + " --keywords " + ShellQuote(kKeywords) + " --title " +
                       ShellQuote(kTitle) + " --author " + ShellQuote(kAuthor) + " 2>&1");
        // An entry made here also takes the file out of the checks below, where it would only
        // cause further messages.
        if (write.status != 0) failures[name] += "write failed: " + write.output;
    }
    // Placed after the write loop so that a single exiftool run sees every file in its final
    // state.
    const auto xmpAfter = ExiftoolViews(dir.path(), "-XMP:all -PDF:all");

    for (const auto& [name, info] : before) {
        if (failures.count(name)) continue;
        const fs::path file = dir / name;
        // This creates an empty entry, which the end of the loop removes again if no reason was
        // added. The final count treats any entry as a failure, so the loop body must not be left
        // early between the two. The test for earlier failures has to stand before this line for
        // the same reason.
        std::string& why = failures[name];
        // qpdf: nothing new to complain about.
        const auto oldProblems = ProblemLines(qpdfBefore[name]);
        // Compares by text instead of by number: each line must have been there before the write,
        // so a new complaint is seen even when an old one has gone.
        for (const auto& line : ProblemLines(RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1"))) {
            if (!oldProblems.count(line)) why += "qpdf: " + line + "\n";
        }
        // pdfinfo: the dictionary.
        const std::string pdfinfo = RunCommand("pdfinfo -enc UTF-8 " + ShellQuote(file.string()) + " 2>&1").output;
        if (PdfinfoField(pdfinfo, "Title") != kTitle) why += "pdfinfo title: " + PdfinfoField(pdfinfo, "Title") + "\n";
        if (PdfinfoField(pdfinfo, "Author") != kAuthor) why += "pdfinfo author\n";
        if (PdfinfoField(pdfinfo, "Keywords") != kKeywords)
            why += "pdfinfo keywords: " + PdfinfoField(pdfinfo, "Keywords") + "\n";
        // exiftool: the dictionary, and the packet where the file has one. Only for files
        // exiftool reads as PDF to begin with: 12.57 takes a file with bytes before its header
        // for text, and gives up on a cross-reference table with 19-byte entries.
        const json after = xmpAfter.count(name) ? xmpAfter.at(name) : json::object();
        const json old = xmpBefore.count(name) ? xmpBefore.at(name) : json::object();
        const bool exiftoolReads = old.value("File:FileType", "") == "PDF" &&
                                   old.value("ExifTool:Warning", "").find("xref") == std::string::npos;
        if (exiftoolReads && after.value("PDF:Title", "") != kTitle) why += "exiftool PDF:Title\n";
        if (exiftoolReads && after.value("PDF:Author", "") != kAuthor) why += "exiftool PDF:Author\n";
        bool hadXmp = false;
        // Any XMP property in the old view counts. A file without a packet is not required to have
        // gained one.
        for (const auto& [key, value] : old.items()) hadXmp |= key.rfind("XMP-", 0) == 0;
        if (exiftoolReads && hadXmp) {
            if (AsSet(after.value("XMP-dc:Subject", json())) != kTags)
                why += "exiftool XMP-dc:Subject: " + after.value("XMP-dc:Subject", json()).dump() + "\n";
            if (after.value("XMP-dc:Title", "") != kTitle) why += "exiftool XMP-dc:Title\n";
            // One author normally comes back as a bare string instead of an array, which AsSet
            // evens out.
            if (AsSet(after.value("XMP-dc:Creator", json())) != std::set<std::string>{kAuthor})
                why += "exiftool XMP-dc:Creator\n";
            // Goes through the old properties, so additions are allowed while losses and changed
            // values are reported. Values are compared as JSON, nested structures included.
            for (const auto& [key, value] : old.items()) {
                if (key.rfind("XMP-", 0) != 0 || IsManagedXmp(key)) continue;
                if (!after.contains(key))
                    why += "XMP property lost: " + key + "\n";
                else if (after.at(key) != value)
                    why += "XMP property changed: " + key + " " + value.dump() + " -> " + after.at(key).dump() + "\n";
            }
        }
        // Folimo reads its own values back.
        Info back;
        ReadPdfMetadata(back, file, settings);
        if (back.Title != kTitle || back.Author != kAuthor)
            why += "read back: " + back.Title + " / " + back.Author + "\n";
        // Split at semicolons and compared as a set, because Folimo may return the tags sorted
        // when they come from the packet.
        std::set<std::string> tags;
        std::istringstream k(back.Keywords);
        for (std::string t; std::getline(k, t, ';');) tags.insert(t);
        if (tags != kTags) why += "read back keywords: " + back.Keywords + "\n";
        // Not a byte of the original changed: the update was appended.
        const std::string original = ReadFile(corpus / name);
        const std::string now = ReadFile(file);
        if (now.size() <= original.size() || !now.starts_with(original)) why += "bytes of the original changed\n";
        // Removes the entry created at the top of the loop, so that the map ends up with nothing
        // but failed files.
        if (why.empty()) failures.erase(name);
    }

    int passed = 0;
    for (const auto& [name, info] : before) {
        const bool failed = failures.count(name) > 0;
        passed += !failed;
        if (failed) {
            // A failure is accepted if the file is on the list of exceptions, and a listed file
            // that passes is an error too, so the list cannot go stale.
            EXPECT_TRUE(kKnownExceptions.count(name)) << name << ":\n" << failures[name];
        } else {
            EXPECT_FALSE(kKnownExceptions.count(name)) << name << " passes now; take it off the list";
        }
    }
    std::cout << passed << " of " << before.size() << " eligible corpus PDFs pass\n";
    // At least 98 of 100 must pass, multiplied out to stay with whole numbers. With 50 files the
    // bound is 4900, so 49 are enough; with 40 it is 3920, and 39 files give 3900, so all 40 must
    // pass. This also limits how many files the exceptions can excuse.
    EXPECT_GE(passed * 100, static_cast<int>(before.size()) * 98);
}

}  // namespace
}  // namespace folimo

namespace folimo {
namespace {

TEST(PdfWriteInterop, RepeatedWritesStayValid) {
    const fs::path corpus = test::CorpusFolder("pdf");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/pdf is absent";
    for (const char* tool : {"qpdf", "pdfinfo", "exiftool"}) {
        if (!test::ProgramAvailable(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    }
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    // A classic file, a cross-reference stream file, a hybrid file, a linearized one.
    for (const char* name : {"antennahouse_objstm_bag.pdf", "cairo118_objstm.pdf", "distiller6_hybrid_subject_seq.pdf",
                             "distiller81_linearized.pdf"}) {
        if (!fs::exists(corpus / name)) continue;
        const fs::path file = dir / name;
        fs::copy_file(corpus / name, file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        // Taken once, before the first round: complaints may not build up over the five updates
        // either.
        const auto before = ProblemLines(RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1"));
        // Each round appends to the result of the one before, so from the second round on Folimo
        // has to read and extend its own update. The changing tag shows whether the latest update
        // is the one in force.
        for (int round = 1; round <= 5; ++round) {
            const auto run =
                RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) + " " +
                           ShellQuote(file.string()) + " --keywords 'round " + std::to_string(round) + ";common' 2>&1");
            ASSERT_EQ(run.status, 0) << name << " round " << round << ": " << run.output;
        }
        for (const auto& line : ProblemLines(RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1"))) {
            EXPECT_TRUE(before.count(line)) << name << ": " << line;
        }
        const std::string pdfinfo = RunCommand("pdfinfo -enc UTF-8 " + ShellQuote(file.string())).output;
        // Only the last round's tags may be left: a write replaces the keywords, it does not add
        // to them.
        EXPECT_EQ(PdfinfoField(pdfinfo, "Keywords"), "round 5;common") << name;
        const json view = json::parse(RunCommand("exiftool -j -G1 -struct -XMP-dc:Subject -ExifTool:Warning " +
                                                 ShellQuote(file.string()))
                                          .output)
                              .at(0);
        // exiftool reports trouble it meets in following the chain of updates as a warning inside
        // the JSON, so the key must be absent.
        EXPECT_FALSE(view.contains("ExifTool:Warning")) << name << ": " << view.dump();
        // The packet is checked where exiftool finds this property; for the other files the
        // dictionary value above has to do.
        if (view.contains("XMP-dc:Subject")) {
            EXPECT_EQ(AsSet(view["XMP-dc:Subject"]), (std::set<std::string>{"common", "round 5"})) << name;
        }
        Info info;
        ReadPdfMetadata(info, file, Settings());
        // A packet's dc:subject comes back sorted, a pdf:Keywords entry as written.
        EXPECT_TRUE(info.Keywords == "round 5;common" || info.Keywords == "common;round 5")
            << name << ": " << info.Keywords;
    }
}

// What pdfsig says of each signature: its "Signature Validation" lines.
std::vector<std::string> SignatureVerdicts(const fs::path& file) {
    // A vector rather than a set, because the number of signatures matters: a signature no longer
    // found, or one more than before, must make the comparison fail.
    std::vector<std::string> verdicts;
    std::istringstream in(RunCommand("pdfsig " + ShellQuote(file.string()) + " 2>&1").output);
    for (std::string line; std::getline(in, line);) {
        // The searched text is 22 characters long, so what is stored starts right after it, for
        // instance "Signature is Valid."
        if (const auto at = line.find("Signature Validation: "); at != std::string::npos)
            verdicts.push_back(line.substr(at + 22));
    }
    return verdicts;
}

TEST(PdfWriteInterop, SignaturesStayValid) {
    const fs::path corpus = test::CorpusFolder("pdf");
    if (corpus.empty() || !fs::exists(corpus / "itext_signed_xmp.pdf"))
        GTEST_SKIP() << "../shared/corpus/pdf/itext_signed_xmp.pdf is absent";
    if (!test::ProgramAvailable("pdfsig"))
        GTEST_SKIP() << "pdfsig (poppler-utils) is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir, config;
    // The encrypted one forbids changes.
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\nTag_restricted_PDF=1\n");
    for (const char* name : {"itext_signed_xmp.pdf", "acrobat_sign_signed_enc_flate_xmp.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        fs::copy_file(corpus / name, file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        const std::vector<std::string> valid{"Signature is Valid."};
        // Checked before writing, for otherwise a signature that pdfsig already rejects could be
        // blamed on the write. The comparison asks for exactly one verdict.
        ASSERT_EQ(SignatureVerdicts(file), valid) << "the corpus file must carry one valid signature";

        const auto write =
            RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) + " " +
                       ShellQuote(file.string()) + " --keywords " + ShellQuote(kKeywords) + " 2>&1");
        ASSERT_EQ(write.status, 0) << write.output;
        // A signature covers fixed byte ranges of the file. An update appended behind them leaves
        // those bytes and their digest unchanged, which is what keeps the verdict the same.
        EXPECT_EQ(SignatureVerdicts(file), valid);
        Info info;
        ReadPdfMetadata(info, file, Settings());
        std::set<std::string> tags;
        std::istringstream keywords(info.Keywords);
        for (std::string tag; std::getline(keywords, tag, ';');) tags.insert(tag);
        // Shows that the tags really were written, since an untouched file would keep its
        // signature valid as well.
        EXPECT_EQ(tags, kTags) << info.Keywords;
    }
}

// A catalog whose /Metadata names an image, a page's content or a page inside an object stream:
// qpdf finds the written file no worse than before, and exiftool reads the tags from the new
// metadata stream.
TEST(PdfWriteInterop, MetadataNamingAnotherObject) {
    for (const char* tool : {"qpdf", "exiftool"}) {
        if (!test::ProgramAvailable(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    }
    using test::Layout;
    // The documents are built in memory, so this test needs no corpus. Each passes a catalog entry
    // that points /Metadata at an object with another purpose. The last name contains a space, so
    // commands have to quote the path.
    const std::pair<const char*, std::string> cases[] = {
        {"image.pdf", test::OnePageDocument(Layout::Classic, "/Metadata 5 0 R")},
        {"content.pdf", test::OnePageDocument(Layout::Packed, "/Metadata 4 0 R")},
        {"packed page.pdf", test::OnePageDocument(Layout::Packed, "/Metadata 6 0 R")},
    };
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    for (const auto& [name, pdf] : cases) {
        const fs::path file = dir / name;
        test::WriteFile(file, pdf);
        // The wrong reference may already make qpdf complain, so the written file is measured
        // against this state and not against an empty list.
        const auto before = ProblemLines(RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1"));
        const auto write =
            RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) + " " +
                       ShellQuote(file.string()) + " --keywords " + ShellQuote(kKeywords) + " 2>&1");
        ASSERT_EQ(write.status, 0) << name << ": " << write.output;
        for (const auto& line : ProblemLines(RunCommand("qpdf --check " + ShellQuote(file.string()) + " 2>&1"))) {
            EXPECT_TRUE(before.count(line)) << name << ": " << line;
        }
        const json view =
            json::parse(RunCommand("exiftool -j -G1 -struct -XMP-dc:Subject " + ShellQuote(file.string())).output)
                .at(0);
        // With a missing property the default is null and the set empty, so the test fails with
        // the whole view printed instead of ending in an exception.
        EXPECT_EQ(AsSet(view.value("XMP-dc:Subject", json())), kTags) << name << ": " << view.dump();
    }
}

}  // namespace
}  // namespace folimo
