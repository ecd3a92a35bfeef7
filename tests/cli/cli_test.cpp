// Runs folimo-cli as users do, through its executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/json_line.h"
#include "index/tables.h"
#include "tests/support/documents.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;
using test::WriteFile;

// Each Cli owns a fresh configuration folder, so settings, keyword lists and the index of one test
// never reach another. Calls on the same Cli share the folder, which lets "find" see what an
// earlier "index" stored.
struct Cli {
    ScratchDir config;
    // Runs folimo-cli with the given (already quoted) arguments and its own configuration folder.
    test::CommandResult operator()(const std::string& args, bool withStderr = false) const {
        // The arguments go to the shell as they are, so a caller must quote paths itself and may
        // add a redirection such as "< file". With stderr dropped, the output is just what
        // programs would read and can be parsed line by line. With stderr merged, it is meant for
        // searching messages.
        return RunCommand("FOLIMO_CONFIG_DIR=" + ShellQuote(config.path().string()) + " " + ShellQuote(FOLIMO_CLI) +
                          " " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
    }
};

// A line that is not valid JSON makes json::parse throw, which fails the test. The newline at the
// end gives no extra entry, and empty output gives an empty list, so callers check the size before
// they index.
std::vector<json> JsonLines(const std::string& output) {
    std::vector<json> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// Holds neither "ID3" nor "TAG", so a file made of it starts without tags. Comparing a whole file
// with it shows whether anything was written.
const std::string kAudio(2048, '\x55');

TEST(Cli, WritesThenReadsMp3Fields) {
    Cli cli;
    ScratchDir dir;
    const auto song = dir / "x.mp3";
    WriteFile(song, kAudio);

    // Options may stand after the file, in both spellings.
    const auto ok = cli("write " + ShellQuote(song.string()) +
                        " --keywords 'M\xC3\xB6we;Strand;' --artist 'Mot\xC3\xB6rhead' --year=1977");
    ASSERT_EQ(ok.status, 0);

    // notes.txt is never created, yet the error expected below is about its type: the kind is
    // judged before the file is looked for. One failing file gives status 1, but the other file
    // still gets its line, in the order of the arguments.
    const auto read = cli("read " + ShellQuote(song.string()) + " " + ShellQuote((dir / "notes.txt").string()));
    EXPECT_EQ(read.status, 1);
    const auto lines = JsonLines(read.output);
    // An ASSERT, since the lines below index into the vector and would read past its end if a line
    // were missing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["kind"], "MP3");
    EXPECT_EQ(lines[0]["keywords"], "M\xC3\xB6we;Strand");  // the stray delimiter was tidied away
    EXPECT_EQ(lines[0]["artist"], "Mot\xC3\xB6rhead");
    EXPECT_EQ(lines[0]["year"], "1977");
    // A field the kind has but the file does not fill is printed as an empty string, while a field
    // the kind lacks, like author for MP3, is left out of the object.
    EXPECT_EQ(lines[0]["title"], "");
    EXPECT_FALSE(lines[0].contains("author"));
    EXPECT_EQ(lines[1]["error"], "unsupported file type");
    // The copy lies in .backup beside the song, with a number put between stem and extension
    // (x.mp3 becomes x0.mp3), and holds the bytes from before the write.
    EXPECT_EQ(ReadFile(dir / ".backup" / "x0.mp3"), kAudio);  // backups are on by default
}

TEST(Cli, FailuresLeaveTheFileUnchangedAndSayWhy) {
    Cli cli;
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    WriteFile(song, kAudio);
    WriteFile(cli.config / "config.ini", "[Prompts]\nBackup=1\n");  // and no copy may be made

    // The status tells two failures apart: 2 when the command line itself is wrong, 1 when it was
    // understood but a file could not be handled. A field that the file's kind lacks counts as the
    // second.
    struct Case {
        std::string args;
        int status;
        std::string message;  // part of the one line on stderr
    };
    // A kind that can be read but whose author is not written, so its message differs from that of
    // MP3, which has no such field at all.
    const auto text = dir / "text.odt";
    test::MakeDocument(text, "x");
    const std::string textBefore = ReadFile(text);
    // The content must be written before the mode is set to 0444, because that takes the write
    // permission from the owner too.
    const auto locked = dir / "locked.mp3";
    WriteFile(locked, kAudio);
    ::chmod(locked.c_str(), 0444);
    // The name passes as an MP3, so the refusal has to come from looking at what the path really
    // is.
    fs::create_directory(dir / "folder.mp3");
    const std::vector<Case> cases{
        {"write " + ShellQuote(locked.string()) + " --keywords a", 1, "write-protected"},
        {"write " + ShellQuote((dir / "missing.mp3").string()) + " --keywords a", 1, "does not exist"},
        {"write " + ShellQuote((dir / "folder.mp3").string()) + " --keywords a", 1, "not a regular file"},
        {"write " + ShellQuote(song.string()) + " --author a", 1, "MP3 files have no field 'author'"},
        {"write " + ShellQuote(text.string()) + " --author a", 1, "does not write it"},
        {"write " + ShellQuote((dir / "n.txt").string()) + " --keywords a", 1, "unsupported file type"},
        {"write " + ShellQuote(song.string()) + " --colour red", 2, "unknown option --colour"},
        {"write " + ShellQuote(song.string()), 2, "at least one field"},
        {"write " + ShellQuote(song.string()) + " --keywords", 2, "needs a value"},
        {"write " + ShellQuote(song.string()) + " --title --keywords a", 2, "--title needs a value"},
        {"read " + ShellQuote((dir / "missing.mp3").string()), 1, "does not exist"},
        {"frobnicate", 2, "unknown command"},
        {"read -x", 2, "unknown option -x"},  // not "FILE is required": the unknown option comes first
    };
    for (const auto& c : cases) {
        const auto result = cli(c.args, true);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.args << "\n" << result.output;
    }
    // Checked once after all cases: several of them named these files, and a single stray write by
    // any of them would show here.
    EXPECT_EQ(ReadFile(song), kAudio);
    EXPECT_EQ(ReadFile(locked), kAudio);
    EXPECT_EQ(ReadFile(text), textBefore);
    EXPECT_FALSE(fs::exists(dir / "missing.mp3"));
    // Backups are switched on in config.ini, so a missing folder means that the failures were
    // found before a copy was made. With backups off this check would prove nothing.
    EXPECT_FALSE(fs::exists(dir / ".backup"));

    // Here stderr is dropped, so this shows that a failed read also puts a JSON line with "error"
    // on stdout. A program thus gets a line for the file even when it cannot be read.
    const auto missing = JsonLines(cli("read " + ShellQuote((dir / "missing.mp3").string())).output);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].contains("error"));
}

