// The workspace: what a command loads from a configuration folder, and only what it asks for.
#include "organizer/workspace.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/separator.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

// A configuration folder with ',' as the tag separator, a pool filing "Tax" under "Finance" and
// an index of one document tagged "Tax".
class WorkspaceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(SettingsFile(folder.path()), "[Prompts]\nSeparator=0\n");
        WriteFile(PoolFile(folder.path()), "Finance\r\n\tTax\r\n");
        IndexTables index(IndexFile(folder.path()));
        index.Link(index.EnterTag("Tax", -1), index.AddDoc("/docs/a.pdf", "2024-01-02", "2024-01-03"));
    }
    void TearDown() override { SetCurrentSeparator(';'); }  // the process-wide default

    ScratchDir folder;
};

TEST_F(WorkspaceFolder, LoadsTheSettingsTheirSeparatorAndThePartsAskedFor) {
    SetCurrentSeparator(';');
    const Workspace all(folder.path(), {.pool = true, .index = true});
    EXPECT_EQ(CurrentSeparator(), ',');
    EXPECT_EQ(all.settings.read(keys::Separator), 0);
    EXPECT_EQ(all.pool.GroupOfTag("Tax"), "Finance");
    EXPECT_TRUE(all.indexed);
    EXPECT_NE(all.tables.DocId("/docs/a.pdf"), -1);

    const Workspace settingsOnly(folder.path());
    EXPECT_TRUE(settingsOnly.pool.roots().empty());
    EXPECT_FALSE(settingsOnly.indexed);
    EXPECT_EQ(settingsOnly.tables.DocId("/docs/a.pdf"), -1);
}

TEST_F(WorkspaceFolder, AbsentPoolAndIndexAreEmpty) {
    fs::remove(PoolFile(folder.path()));
    fs::remove(IndexFile(folder.path()));
    const Workspace workspace(folder.path(), {.pool = true, .index = true});
    EXPECT_TRUE(workspace.pool.roots().empty());
    EXPECT_FALSE(workspace.indexed);
    EXPECT_TRUE(workspace.tables.AllTagNames().empty());
    EXPECT_FALSE(fs::exists(IndexFile(folder.path())));  // asking to search makes no index
    const Workspace indexing(folder.path(), {.makeIndex = true});
    EXPECT_TRUE(indexing.indexed);
    EXPECT_TRUE(fs::exists(IndexFile(folder.path())));
}

TEST_F(WorkspaceFolder, AMalformedPoolStopsOnlyThoseWhoAskForIt) {
    WriteFile(PoolFile(folder.path()), "Finance\r\n\t\t\tTax\r\n");  // the indentation jumps
    try {
        const Workspace workspace(folder.path(), {.pool = true});
        FAIL() << "a malformed pool was loaded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(PoolFile(folder.path()).string()), std::string::npos) << e.what();
    }
    const Workspace searching(folder.path(), {.index = true});
    EXPECT_TRUE(searching.indexed);
}

}  // namespace
}  // namespace folimo
