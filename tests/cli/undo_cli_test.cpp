// folimo-cli tag rename, undo and redo, run as users run them: each call a process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/documents.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::MakeDocument;
using test::ReadFile;
using test::ScratchDir;
using test::ShellQuote;
using test::TagsOf;

// Drives the built folimo-cli through separate processes and checks exit status, both output
// streams and the tags in the documents. A Cli object owns the configuration folder for one test,
// so what a call records there is what the next call finds. The order of calls within a test
// therefore matters: documents are made first, then changed by commands, then taken back or
// repeated. Results are read from the documents as well as from the printed text.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// folimo-cli with the configuration folder given by --config, as the last option.
struct Cli {
    ScratchDir config;
    // Kept apart from config, so the captured stderr does not lie among the program's own files.
    ScratchDir streams;

    // The arguments reach the shell as they stand, so callers must quote paths and values with
    // spaces or semicolons. The shell empties the stderr file at each call, so it is read before
    // returning and a result holds only its own call's messages.
    CliRun operator()(const std::string& args) const {
        const fs::path errFile = streams / "stderr";
        const test::CommandResult result =
            test::RunCommand(ShellQuote(FOLIMO_CLI) + " " + args + " --config " + ShellQuote(config.path().string()) +
                             " 2>" + ShellQuote(errFile.string()));
        return {result.status, result.output, ReadFile(errFile)};
    }
};

std::vector<std::string> Tags(const std::vector<fs::path>& files) {
    std::vector<std::string> tags;
    for (const fs::path& file : files) tags.push_back(TagsOf(file));
    return tags;
}

TEST(UndoCli, ARenameOverTheIndexIsFoundNoMoreAndUndoneByAnotherProcess) {
    Cli cli;
    ScratchDir root;
    const std::vector<fs::path> files{root / "a.pdf", root / "b.docx", root / "c.odt", root / "d.mp3", root / "e.jpg"};
    // Four files hold the tag in differing case, spacing or separators; "other" must stay
    // untouched, which gives the count of 4. "Taxes,tax" already has the new name, so renaming
    // must leave one "Taxes", not two.
    const char* const tags[] = {"Tax;alpha", "tax ;zeta", "TAX", "Taxes,tax", "other"};
    for (std::size_t i = 0; i < files.size(); ++i) MakeDocument(files[i], tags[i]);
    ASSERT_EQ(cli("index " + ShellQuote(root.path().string())).status, 0);
    const std::vector<std::string> before = Tags(files);

    const CliRun renamed = cli("tag rename Tax Taxes");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(renamed.out, "4 file(s) written.\n");
    const std::vector<std::string> after{"Taxes;alpha", "Taxes;zeta", "Taxes", "Taxes", "other"};
    EXPECT_EQ(Tags(files), after);
    // No second index command runs, so the searches must reflect the rename without one.
    EXPECT_EQ(cli("find Tax").out, "");
    EXPECT_EQ(cli("find Taxes").out, files[0].string() + "\n" + files[1].string() + "\n" + files[2].string() + "\n" +
                                         files[3].string() + "\n");

    const CliRun undone = cli("undo");
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.out, "Undone: Rename tag 'Tax' to 'Taxes'\n4 file(s) written.\n");
    EXPECT_EQ(Tags(files), before);
    // Every spelling of the tag is back, and found again.
    EXPECT_EQ(cli("find Tax").out, files[0].string() + "\n" + files[1].string() + "\n" + files[2].string() + "\n" +
                                       files[3].string() + "\n");

    const CliRun redone = cli("redo");
    EXPECT_EQ(redone.out, "Redone: Rename tag 'Tax' to 'Taxes'\n4 file(s) written.\n");
    EXPECT_EQ(Tags(files), after);
    EXPECT_EQ(cli("redo").out, "Nothing to redo.\n");
    // Takes the redone step back again, so that the next undo meets an empty history, which counts
    // as success.
    ASSERT_EQ(cli("undo").status, 0);
    const CliRun nothing = cli("undo");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "Nothing to undo.\n");
}

TEST(UndoCli, TagAndWriteAreRecordedAndAFileChangedSinceIsNamed) {
    Cli cli;
    ScratchDir dir;
    const fs::path kept = dir / "kept.pdf", changed = dir / "changed.mp3";
    MakeDocument(kept, "x");
    MakeDocument(changed, "y");
    ASSERT_EQ(cli("tag add New " + ShellQuote(kept.string()) + " " + ShellQuote(changed.string())).status, 0);
    ASSERT_EQ(cli("write " + ShellQuote(kept.string()) + " --title 'Other title'").status, 0);

    // The newest step goes first: the write touched only one document, hence 1 file.
    const CliRun edit = cli("undo");
    EXPECT_EQ(edit.out, "Undone: Edit metadata\n1 file(s) written.\n");
    EXPECT_NE(cli("read " + ShellQuote(kept.string())).out.find("\"title\":\"A title\""), std::string::npos);

    // The tag "New" is still present, so its absence cannot be what stops the undo for this file.
    MakeDocument(changed, "y;New;z");  // another program's change
    const std::string changedBytes = ReadFile(changed);
    const CliRun tagging = cli("undo");
    // Partly done is status 1: one of the two files is restored, the other named on stderr.
    EXPECT_EQ(tagging.status, 1);
    EXPECT_EQ(tagging.out, "Undone: Add tags\n1 file(s) written.\n");
    EXPECT_NE(tagging.err.find(changed.string() + ": was changed after 'Add tags'; it is left as it is"),
              std::string::npos)
        << tagging.err;
    EXPECT_EQ(TagsOf(kept), "x");
    EXPECT_EQ(ReadFile(changed), changedBytes);
}

TEST(UndoCli, RefusalsAndADamagedJournal) {
    Cli cli;
    ScratchDir dir;
    const fs::path file = dir / "a.pdf";
    MakeDocument(file, "Tax");
    const std::string bytes = ReadFile(file);
    struct Case {
        std::string args;
        int status;
        std::string message;  // part of stderr
    };
    // No index exists yet, so the well-formed rename fails with 1; malformed arguments give 2.
    const std::vector<Case> cases{
        {"tag rename Tax Taxes", 1, "no search index"},
        {"tag rename Tax 'Tax;es'", 2, "cannot be a tag"},
        {"tag rename Tax", 2, "tag rename OLD NEW"},
        {"tag rename Tax Taxes " + ShellQuote(file.string()), 2, "tag rename OLD NEW"},
        {"tag rename Tax ' '", 2, "not empty"},
        {"tag add x", 2, "FILE is required"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
    EXPECT_EQ(ReadFile(file), bytes);

    const fs::path journal = cli.config / "undo.json";
    test::WriteFile(journal, "not a journal");
    // An unreadable journal costs only a warning here: the tag is still written.
    const CliRun tagged = cli("tag add New " + ShellQuote(file.string()));
    EXPECT_EQ(tagged.status, 0);
    EXPECT_NE(tagged.err.find("warning: " + journal.string()), std::string::npos) << tagged.err;
    EXPECT_EQ(TagsOf(file), "New;Tax");
    // Undo depends on the journal, so the same damage makes it fail, and the document keeps its
    // new tag.
    const CliRun undo = cli("undo");
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find(journal.string()), std::string::npos) << undo.err;
    EXPECT_EQ(TagsOf(file), "New;Tax");
}

}  // namespace
}  // namespace folimo