TEST(Cli, APdfThatNeedsAPasswordIsReadWithTheOneGiven) {
    Cli cli;
    ScratchDir dir;
    const std::string pdf = ShellQuote((test::TestDataFolder() / "pdf" / "encrypted" / "user_password.pdf").string());
    // The line end is not part of the password, whether CRLF as here or a plain LF as in the owner
    // file. The two files hold different passwords, and each opens the same PDF.
    WriteFile(dir / "password", "geheim\r\n");
    WriteFile(dir / "owner", "owner\n");
    WriteFile(dir / "wrong", "wrong\n");
    // A file name of "-" takes the password from standard input, which the redirection at the end
    // of the arguments supplies. No password and a wrong one end in the same error line, so an
    // empty title stands for both.
    const struct {
        std::string args;
        int status;
        std::string title;  // empty: an error line
    } cases[] = {
        {"read " + pdf, 1, ""},
        {"read --password-file " + ShellQuote((dir / "password").string()) + " " + pdf, 0, "Kontoauszug"},
        {"read --password-file - " + pdf + " < " + ShellQuote((dir / "owner").string()), 0, "Kontoauszug"},
        {"read --password-file - " + pdf + " < " + ShellQuote((dir / "wrong").string()), 1, ""},
    };
    for (const auto& c : cases) {
        const auto run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        const auto lines = JsonLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << c.args;
        if (c.title.empty()) {
            EXPECT_EQ(lines[0]["error"], "the PDF is protected by a password") << c.args;
        } else {
            EXPECT_EQ(lines[0]["title"], c.title) << c.args;
            EXPECT_EQ(lines[0]["keywords"], "Bank;2024") << c.args;
            EXPECT_EQ(lines[0]["encrypted"], true) << c.args;
        }
    }
    // A password file that cannot be read gives status 1, as a failing document does, and not the
    // 2 of a wrong command line.
    const auto missing = cli("read --password-file " + ShellQuote((dir / "none").string()) + " " + pdf, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read the password file"), std::string::npos) << missing.output;
}

TEST(Cli, HelpAndVersion) {
    Cli cli;
    const std::vector<std::string> commands{"read", "write", "tag", "index", "find"};
    const auto top = cli("--help");
    EXPECT_EQ(top.status, 0);
    for (const std::string& command : commands) {
        // The line break, the two spaces and the space after the name tie the match to an entry of
        // the command list, so the word "read" somewhere in a sentence does not count.
        EXPECT_NE(top.output.find("\n  " + command + " "), std::string::npos) << command << " is not listed";
        // Each command's help is its own, wherever --help stands.
        for (const std::string& args : {command + " --help", command + " x.mp3 -h"}) {
            // x.mp3 need not exist: help is answered with status 0 before the remaining arguments
            // are judged, also when -h stands last.
            const auto help = cli(args);
            EXPECT_EQ(help.status, 0) << args;
            EXPECT_NE(help.output.find("Usage: folimo-cli " + command + " "), std::string::npos) << args << help.output;
        }
        // --help-all, which the manual page is made from, holds every command's help.
        EXPECT_NE(cli("--help-all").output.find("Usage: folimo-cli " + command + " "), std::string::npos) << command;
    }
    const auto version = cli("--version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 looks at the start of the text only, so this means "begins with".
    EXPECT_EQ(version.output.rfind("folimo-cli ", 0), 0u);
}

// One rule for every option's value: the next argument, or after '='. A value that begins with
// "--" is joined by '=', so that a forgotten value is never taken from the next option and
// written into a file, and --name= gives the empty value.
TEST(Cli, OptionValuesNeverComeFromTheNextOption) {
    Cli cli;
    ScratchDir dir;
    const auto song = dir / "song.mp3";
    const std::string quoted = ShellQuote(song.string());
    WriteFile(cli.config / "config.ini", "[Prompts]\nBackup=0\n");
    // The cases build on each other, as all write to the same song. The third leaves the title
    // "--dashes" and an empty album, the fourth names only the title and so keeps that album, and
    // the last two are refused and must leave title "B" as it was. Reordering them changes the
    // expected values.
    const struct {
        const char* options;
        int status;
        std::string title, album;  // afterwards
    } cases[] = {
        {"--title Old --album=Old", 0, "Old", "Old"},
        {"--title= --album=New", 0, "", "New"},
        {"--title=--dashes --album ''", 0, "--dashes", ""},
        {"--title A --title=B", 0, "B", ""},  // the later one counts
        {"--title --album=X", 2, "B", ""},
        {"--album", 2, "B", ""},
    };
    WriteFile(song, kAudio);
    for (const auto& c : cases) {
        const auto written = cli("write " + quoted + " " + c.options, true);
        EXPECT_EQ(written.status, c.status) << c.options << "\n" << written.output;
        const auto read = JsonLines(cli("read " + quoted).output);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]["title"], c.title) << c.options;
        EXPECT_EQ(read[0]["album"], c.album) << c.options;
    }
}

