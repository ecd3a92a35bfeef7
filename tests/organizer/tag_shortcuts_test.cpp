// Tag shortcuts: the key table kept one tag per key and one key per tag, stored in config.ini,
// following pool renames, and what a key press does to the selection.
#include "organizer/tag_shortcuts.h"

#include <gtest/gtest.h>

#include "core/separator.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
using test::ScratchDir;

TagShortcuts Table(std::initializer_list<std::pair<std::size_t, const char*>> bound) {
    TagShortcuts table;
    for (const auto& [key, tag] : bound) table[key] = tag;
    return table;
}

TEST(TagShortcuts, AKeyHoldsOneTagAndATagOneKey) {
    const struct {
        const char* what;
        TagShortcuts before;
        const char* tag;
        std::optional<std::size_t> key;
        TagShortcuts after;
    } cases[] = {
        {"a free key", Table({}), "Tax", 2, Table({{2, "Tax"}})},
        {"a key taken from another tag", Table({{2, "Car"}}), "Tax", 2, Table({{2, "Tax"}})},
        {"the tag's old key freed", Table({{0, "Tax"}, {4, "Car"}}), "Tax", 8, Table({{4, "Car"}, {8, "Tax"}})},
        {"no key", Table({{0, "Tax"}, {4, "Car"}}), "Tax", std::nullopt, Table({{4, "Car"}})},
        {"outer blanks are no part of the tag", Table({{1, "Tax"}}), " Tax ", 3, Table({{3, "Tax"}})},
        {"a key out of range", Table({{1, "Tax"}}), "Tax", kTagShortcutKeys, Table({{1, "Tax"}})},
        {"an empty tag", Table({{1, "Tax"}}), "  ", 1, Table({{1, "Tax"}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssignTagShortcut(c.before, c.tag, c.key), c.after) << c.what;
    }
    EXPECT_EQ(RenameInTagShortcuts(Table({{5, "Car"}, {6, "Bike"}}), "Car", "Bike"), Table({{5, "Bike"}}));
    EXPECT_EQ(RenameInTagShortcuts(Table({{5, "Car"}}), "Boat", "Ship"), Table({{5, "Car"}}));
}

TEST(TagShortcuts, StoredInConfigIniUnderCtrlAndTheDigit) {
    ScratchDir dir;
    {
        Settings settings(dir / "config.ini");
        WriteTagShortcuts(settings, Table({{0, "Tax"}, {8, "Grüße"}}));
        settings.save();
    }
    const std::string ini = test::ReadFile(dir / "config.ini");
    EXPECT_NE(ini.find("[Tag_shortcuts]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Ctrl_1 = Tax"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Ctrl_9 = Grüße"), std::string::npos) << ini;
    EXPECT_EQ(ReadTagShortcuts(Settings(dir / "config.ini")), Table({{0, "Tax"}, {8, "Grüße"}}));
}

TEST(TagShortcuts, AKeyTogglesOnlyATagThePoolStillHolds) {
    TagPool pool;
    pool.parse("Finance\n\tTax\nPrivate\n\tCar\n");
    const TagShortcuts table = Table({{0, "Tax"}, {1, "Boat"}, {2, "Finance"}});
    EXPECT_EQ(TagOfKey(table, 0, pool), "Tax");
    EXPECT_EQ(TagOfKey(table, 1, pool), std::nullopt);  // not in the pool (any more)
    EXPECT_EQ(TagOfKey(table, 2, pool), std::nullopt);  // a category, no tag
    EXPECT_EQ(TagOfKey(table, 3, pool), std::nullopt);  // a free key
}

TEST(TagShortcuts, ATagIsTakenOffOnlyWhenEverySelectedFileCarriesIt) {
    SetCurrentSeparator(';');
    TagList common(';');
    common.split("alpha;tax");
    // Among the common tags, in any letter case: taken off, the others stay.
    const auto off = ToggleTagCommand(common, "Tax");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->adds);
    EXPECT_EQ(off->command.delTags, "tax");
    EXPECT_EQ(off->command.newTags, "alpha");
    // Not common (some selected files may carry it): put on.
    const auto on = ToggleTagCommand(common, "Car");
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->adds);
    EXPECT_EQ(on->command.delTags, "");
    EXPECT_EQ(on->command.newTags, "alpha;Car;tax");
    EXPECT_FALSE(ToggleTagCommand(common, " "));
}

}  // namespace
}  // namespace folimo
