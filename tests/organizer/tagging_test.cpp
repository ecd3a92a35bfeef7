// The tagging commands and their write path, over real files of every kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/backup.h"
#include "organizer/tagging.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ScratchDir;
using test::TagsOf;

const char* const kKinds[] = {"pdf", "docx", "odt", "mp3", "jpg"};

// The tags the index links to the file.
std::string Indexed(const IndexTables& tables, const fs::path& path) { return tables.TagsOfDoc(path.string()).join(); }

class Tagging : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentSeparator(';'); }

    // Makes the files and enters them into the index, as a build would.
    std::vector<fs::path> Files(const std::vector<std::pair<std::string, std::string>>& nameAndTags) {
        std::vector<fs::path> paths;
        for (const auto& [name, tags] : nameAndTags)
            paths.push_back(test::MakeIndexedDocument(tables, dir / name, tags));
        return paths;
    }

    TagWriteResult Run(const std::vector<fs::path>& files, const TagCommand& command) {
        return ApplyTagChange(files, command.delTags, command.newTags, settings, tables, {});
    }

    ScratchDir dir;
    Settings settings;
    IndexTables tables;
};

// A file the change leaves with the tags it has (each added tag there in some spelling, no
// removed tag there) is not rewritten: same file, same bytes, no backup copy; the others are.
TEST_F(Tagging, AFileTheChangeLeavesAsItIsIsNotRewritten) {
    const auto files = Files({{"has.pdf", "Tax;b"}, {"lacks.pdf", "b"}, {"has.jpg", "tax "}, {"none.odt", ""}});
    std::vector<std::string> bytes;
    std::vector<ino_t> inodes;
    for (const fs::path& file : files) {
        bytes.push_back(test::ReadFile(file));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        inodes.push_back(st.st_ino);
    }
    const TagWriteResult added = ApplyTagChange(files, "", "TAX", settings, tables, {});
    EXPECT_EQ(added.written, 2u);  // lacks.pdf and none.odt
    EXPECT_TRUE(added.failures.empty());
    for (const std::size_t unchanged : {0u, 2u}) {
        SCOPED_TRACE(files[unchanged].filename().string());
        struct stat st {};
        ASSERT_EQ(::stat(files[unchanged].c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, inodes[unchanged]);
        EXPECT_EQ(test::ReadFile(files[unchanged]), bytes[unchanged]);
        EXPECT_FALSE(fs::exists(BackupCopyPath(files[unchanged], 0)));
    }
    EXPECT_EQ(TagsOf(files[1]), "b;TAX");
    // Taking off a tag no file carries writes nothing.
    const TagWriteResult removed = ApplyTagChange(files, "nowhere", "", settings, tables, {});
    EXPECT_EQ(removed.written, 0u);
    EXPECT_TRUE(removed.failures.empty());
    EXPECT_EQ(test::ReadFile(files[0]), bytes[0]);
}

TEST_F(Tagging, OneFileOfEachKindGetsExactlyTheNewList) {
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        const auto files = Files({{std::string("one.") + kind, "Tax;Invoice"}});
        TagList shown = CommonTags(tables, {files[0].string()});
        ASSERT_EQ(shown.join(), "Invoice;Tax");

        const auto remove = DeleteTagsCommand(shown, {0});  // "Invoice"
        ASSERT_TRUE(remove);
        EXPECT_TRUE(Run(files, *remove).failures.empty());
        EXPECT_EQ(TagsOf(files[0]), "Tax");
        EXPECT_EQ(Indexed(tables, files[0]), "Tax");

        const auto add = AddTagsCommand(remove->shown, "New York;2024");
        ASSERT_TRUE(add);
        EXPECT_TRUE(Run(files, *add).failures.empty());
        EXPECT_EQ(TagsOf(files[0]), "2024;New York;Tax");
        EXPECT_EQ(Indexed(tables, files[0]), "2024;New York;Tax");

        const auto clear = DeleteTagsCommand(add->shown, {0, 1, 2});
        EXPECT_TRUE(Run(files, *clear).failures.empty());
        EXPECT_EQ(TagsOf(files[0]), "");
        EXPECT_EQ(Indexed(tables, files[0]), "");
    }
}