// After "--" every argument is a file, also one after the last file that looks like an option.
TEST(Cli, EveryArgumentAfterTheOptionsEndIsAFile) {
    Cli cli;
    ScratchDir dir;
    WriteFile(dir / "a.mp3", kAudio);
    WriteFile(dir / "--b.mp3", kAudio);
    // The command runs inside the folder so that the file can be named "--b.mp3" without a path;
    // an absolute path begins with "/" and would not look like an option. The path is printed as
    // it was given, not made absolute.
    const auto read = RunCommand("cd " + ShellQuote(dir.path().string()) +
                                 " && FOLIMO_CONFIG_DIR=" + ShellQuote(cli.config.path().string()) + " " +
                                 ShellQuote(FOLIMO_CLI) + " read a.mp3 -- --b.mp3 2>&1");
    EXPECT_EQ(read.status, 0) << read.output;
    const auto lines = JsonLines(read.output);
    ASSERT_EQ(lines.size(), 2u) << read.output;
    EXPECT_EQ(lines[1]["path"], "--b.mp3");
    EXPECT_EQ(lines[1]["kind"], "MP3");
}

// An index damaged deep inside: the sync meets the damaged pages, sets the file aside, says so and
// builds a new index; a search never silently answers from it.
TEST(Cli, ASyncThatMeetsADamagedIndexSetsItAsideAndBuildsAnew) {
    Cli cli;
    ScratchDir dir;
    WriteFile(dir / "a.mp3", test::Mp3WithComment("kept"));
    const fs::path index = cli.config / "index.sqlite";
    ASSERT_EQ(cli("index " + ShellQuote(dir.path().string())).status, 0);
    {
        // The inner block ends the batch first and then closes the tables, so that the test does
        // not read and overwrite the index file while it still holds it open.
        IndexTables tables(index);
        IndexTables::Batch batch(tables);
        // Entries for files that do not exist, gone0.pdf to gone2999.pdf, only there to make the
        // index large enough to be damaged far from its start.
        for (int i = 0; i < 3000; ++i)
            tables.AddDoc(dir.path().string() + "/gone" + std::to_string(i) + ".pdf", "", "");
        batch.commit();
    }
    std::string bytes = test::ReadFile(index);
    // Keeps the overwritten range inside the string and away from the beginning. At 200001 bytes
    // it would run from 100000 to 139999, so the file still starts like a sound database and the
    // damage shows only when those pages are read.
    ASSERT_GT(bytes.size(), 200000u);
    for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 40000; ++at) bytes[at] = '\x33';
    WriteFile(index, bytes);
    const auto found = cli("find kept", true);
    // Whether the search touches a damaged page depends on the layout of the file, so both
    // outcomes are allowed: it fails, or it finds the song. Success without the song is the one
    // result that is not.
    EXPECT_TRUE(found.status != 0 || found.output.find("a.mp3") != std::string::npos) << found.output;
    const auto synced = cli("index " + ShellQuote(dir.path().string()), true);
    EXPECT_EQ(synced.status, 0) << synced.output;
    EXPECT_NE(synced.output.find("index.sqlite.damaged"), std::string::npos) << synced.output;
    EXPECT_TRUE(fs::exists(cli.config / "index.sqlite.damaged"));
    EXPECT_EQ(cli("find kept").output, (dir / "a.mp3").string() + "\n");
}

