// Renaming a tag in every indexed document, over real files of several kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/tag_rename.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::MakeDocument;
using test::ReadFile;
using test::ScratchDir;
using test::TagsOf;

// googletest builds a new fixture for each test, so directory, settings and index start fresh. The
// separator outlives the fixture and is therefore set before each test, since the expected lists
// are joined with ';'.
class TagRename : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentSeparator(';'); }

    // Makes the file and enters it into the index, as a build would.
    fs::path File(const std::string& name, const std::string& tags) {
        return test::MakeIndexedDocument(tables, dir / name, tags);
    }

    ScratchDir dir;
    Settings settings;
    IndexTables tables;
};

// In "TAX;x;TAXES;Tax" three entries end up as the new tag; the first keeps its place and the
// others go, which leaves "Taxes;x".
TEST_F(TagRename, EverySpellingBecomesTheNewTagInItsPlace) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{
        {"first.pdf", "Tax;alpha", "Taxes;alpha"},
        {"middle.docx", "zeta;tax ;alpha", "zeta;Taxes;alpha"},  // its place, not the sorted one
        {"alone.odt", "TAX", "Taxes"},
        {"commas.mp3", "zeta,Tax,omega", "zeta;Taxes;omega"},
        {"merged.jpg", "taxes;beta;tax", "Taxes;beta"},  // one left, at the first place
        {"merged.pdf", "TAX;x;TAXES;Tax", "Taxes;x"},
    };
    std::vector<std::string> carrying;
    for (const Case& c : cases) carrying.push_back(File(c.name, c.before).string());
    // Neither tag equals Tax as a whole, so this file must not be found, although both begin with
    // it.
    const fs::path other = File("other.docx", "Taxes;Taxi");
    const std::string otherBytes = ReadFile(other);
    // The files were made in another order than their paths sort, and the lookup is expected to
    // return sorted paths. It also ignores letter case and outer blanks in " tAx".
    std::sort(carrying.begin(), carrying.end());
    EXPECT_EQ(DocumentsCarrying(tables, " tAx"), carrying);

    const TagWriteResult result = RenameTagEverywhere("tax", "Taxes", settings, tables, {});

    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(result.failures.empty()) << Describe(result.failures.front());
    EXPECT_EQ(result.written, cases.size());
    for (const Case& c : cases) EXPECT_EQ(TagsOf(dir / c.name), c.after) << c.name;
    EXPECT_EQ(ReadFile(other), otherBytes);  // it never carried the tag: not written
    EXPECT_TRUE(DocumentsCarrying(tables, "Tax").empty());
    // The six renamed files plus other.docx, which had Taxes from the start.
    EXPECT_EQ(DocumentsCarrying(tables, "TAXES").size(), cases.size() + 1);
}

// "Tax;es" and "Tax,es" would be read back as two tags, and a blank name leaves no tag at all. The
// old name must not be blank either.
TEST_F(TagRename, ANewNameThatCannotBeATagIsRefusedBeforeAnyWrite) {
    const fs::path file = File("a.pdf", "Tax;b");
    const std::string bytes = ReadFile(file);
    for (const char* refused : {"", "  ", "Tax;es", "Tax,es"}) {
        EXPECT_THROW(RenameTagEverywhere("Tax", refused, settings, tables, {}), Error) << refused;
    }
    EXPECT_THROW(RenameTagEverywhere(" ", "Taxes", settings, tables, {}), Error);
    EXPECT_EQ(ReadFile(file), bytes);
}

TEST_F(TagRename, AFileTheIndexIsBehindIsLeftUnwrittenAndTheIndexCatchesUp) {
    const fs::path stale = File("stale.pdf", "Tax;b");
    const fs::path current = File("current.odt", "tax");
    // Writes the file without touching the tables, so the index still lists "Tax;b" for it.
    MakeDocument(stale, "b;c");  // another program took the tag off; the index does not know yet
    const std::string staleBytes = ReadFile(stale);

    // The index picks the candidates, but the tags in the file decide. The stale file counts
    // neither as written nor as failed, and its entry is brought up to "b;c".
    const TagWriteResult result = RenameTagEverywhere("Tax", "Taxes", settings, tables, {});

    EXPECT_TRUE(result.failures.empty()) << Describe(result.failures.front());
    EXPECT_EQ(result.written, 1u);
    EXPECT_EQ(TagsOf(current), "Taxes");
    EXPECT_EQ(ReadFile(stale), staleBytes);
    EXPECT_EQ(tables.TagsOfDoc(stale.string()).join(), "b;c");
    EXPECT_TRUE(DocumentsCarrying(tables, "Tax").empty());
}

// The old and new names are the same tag when case is ignored, yet the rename must still run.
// Whether a file needs writing depends on the exact spelling: "tax;b" changes, "b;Tax" does not.
TEST_F(TagRename, ANewSpellingOfTheSameTagIsWrittenEverywhere) {
    const fs::path a = File("a.pdf", "tax;b");
    const fs::path same = File("same.docx", "b;Tax");
    const std::string sameBytes = ReadFile(same);

    const TagWriteResult result = RenameTagEverywhere("TAX", "Tax", settings, tables, {});

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(TagsOf(a), "Tax;b");
    EXPECT_EQ(ReadFile(same), sameBytes);  // already so: no needless rewrite
}

}  // namespace
}  // namespace folimo
