// The tag fields' completion: typing completes from the first entry, in list order, that begins
// with the typed text; the added letters stay selected.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "ui/inline_completion.h"

namespace folimo::ui {
namespace {

TEST(InlineCompletion, CompletesFromTheFirstEntryThatBeginsWithTheText) {
    QLineEdit field;
    SetCompletions(AddInlineCompletion(&field), {"Receipt", "red"});
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));  // completion follows the typing of a focused field
    const struct {
        const char* typed;
        const char* shown;
        const char* selected;
    } cases[] = {
        {"re", "receipt", "ceipt"},                      // typed part as typed, the rest from the first entry
        {"RE", "REceipt", "ceipt"}, {"red", "red", ""},  // equals an entry: left as it is
        {"receipt", "receipt", ""}, {"x", "x", ""},
    };
    for (const auto& c : cases) {
        field.clear();
        QTest::keyClicks(&field, c.typed);
        EXPECT_EQ(field.text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(field.selectedText().toStdString(), c.selected) << c.typed;
    }
    // Backspace takes the suggestion away and completes nothing more.
    field.clear();
    QTest::keyClicks(&field, "re");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "re");
}

}  // namespace
}  // namespace folimo::ui