TEST(Cli, IndexesAFolderThenFindsByTagPathCategoryAndFilter) {
    Cli cli;
    ScratchDir dir;
    const fs::path root = dir / "docs";
    fs::create_directories(root / "Taxes 2024");
    WriteFile(root / "a.mp3", test::Mp3WithComment("Tax;red"));
    WriteFile(root / "b.mp3", test::Mp3WithComment("red;blue"));
    WriteFile(root / "Taxes 2024" / "c.mp3", test::Mp3WithComment("green"));
    WriteFile(root / "broken.docx", "no zip");
    // A category stands at the start of a line and its keywords follow, each indented by a tab.
    // "red" is in no category, so Colours finds b.mp3 through blue and c.mp3 through green, but
    // not a.mp3.
    WriteFile(cli.config / "keywords.dat", "Colours\r\n\tblue\r\n\tgreen\r\n");

    const auto index = cli("index " + ShellQuote(root.string()), true);
    EXPECT_EQ(index.status, 1);  // one file could not be read; the others are indexed
    EXPECT_NE(index.output.find("Index for 3 files built in "), std::string::npos) << index.output;
    EXPECT_NE(index.output.find("1 file(s) could not be read."), std::string::npos);
    EXPECT_NE(index.output.find((root / "broken.docx").string()), std::string::npos);
    EXPECT_TRUE(fs::exists(cli.config / "index.sqlite"));

    // The paths are compared with their order. By byte value "Taxes 2024" would come before
    // "a.mp3", since capitals sort first, yet c is expected last, so a plain byte comparison of
    // the paths would not pass.
    const std::string a = (root / "a.mp3").string() + "\n", b = (root / "b.mp3").string() + "\n",
                      c = (root / "Taxes 2024" / "c.mp3").string() + "\n";
    // For "Tax --not-tag green", the text finds a by its tag and c by its folder, then green drops
    // c. Under --or, a comes in by its tag and b and c by the category. A category that
    // keywords.dat does not hold neither narrows the result nor fails, and a search without hits
    // still ends with status 0.
    const struct {
        const char* args;
        std::string paths;
    } cases[] = {
        {"Tax", a + c},  // the tag, and the folder name holding it
        {"tax", a + c},  // in any letter case
        {"'Taxes 2024'", c},
        {"--category Colours", b + c},
        {"--tag red --tag blue", b},  // AND unless told otherwise
        {"--or --tag Tax --category Colours", a + b + c},
        {"--type PDF", ""},
        {"--category Colours --category Nothing", b + c},
        // Left out, whatever the spelling: alone, under AND and OR, after a text or a category.
        {"--not-tag RED", c},
        {"--tag red --not-tag ' Blue'", a},
        {"--or --tag Tax --category Colours --not-tag GREEN --not-tag x", a + b},
        {"Tax --not-tag green", a},
        {"--category Colours --not-tag blue", c},
    };
    for (const auto& k : cases) {
        const auto found = cli(std::string("find ") + k.args);
        EXPECT_EQ(found.status, 0) << k.args;
        EXPECT_EQ(found.output, k.paths) << k.args;
    }
    // The order of the redirections matters: stderr is first sent to the captured output, and only
    // then is stdout discarded. The other way round both would be lost. The helper adds
    // redirections of its own, so the command is spelled out here.
    const auto summary = RunCommand("FOLIMO_CONFIG_DIR=" + ShellQuote(cli.config.path().string()) + " " +
                                    ShellQuote(FOLIMO_CLI) + " find Tax 2>&1 >/dev/null");
    EXPECT_EQ(summary.output.rfind("2 document(s) found in ", 0), 0u) << summary.output;
    // Nothing removed by the filter: nothing to show.
    EXPECT_EQ(cli("find --and").output, "");
    // A text cannot be combined with --tag, though the cases above combine it with --not-tag. The
    // date is refused for its month 13.
    for (const char* bad : {"find", "find a b", "find Tax --tag x", "find --type TXT", "find --created-from 2024-13-01",
                            "index", "index /no/such/folder/anywhere"}) {
        EXPECT_NE(cli(bad).status, 0) << bad;
    }
}