TEST_F(Tagging, SeveralFilesKeepTheirOwnTags) {
    const auto files = Files({{"a.pdf", "Tax;alpha"}, {"b.docx", "beta;tax"}, {"c.mp3", "Tax,gamma"}});
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    // Common tags compare without letter case, whatever delimiter a file stores.
    const TagList shown = CommonTags(tables, paths);
    ASSERT_EQ(shown.join(), "Tax");

    const auto remove = DeleteTagsCommand(shown, {0});
    const TagWriteResult result = Run(files, *remove);
    EXPECT_EQ(result.written, 3u);
    EXPECT_EQ(TagsOf(files[0]), "alpha");
    EXPECT_EQ(TagsOf(files[1]), "beta");   // 'tax' went too: tags compare as tags
    EXPECT_EQ(TagsOf(files[2]), "gamma");  // split at the ',' it stored
    for (const auto& f : files) EXPECT_EQ(Indexed(tables, f).find("ax"), std::string::npos) << f;
    EXPECT_TRUE(tables.DocsWithTag("tax").empty());

    // A tag that merely contains another one is still added.
    const auto add = AddTagsCommand(TagList(';'), "Fin");
    TagWriteResult added = Run({files[0], files[1]}, *add);
    EXPECT_EQ(added.written, 2u);
    const auto more = AddTagsCommand(TagList(';'), "Finance");
    Run({files[0], files[1]}, *more);
    const auto again = AddTagsCommand(TagList(';'), "Fin");
    Run({files[0], files[1]}, *again);
    EXPECT_EQ(TagsOf(files[0]), "alpha;Fin;Finance");
    EXPECT_EQ(TagsOf(files[1]), "beta;Fin;Finance");
    EXPECT_EQ(tables.DocsWithTag("Fin").size(), 2u);
}

TEST_F(Tagging, ReplacingByTheClipboardKeepsTagsInBoth) {
    const auto one = Files({{"one.pdf", "Tax;Invoice"}});
    const auto replace = ReplaceTagsCommand(CommonTags(tables, {one[0].string()}), "Tax;2024");
    ASSERT_TRUE(replace);
    Run(one, *replace);
    EXPECT_EQ(TagsOf(one[0]), "Tax;2024");
    EXPECT_EQ(Indexed(tables, one[0]), "2024;Tax");

    const auto many = Files({{"a.odt", "Tax;own"}, {"b.mp3", "Tax"}});
    const auto replaceMany = ReplaceTagsCommand(CommonTags(tables, {many[0].string(), many[1].string()}), "Tax;2024");
    Run(many, *replaceMany);
    EXPECT_EQ(TagsOf(many[0]), "2024;own;Tax");
    EXPECT_EQ(TagsOf(many[1]), "Tax;2024");  // no tag left after the removal: the clipboard as it is
}

TEST_F(Tagging, TheClipboardCarriesTagsWithBlanks) {
    TagList shown(';');
    shown.add("New York");
    shown.add("Tax");
    const std::string clipboard = TagsForClipboard(shown);
    const auto files = Files({{"other.docx", "old"}});
    const auto paste = PasteTagsCommand(CommonTags(tables, {files[0].string()}), clipboard);
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->shown.join(), "New York;old;Tax");
    Run(files, *paste);
    EXPECT_EQ(TagsOf(files[0]), "New York;old;Tax");
    // With the blank as separator a tag holding it travels quoted.
    SetCurrentSeparator(' ');
    TagList spaced(' ');
    spaced.add("New York");
    spaced.add("Tax");
    const auto pasteSpaced = PasteTagsCommand(TagList(' '), TagsForClipboard(spaced));
    EXPECT_EQ(pasteSpaced->shown.tags(), (std::vector<std::string>{"New York", "Tax"}));
}

TEST_F(Tagging, AFileThatCannotBeWrittenKeepsItsIndexEntry) {
    const auto files = Files({{"a.pdf", "Tax"}, {"b.docx", "Tax"}, {"c.mp3", "Tax"}});
    test::PermissionsEnforced enforced;
    ::chmod(files[0].c_str(), 0444);
    ::chmod(files[1].c_str(), 0444);
    const auto add = AddTagsCommand(TagList(';'), "2024");
    const TagWriteResult result = Run(files, *add);
    EXPECT_EQ(result.written, 1u);
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_FALSE(Describe(result.failures[0]).empty());
    EXPECT_EQ(FailureMessage(result), "An error occurred while updating tags. 2 file(s) were not written:");
    for (const Problem& failure : result.failures) {
        EXPECT_EQ(failure.code, ProblemCode::WriteRefused);
        EXPECT_NE(Describe(failure).find(failure.path.string()), std::string::npos) << Describe(failure);
        EXPECT_NE(failure.detail.find("write-protected"), std::string::npos) << failure.detail;
    }
    EXPECT_EQ(TagsOf(files[0]), "Tax");
    EXPECT_EQ(Indexed(tables, files[0]), "Tax");  // the index did not run ahead of the file
    EXPECT_EQ(Indexed(tables, files[2]), "2024;Tax");
    EXPECT_FALSE(fs::exists(dir / ".backup" / "a0.pdf"));  // no copy of a file that is not written
}