TEST(Cli, TagAddRemoveReplaceKeepFilesAndIndexInStep) {
    Cli cli;
    ScratchDir dir;
    const fs::path a = dir / "a.pdf", b = dir / "b.docx", c = dir / "c.mp3";
    test::MakeDocument(a, "Tax;own");
    test::MakeDocument(b, "z");
    test::MakeDocument(c, "tax;x");
    ASSERT_EQ(cli("index " + ShellQuote(dir.path().string())).status, 0);
    const std::string files =
        " " + ShellQuote(a.string()) + " " + ShellQuote(b.string()) + " " + ShellQuote(c.string());
    // Reads the tags back from the files, while find below answers from the index. Checking both
    // after each step shows that a tag command updated the two together.
    const auto keywords = [&] {
        std::vector<std::string> all;
        for (const json& line : JsonLines(cli("read" + files).output)) all.push_back(line["keywords"]);
        return all;
    };
    const auto find = [&](const std::string& text) { return cli("find " + ShellQuote(text)).output; };

    ASSERT_EQ(cli("tag add 'New York;Tax'" + files).status, 0);
    // The lists come out sorted without regard to case, and a tag that is already there keeps its
    // own spelling: c had "tax", so it gets no second "Tax".
    EXPECT_EQ(keywords(), (std::vector<std::string>{"New York;own;Tax", "New York;Tax;z", "New York;tax;x"}));
    EXPECT_EQ(find("New York"), a.string() + "\n" + b.string() + "\n" + c.string() + "\n");
    // The same tags again, in another spelling: no file is rewritten, and the command says why.
    const std::string before = test::ReadFile(b);
    const auto again = cli("tag add 'new york;TAX'" + files, true);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "Every file carries these tags already.\n");
    EXPECT_EQ(test::ReadFile(b), before);

    ASSERT_EQ(cli("tag remove tax" + files).status, 0);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"New York;own", "New York;z", "New York;x"}));
    EXPECT_EQ(find("Tax"), "");
    EXPECT_EQ(find("tax"), "");

    // Replace: the tags all three have in common give way to the new ones.
    ASSERT_EQ(cli("tag replace 'Work;2024'" + files).status, 0);
    // Before this step the files held "New York;own", "New York;z" and "New York;x". Only New York
    // is in all three, so it goes, and own, z and x stay with their files.
    EXPECT_EQ(keywords(), (std::vector<std::string>{"2024;own;Work", "2024;Work;z", "2024;Work;x"}));
    EXPECT_EQ(find("New York"), "");
    EXPECT_EQ(find("2024"), a.string() + "\n" + b.string() + "\n" + c.string() + "\n");

    // One file: its own list is replaced, tags in both stay.
    ASSERT_EQ(cli("tag replace 'own;x' " + ShellQuote(a.string())).status, 0);
    // With a single file, its whole list is what the files have in common. From "2024;own;Work",
    // 2024 and Work go, own is in the new list too and stays, and x is added.
    EXPECT_EQ(keywords()[0], "own;x");

    test::WriteFile(dir / "broken.docx", "no zip");
    // The broken file is named first on purpose: a.pdf after it must still get its tag, although
    // the command ends with status 1.
    const auto failed =
        cli("tag add y " + ShellQuote((dir / "broken.docx").string()) + " " + ShellQuote(a.string()), true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("1 file(s) were not written"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("Cannot read " + (dir / "broken.docx").string() + ": it is not a valid zip package"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(keywords()[0], "own;x;y");
    // A file of a kind Folimo does not handle, and tags that a file's list would split apart.
    test::WriteFile(dir / "picture.gif", "GIF89a");
    const auto unsupported = cli("tag add y " + ShellQuote((dir / "picture.gif").string()), true);
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_NE(unsupported.output.find((dir / "picture.gif").string() + ": unsupported file type"), std::string::npos)
        << unsupported.output;
    // The inner double quotes keep "Tax;Receipt" together as one typed tag, which a list in a file
    // would then split at the semicolon. The comma is refused likewise. Both count as a wrong
    // command line, status 2, and the message names the offending part; the check after the loop
    // shows that a.pdf kept its tags.
    for (const auto& [typed, named] :
         {std::pair{"'\"Tax;Receipt\"'", "'Tax;Receipt'"}, std::pair{"'Smith, John'", "','"}}) {
        const auto split = cli(std::string("tag add ") + typed + " " + ShellQuote(a.string()), true);
        EXPECT_EQ(split.status, 2) << typed;
        EXPECT_NE(split.output.find(named), std::string::npos) << split.output;
    }
    EXPECT_EQ(keywords()[0], "own;x;y");
    EXPECT_EQ(cli("tag add").status, 2);
    EXPECT_EQ(cli("tag move x" + files).status, 2);
}

// The lines are the ones folimo-cli has always printed, byte for byte: programs read them.
TEST(JsonLine, KeepsTheBytesOfEveryLine) {
    // DEL is escaped although JSON does not demand it, the slash is not, and valid UTF-8 passes
    // through unescaped. In the broken cases EF BF BD is U+FFFD: C3 28 gives one of them and keeps
    // the "(", while the cut F0 9F gives two.
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"a\"b\\c/d", R"({"t":"a\"b\\c/d","b":true})"},
        {"\n\r\t\b\f\x01\x1f", R"({"t":"\n\r\t\b\f\u0001\u001f","b":true})"},
        {"del\x7f", R"({"t":"del\u007f","b":true})"},
        {"M\xC3\xB6we \xE4\xB8\xAD \xF0\x9F\x8E\xB5",
         "{\"t\":\"M\xC3\xB6we \xE4\xB8\xAD \xF0\x9F\x8E\xB5\",\"b\":true}"},
        // Each byte that cannot start a character is one U+FFFD, also inside a broken sequence.
        {"bad\xFF\xFE", "{\"t\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD\",\"b\":true}"},
        {"\xC3\x28", "{\"t\":\"\xEF\xBF\xBD(\",\"b\":true}"},
        {"cut\xF0\x9F", "{\"t\":\"cut\xEF\xBF\xBD\xEF\xBF\xBD\",\"b\":true}"},
        {"\xE4\xB8\xFFx", "{\"t\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\",\"b\":true}"},
    };
    for (const auto& c : cases) {
        // The ordered type keeps the fields as they were inserted, t before b. Plain json sorts
        // its keys and would put b first.
        nlohmann::ordered_json object;
        object["t"] = c.text;
        object["b"] = true;
        EXPECT_EQ(cli::JsonLine(object), c.line) << json(c.line).dump();
    }
    // The length is given because the text ends in a zero byte, at which a string built from the
    // bare literal would stop. The four bytes 2F 61 FF 00 become two lower-case digits each.
    EXPECT_EQ(cli::HexBytes(std::string("/a\xFF\0", 4)), "2f61ff00");
}

}  // namespace
}  // namespace folimo