TEST_F(Tagging, BackupCopiesRotateAndAFileWithoutOneIsNotWritten) {
    settings.write(keys::Backups, 2);
    const auto files = Files({{"report.pdf", "v0"}});
    for (const char* tags : {"v1", "v2", "v3"}) {
        const auto replace = ReplaceTagsCommand(CommonTags(tables, {files[0].string()}), tags);
        EXPECT_TRUE(Run(files, *replace).failures.empty());
    }
    EXPECT_EQ(TagsOf(BackupCopyPath(files[0], 0)), "v2");
    EXPECT_EQ(TagsOf(BackupCopyPath(files[0], 1)), "v1");
    EXPECT_EQ(TagsOf(BackupCopyPath(files[0], 2)), "v0");

    // A ".backup" that is a file: no copy can be made, so the file is not written either.
    const auto other = Files({{"sub.mp3", "x"}});
    fs::create_directories(dir / "elsewhere");
    const fs::path song = dir / "elsewhere" / "song.mp3";
    fs::rename(other[0], song);
    test::WriteFile(dir / "elsewhere" / ".backup", "in the way");
    const std::string before = test::ReadFile(song);
    const TagWriteResult result = ApplyTagChange({song}, "", "x;y", settings, tables, {});
    EXPECT_EQ(result.written, 0u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(Describe(result.failures[0]).find("no backup copy could be made"), std::string::npos)
        << Describe(result.failures[0]);
    EXPECT_EQ(test::ReadFile(song), before);

    // A write the writer refuses leaves no new copy behind and the old ones as they were.
    const fs::path report = files[0];
    const std::string copy0 = test::ReadFile(BackupCopyPath(report, 0));
    const auto song2 = Files({{"long.mp3", "a"}});
    // An ID3v2 tag of a version Folimo does not write: the ID3v1 block is the only place for the tags.
    test::WriteFile(song2[0], std::string("ID3\x05\0\0\0\0\0\0", 10) + test::ReadFile(song2[0]));
    const TagWriteResult refused = ApplyTagChange(song2, "", std::string(40, 'x'), settings, tables, {});
    EXPECT_EQ(refused.written, 0u);
    EXPECT_FALSE(fs::exists(BackupCopyPath(song2[0], 0)));
    EXPECT_EQ(test::ReadFile(BackupCopyPath(report, 0)), copy0);
}

TEST(TaggingCommands, ATypedTagThatAFileWouldSplitIsNamed) {
    struct Case {
        char separator;
        const char* typed;
        const char* tag;  // the piece named, or nothing when every piece can be a tag
        char character;
    };
    const Case cases[] = {
        {';', "Tax;Receipt", nullptr, 0},  // two tags
        {';', "\"Tax;Receipt\"", "Tax;Receipt", ';'},
        {';', "ok; Smith, John", "Smith, John", ','},
        {',', "Receipt;2024", "Receipt;2024", ';'},
        {';', "New York", nullptr, 0},
        {' ', "\"New York\" Tax", "New York", ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetCurrentSeparator(c.separator);
        const auto split = TagThatWouldSplit(c.typed);
        ASSERT_EQ(split.has_value(), c.tag != nullptr);
        if (split) {
            EXPECT_EQ(split->tag, c.tag);
            EXPECT_EQ(split->character, c.character);
        }
    }
    SetCurrentSeparator(';');
}

TEST(TaggingCommands, TypedTagsToRemoveAreWholeTrimmedTags) {
    SetCurrentSeparator(';');
    TagList shown(';');
    shown.addAll({"Paid", "Tax", "New York"});
    const struct {
        const char* typed;
        const char* gone;  // nothing: no command
        const char* rest;
    } cases[] = {
        {"Tax; Paid", "Paid;Tax", "New York"},    // blanks at a tag's ends do not count
        {"tax", "tax", "New York;Paid"},          // nor does letter case
        {"Tax;;", "Tax", "New York;Paid"},        // empty pieces name nothing
        {"gamma", "gamma", "New York;Paid;Tax"},  // a tag only some files carry
        {"New York", "New York", "Paid;Tax"},    {" ; ", nullptr, nullptr}, {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto command = DeleteNamedTagsCommand(shown, c.typed);
        ASSERT_EQ(command.has_value(), c.gone != nullptr);
        if (!command) continue;
        EXPECT_EQ(command->delTags, c.gone);
        EXPECT_EQ(command->shown.join(), c.rest);
        EXPECT_EQ(command->newTags, c.rest);
    }
}

TEST(TaggingCommands, PoolTagsDroppedOnTheList) {
    SetCurrentSeparator(';');
    TagList shown(';');
    shown.add("Tax");
    const PoolTagCommand already = AddPoolTagCommand(shown, " tax ");
    EXPECT_FALSE(already.command);
    EXPECT_EQ(already.refusal, kAlreadyTagged);
    const PoolTagCommand category = AddPoolTagCommand(shown, "Finance");  // a category name is a tag too
    ASSERT_TRUE(category.command);
    EXPECT_EQ(category.command->newTags, "Finance;Tax");
    EXPECT_EQ(category.command->delTags, "");

    EXPECT_FALSE(AddTagsCommand(shown, ""));
    EXPECT_FALSE(AddTagsCommand(shown, "tax"));  // nothing new
    EXPECT_EQ(AddTagsCommand(shown, "Taxes")->newTags, "Tax;Taxes");
    EXPECT_FALSE(DeleteTagsCommand(shown, {}));
    EXPECT_FALSE(PasteTagsCommand(shown, ""));
    EXPECT_FALSE(ReplaceTagsCommand(shown, ""));
    EXPECT_EQ(TagsForClipboard(TagList(';')), "");
}

}  // namespace
}  // namespace folimo
