// The main window, run offscreen: start-up, options, separator switch, folder listing, the
// common tags of a selection, root folder changes and the close sequence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <deque>

#include "core/config_folder.h"
#include "core/separator.h"
#include "core/settings.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"
#include "tests/ui/scripted_prompter.h"
#include "ui/about_page.h"
#include "ui/find_page.h"
#include "ui/main_window.h"
#include "ui/options_page.h"
#include "ui/organize_page.h"
#include "ui/user_guide.h"

namespace folimo::ui {
namespace {
namespace fs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

// Turns a test's path into the string type that the window's pages take.
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Sets an environment variable for the scope, and puts back what it was.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvironmentValue() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

TEST(MainWindow, FirstStartGivesTheDefaultsAndCloseWritesTheSettings) {
    ScratchDir config;
    ScriptedPrompter prompter;
    // A home of the test's own, whose Documents folder the first start proposes as the root.
    ScratchDir home;
    fs::create_directories(home / "Documents");
    const EnvironmentValue homeValue("HOME", QByteArray::fromStdString(home.path().string()));
    const EnvironmentValue userDirs("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").string()));
    {
        MainWindow window(config.path() / "Folimo", prompter);
        EXPECT_TRUE(fs::is_directory(config / "Folimo"));
        EXPECT_EQ(window.size(), QSize(1233, 709));
        const OptionsPage& options = window.optionsPage();
        for (QCheckBox* box : {options.confirmDeleteBox(), options.includeSubfoldersBox(),
                               options.changeModifyDateBox(), options.xmpFirstBox()}) {
            EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        }
        EXPECT_TRUE(window.optionsPage().backupBox()->isChecked());  // "Backup" has one default: on
        EXPECT_EQ(window.optionsPage().backupCountField()->value(), 0);
        EXPECT_FALSE(window.optionsPage().fullRebuildBox()->isChecked());  // a rebuild reads what changed
        EXPECT_TRUE(window.optionsPage().separatorButton(1)->isChecked());
        EXPECT_EQ(CurrentSeparator(), ';');
        EXPECT_EQ(window.optionsPage().languageBox()->count(), 2);
        EXPECT_EQ(window.pages()->tabText(0), "&Organize");
        EXPECT_EQ(window.pages()->count(), 4);
        EXPECT_TRUE(window.aboutPage().textView()->toPlainText().contains("Read the user guide"));
        EXPECT_EQ(window.organizePage().rootFolder().toStdString(), (home / "Documents").string());
        // Every button of ours that shows only an icon says what it does (Qt's own, named "qt_...",
        // are Qt's business).
        for (const QToolButton* button : window.findChildren<QToolButton*>()) {
            if (button->text().isEmpty() && !button->icon().isNull() && !button->objectName().startsWith("qt_"))
                EXPECT_FALSE(button->toolTip().isEmpty()) << button->parent()->metaObject()->className();
        }
        window.show();
        // No pool and no sample pool beside the tests: the empty pool says how to fill it.
        const QList<QLabel*> labels = window.organizePage().findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->isVisible() && label->text().startsWith("Right-click here to add a category");
        }));
        window.optionsPage().changeModifyDateBox()->setChecked(false);
        window.optionsPage().backupCountField()->setValue(3);
        window.optionsPage().fullRebuildBox()->setChecked(true);
        window.close();
    }
    EXPECT_EQ(prompter.questions, 0);
    Settings stored(config / "Folimo" / "config.ini");
    EXPECT_FALSE(stored.read(keys::ChangeModifyDate));
    EXPECT_TRUE(stored.read(keys::FullRebuild));
    EXPECT_EQ(stored.read(keys::Backups), 3);
    EXPECT_EQ(stored.read(keys::FormWidth), 1233);
    EXPECT_FALSE(stored.read(keys::RootFolder).empty());
    for (const char* file : {"keywords.dat", "index.sqlite"}) {
        EXPECT_TRUE(fs::exists(config / "Folimo" / file)) << file;
    }
}

// The saves at close are independent of each other: when the tag pool cannot be written, the index
// and the settings still have to be, and the user hears of the one that failed.
TEST(MainWindow, AFailedSaveAtCloseLosesNothingElse) {
    ScratchDir config, docs;
    WriteFile(docs / "a.mp3", test::Mp3WithComment("x"));
    ScriptedPrompter prompter;
    {
        MainWindow window(config.path(), prompter);
        window.show();
        window.organizePage().setRootFolder(QString::fromStdString(docs.path().string()));
        window.WaitForBuild();
        // A folder that is not empty can be neither opened as a file nor replaced by one. It is
        // made only after the window has started, so that loading the pool is not disturbed and
        // just the save at close fails.
        fs::create_directories(config / "keywords.dat" / "in the way");  // the pool cannot be saved
        window.close();
    }
    ASSERT_EQ(prompter.told.size(), 2);  // the notice before the build, then the one failure
    EXPECT_TRUE(prompter.told[1].contains("keywords.dat"));
    EXPECT_TRUE(fs::exists(config / "index.sqlite"));  // the index and the settings were still saved
    // The root folder was chosen in this session, so finding it in the file shows that the
    // settings were written in spite of the failed pool save.
    EXPECT_EQ(Settings(config / "config.ini").read(keys::RootFolder), docs.path().string());
}

// Three problems meet in one start: a root folder that does not exist, a pool file with a broken
// structure and a language code the program does not offer. The window must still open, with a
// fallback for each.
TEST(MainWindow, AMissingRootFolderAndABadPoolAreToldNotFatal) {
    ScratchDir config;
    WriteFile(config / "config.ini", "[Dateien]\nVerzeichnis=/no/such/folder\n[Prompts]\nLanguage=fr\nSeparator=2\n");
    WriteFile(config / "keywords.dat", "Finance\r\n\t\t\tTax\r\n");
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    EXPECT_EQ(window.organizePage().rootFolder(), QDir::homePath());
    EXPECT_EQ(window.statusText(), "The root folder /no/such/folder does not exist.");
    ASSERT_EQ(prompter.told.size(), 1);
    EXPECT_TRUE(prompter.told[0].contains("line 2"));
    // The rejected pool is dropped as a whole: "Finance", valid by itself, is not kept either.
    EXPECT_TRUE(window.pool().roots().empty());
    // The empty pool is saved at close: the rejected file is kept beside it first.
    EXPECT_TRUE(prompter.told[0].contains("keywords.dat.rejected"));
    EXPECT_EQ(test::ReadFile(config / "keywords.dat.rejected"), "Finance\r\n\t\t\tTax\r\n");
    // Separator 2 comes from the settings file. Only a switch made by the user leads to the
    // question and a rebuild, as the next test shows.
    EXPECT_TRUE(window.optionsPage().separatorButton(2)->isChecked());  // no question at start
    EXPECT_EQ(window.optionsPage().languageBox()->count(), 2);          // an unknown language can be switched back
    EXPECT_EQ(prompter.questions, 0);
}

TEST(MainWindow, TheSeparatorSwitchAsksAndRebuilds) {
    ScratchDir config, docs;
    WriteFile(docs / "a.mp3", test::Mp3WithComment("x y"));
    WriteFile(config / "config.ini", "[Dateien]\nVerzeichnis=" + docs.path().string() + "\n");
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    prompter.answers = {false};
    window.optionsPage().separatorButton(2)->click();
    EXPECT_TRUE(window.optionsPage().separatorButton(1)->isChecked());
    EXPECT_EQ(window.settings().read(keys::Separator), 1);
    EXPECT_EQ(window.tables().RowCount("TDoks"), 0u);
    EXPECT_FALSE(window.settings().read(keys::CatalogExists));

    prompter.answers = {true};
    window.optionsPage().separatorButton(2)->click();
    window.WaitForBuild();
    EXPECT_TRUE(window.settings().read(keys::CatalogExists));  // set by the window once the build is done
    EXPECT_EQ(window.settings().read(keys::Separator), 2);
    EXPECT_EQ(CurrentSeparator(), ' ');
    EXPECT_EQ(window.tables().RowCount("TDoks"), 1u);
    EXPECT_TRUE(window.statusText().startsWith("Index for 1 file built in ")) << window.statusText().toStdString();
    SetCurrentSeparator(';');
}

// A database damaged deep inside passes the quick look at start; the first sync checks it whole,
// sets it aside with a message, and builds a new index.
TEST(MainWindow, AnIndexDamagedInsideIsSetAsideByTheFirstSyncAndRebuilt) {
    SetCurrentSeparator(';');
    ScratchDir config, docs;
    WriteFile(docs / "a.mp3", test::Mp3WithComment("kept"));
    {
        // The inner scope closes the database before its file is read and overwritten as plain
        // bytes.
        IndexTables index(IndexFile(config.path()));
        IndexTables::Batch batch(index);
        // Each path is over 100 characters long, so 3000 of them take more than 300,000 bytes.
        // That makes the file large enough for damage in the middle that leaves its beginning
        // alone.
        for (int i = 0; i < 3000; ++i)
            index.AddDoc("/old/" + std::string(100, 'x') + std::to_string(i) + ".pdf", "", "");
        batch.commit();
    }
    std::string bytes = test::ReadFile(IndexFile(config.path()));
    ASSERT_GT(bytes.size(), 200000u);
    // Overwrites 40,000 bytes from offset 100,000. The database header at the start stays intact,
    // so the file can still be opened and the fault shows only when the pages are checked.
    for (std::size_t at = 100000; at < 140000; ++at) bytes[at] = '\x33';  // pages of the documents' table
    WriteFile(IndexFile(config.path()), bytes);
    // With the root folder stored beforehand, the sync at start has a folder to work on, and no
    // notice about a new root folder adds to the messages counted below.
    Settings stored(config / "config.ini");
    stored.write(keys::RootFolder, docs.path().string());
    stored.save();
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    window.WaitForBuild();
    window.WaitForBuild();  // the sync that follows the setting aside
    ASSERT_EQ(prompter.told.size(), 1);
    EXPECT_TRUE(prompter.told[0].contains("index.sqlite.damaged")) << prompter.told[0].toStdString();
    EXPECT_TRUE(fs::exists(config / "index.sqlite.damaged"));
    // The whole check, run on the new index, finds nothing wrong.
    EXPECT_EQ(window.tables().Unsound(), std::nullopt);
    EXPECT_EQ(window.tables().TagsOfDoc((docs / "a.mp3").string()).join(), "kept");
    // One row means that none of the 3000 old entries was carried over from the damaged database.
    EXPECT_EQ(window.tables().RowCount("TDoks"), 1u);
}

// A rebuild asked for while the start's quiet sync runs: the quiet one gives way, and what the
// window reports is the rebuild's.
TEST(MainWindow, ARebuildWhileASyncRunsReportsTheRebuild) {
    SetCurrentSeparator(';');
    ScratchDir config, first, second;
    for (int i = 0; i < 300; ++i) WriteFile(first / ("a" + std::to_string(i) + ".mp3"), test::Mp3WithComment("one"));
    WriteFile(second / "b.mp3", test::Mp3WithComment("two"));
    Settings stored(config / "config.ini");
    stored.write(keys::RootFolder, first.path().string());
    stored.save();
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();  // the start's sync of the first folder begins
    window.organizePage().setRootFolder(Q(second.path()));
    window.WaitForBuild();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.statusText().startsWith("Index for 1 file built in ")) << window.statusText().toStdString();
    EXPECT_EQ(window.tables().RowCount("TDoks"), 1u);
    EXPECT_EQ(window.tables().TagsOfDoc((second / "b.mp3").string()).join(), "two");
}

// While the window is open, another program tags a file (folimo-cli, through the shared index)
// and a file manager copies a document in: the window shows both without a rebuild.
TEST(MainWindow, FollowsWhatOtherProgramsChangeWithoutARebuild) {
    SetCurrentSeparator(';');
    ScratchDir config, docs, elsewhere;
    WriteFile(docs / "a.mp3", test::Mp3WithComment("old"));
    // This file is prepared outside the watched folder, so that it later arrives there in one
    // copy, complete with its tag.
    WriteFile(elsewhere / "b.mp3", test::Mp3WithComment("copied"));
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    window.organizePage().setRootFolder(Q(docs.path()));
    window.WaitForBuild();
    window.organizePage().showFolder(Q(docs.path()));
    // Puts the list into one string such as "a.mp3: old, b.mp3: copied". Sorting the rows makes
    // the comparison independent of the list's own order.
    const auto shown = [&] {
        QStringList rows;
        QTreeWidget* list = window.organizePage().fileList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + ": " + list->topLevelItem(i)->text(1);
        rows.sort();
        return rows.join(QStringLiteral(", "));
    };
    // Looks every 100 ms, at most 60 times, so for about six seconds. qWait keeps the event loop
    // running, without which the window could not notice a change. The text shown last is
    // returned, so a failure prints what the list really held.
    const auto waitFor = [&](const QString& wanted) {
        for (int i = 0; i < 60 && shown() != wanted; ++i) QTest::qWait(100);
        return shown().toStdString();
    };
    ASSERT_EQ(shown().toStdString(), "a.mp3: old");
    // Starts the real command line program on the same config folder, so both processes use one
    // index. The paths are quoted because the line goes through a shell.
    const auto tagged = test::RunCommand(std::string(FOLIMO_BINARY_DIR) + "/folimo-cli tag add --config " +
                                         test::ShellQuote(config.path().string()) + " new " +
                                         test::ShellQuote((docs / "a.mp3").string()));
    // Without this stop, a failed command would look like a window that does not follow changes,
    // after a wait of several seconds.
    ASSERT_EQ(tagged.status, 0) << tagged.output;
    EXPECT_EQ(waitFor("a.mp3: new;old"), "a.mp3: new;old");
    fs::copy_file(elsewhere / "b.mp3", docs / "b.mp3");
    EXPECT_EQ(waitFor("a.mp3: new;old, b.mp3: copied"), "a.mp3: new;old, b.mp3: copied");
    // The copied file has to reach the index as well, not just the visible list.
    EXPECT_EQ(window.tables().DocsWithTag("copied").size(), 1u);
    EXPECT_EQ(prompter.questions, 0);
}

TEST(MainWindow, ListsAFolderWithTagsAndShowsTheCommonTags) {
    SetCurrentSeparator(';');
    ScratchDir config, docs;
    WriteFile(docs / "A.MP3", test::Mp3WithComment("Tax;red"));
    WriteFile(docs / "b.mp3", test::Mp3WithComment("tax;blue"));
    WriteFile(docs / "~$c.docx", "lock");
    WriteFile(docs / "notes.txt", "no document");
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    window.organizePage().setRootFolder(Q(docs.path()));  // a new root folder: notice, then a build
    EXPECT_EQ(prompter.told.size(), 1);
    window.WaitForBuild();
    EXPECT_EQ(prompter.questions, 0);
    window.organizePage().showFolder(Q(docs.path()));
    QTreeWidget* list = window.organizePage().fileList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(window.statusText(), "3 documents in the folder");  // the lock file counts, unlisted
    QStringList tags;
    for (int i = 0; i < 2; ++i) tags << list->topLevelItem(i)->text(1);
    tags.sort();
    EXPECT_EQ(tags, (QStringList{"blue;tax", "red;Tax"}));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window.statusText(), "2 documents selected");
    ASSERT_EQ(window.organizePage().tagList()->count(), 1);  // the tags the selection has in common, at once
    EXPECT_EQ(window.organizePage().tagList()->item(0)->text().toLower(), "tax");
    list->clearSelection();
    EXPECT_EQ(window.statusText(), "0 documents selected");
    EXPECT_EQ(window.organizePage().tagList()->count(), 0);
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    ASSERT_EQ(window.organizePage().tagList()->count(), 1);
    EXPECT_EQ(window.organizePage().tagList()->item(0)->text().toLower(), "tax");
}

TEST(MainWindow, TheFolderTreeShowsTheRootFolderAsItsNode) {
    ScratchDir config, docs;
    fs::create_directories(docs / "sub");
    fs::create_directories(docs / ".backup");
    WriteFile(docs / "a.mp3", test::Mp3WithComment("x"));
    WriteFile(docs / "sub" / "b.mp3", test::Mp3WithComment("y"));
    WriteFile(config / "config.ini", "[Dateien]\nVerzeichnis=" + docs.path().string() + "\n");
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    QTreeView* tree = window.organizePage().folderTree();
    // The folder model fills in the background, so the row is waited for. The view's own root has
    // exactly one child, the configured folder, which is how that folder appears as a node.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 1; }, 3000));
    // Persistent: the tree sorts its rows as the folders load, which invalidates plain indexes.
    const QPersistentModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
    EXPECT_EQ(root.data().toString().toStdString(), docs.path().filename().string());
    EXPECT_EQ(tree->currentIndex(), root);
    // The file in "sub" is not counted, as the list does not descend into subfolders.
    EXPECT_EQ(window.organizePage().fileList()->topLevelItemCount(), 1);  // the root folder's own files
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(root) == 1; }, 3000));  // no ".backup"
    // Making a tree node current is enough to switch the file list to that folder.
    tree->setCurrentIndex(tree->model()->index(0, 0, root));
    ASSERT_EQ(window.organizePage().fileList()->topLevelItemCount(), 1);
    EXPECT_EQ(window.organizePage().fileList()->topLevelItem(0)->text(0), "b.mp3");
}

// The pages in turn and the Find field by keyboard, from whichever control has the focus, and
// Quit closes the window.
TEST(MainWindow, KeysSwitchPagesFindAndQuitFromAnyControl) {
    ScratchDir config;
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTreeWidget* files = window.organizePage().fileList();
    files->setFocus();
    const struct {
        QKeyCombination key;
        int page;
    } steps[] = {
        {Qt::CTRL | Qt::Key_PageDown, 1}, {Qt::CTRL | Qt::Key_PageDown, 2}, {Qt::CTRL | Qt::Key_PageUp, 1},
        {Qt::CTRL | Qt::Key_PageUp, 0},   {Qt::CTRL | Qt::Key_PageUp, 3},   {Qt::CTRL | Qt::Key_Tab, 0},
        {Qt::CTRL | Qt::Key_Tab, 1},
    };
    for (const auto& step : steps) {
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(focused, step.key.key(), step.key.keyboardModifiers());
        EXPECT_EQ(window.pages()->currentIndex(), step.page) << QKeySequence(step.key).toString().toStdString();
    }
    window.pages()->setCurrentIndex(0);
    files->setFocus();
    // F1: the user guide, in the language of the window.
    QTest::keyClick(files, Qt::Key_F1);
    const auto* guide = window.findChild<UserGuide*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(guide->textView()->toPlainText().contains("Keyboard shortcuts", Qt::CaseInsensitive));
    window.findChild<UserGuide*>()->close();
    window.activateWindow();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window.pages()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), window.findPage().searchField());
    QTest::keyClick(window.findPage().searchField(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindow, TheLanguageSwitchIsStoredAndKeepsTheBox) {
    ScratchDir config;
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    const QString english = window.aboutPage().textView()->toHtml();
    window.ChangeLanguage(0);
    EXPECT_EQ(window.settings().read(keys::Language), "de");
    // Each language in its own name, whatever the language in use.
    EXPECT_EQ(window.optionsPage().languageBox()->itemText(0), "Deutsch");
    EXPECT_EQ(window.optionsPage().languageBox()->itemText(1), "English");
    EXPECT_EQ(window.optionsPage().languageBox()->currentIndex(), 0);
    // Qt's own texts read German too: key names in shortcuts, standard buttons.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText), "Strg+Z");
    EXPECT_EQ(QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText), "Entf");
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText), "Strg+Eingabe");
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
    EXPECT_EQ(window.findPage().resultView()->model()->headerData(1, Qt::Horizontal).toString(), "Ablageort");
    EXPECT_NE(window.pages()->tabText(0), "&Organize");  // from the German catalogue
    EXPECT_NE(window.aboutPage().textView()->toHtml(), english);
    window.ChangeLanguage(1);
    EXPECT_EQ(window.settings().read(keys::Language), "en");
    EXPECT_EQ(window.optionsPage().languageBox()->itemText(0), "Deutsch");
    EXPECT_EQ(window.optionsPage().languageBox()->currentIndex(), 1);
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText), "Ctrl+Z");
    EXPECT_EQ(window.findPage().resultView()->model()->headerData(1, Qt::Horizontal).toString(), "Location");
    EXPECT_EQ(window.aboutPage().textView()->toHtml(), english);
}

// The real input box used for a new file name: the name is selected, the extension not, so that
// typing a new name keeps the extension.
TEST(DialogPrompter, SelectsOnlyThePartGivenSoTypingKeepsTheRest) {
    DialogPrompter prompter;
    QString selectedWhenShown;
    // The prompter's call below does not return until its dialog closes. These steps are therefore
    // queued beforehand and run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QInputDialog* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* input = qobject_cast<QInputDialog*>(widget)) box = input;
        }
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        auto* field = box->findChild<QLineEdit*>();
        // Read before typing, since the first key replaces the selection.
        selectedWhenShown = field->selectedText();
        QTest::keyClicks(field, "summary");
        // Closes the dialog as OK would, which lets the waiting call return the edited text.
        box->accept();
    });
    // 11 is the length of "report.2024", so the selection ends before the last dot and not the
    // first. Typing "summary" over it leaves ".pdf" in place and gives "summary.pdf".
    const auto answer = prompter.askTextSelecting("Folimo", "Enter new filename", "report.2024.pdf", 11);
    EXPECT_EQ(answer.value_or("(cancelled)").toStdString(), "summary.pdf");
    EXPECT_EQ(selectedWhenShown.toStdString(), "report.2024");
}

// Renders the window's pages to PNG files under the build folder, so anyone can look at them.
TEST(MainWindow, RendersItsPagesForALook) {
    ScratchDir config, docs;
    WriteFile(docs / "report.mp3", test::Mp3WithComment("Tax;2024"));
    fs::create_directories(docs / "Invoices" / "2024");
    fs::create_directories(docs / "Letters");
    WriteFile(config / "config.ini", "[Dateien]\nVerzeichnis=" + docs.path().string() + "\n");
    WriteFile(config / "keywords.dat", "Finance\r\n\tInvoice\r\n\tTax\r\nPrivate\r\n\tCar\r\n");
    ScriptedPrompter prompter;
    MainWindow window(config.path(), prompter);
    window.show();
    window.buildIndex(false);
    window.WaitForBuild();
    QTest::qWait(300);  // the folder tree fills in the background
    const fs::path out = fs::path(FOLIMO_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    // Each page in both languages at 1x and at 2x (drawn for a screen of twice the density), and
    // in a dark palette.
    const auto render = [&](const std::string& name, qreal scale) {
        QImage image(window.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        window.render(&image);
        const QString file = QString::fromStdString((out / (name + ".png")).string());
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    };
    for (int language : {1, 0}) {
        window.ChangeLanguage(language);
        for (int page = 0; page < window.pages()->count(); ++page) {
            window.pages()->setCurrentIndex(page);
            const std::string name = "window-" + std::string(language ? "en" : "de") + "-page" + std::to_string(page);
            render(name, 1);
            render(name + "-2x", 2);
        }
    }
    // The German menus, open, with their keys as Qt's German catalogue names them.
    window.pages()->setCurrentIndex(0);
    for (QAction* top : window.menuBar()->actions()) {
        QMenu* menu = top->menu();
        menu->popup(window.mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
        const std::string name = "menu-de-" + std::to_string(window.menuBar()->actions().indexOf(top));
        EXPECT_TRUE(menu->grab().save(QString::fromStdString((out / (name + ".png")).string())));
        menu->hide();
    }
    const QPalette light = QApplication::palette();
    QPalette dark;
    for (const auto& [role, colour] :
         std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{{QPalette::Window, QColor(45, 45, 48)},
                                                                       {QPalette::WindowText, Qt::white},
                                                                       {QPalette::Base, QColor(30, 30, 30)},
                                                                       {QPalette::AlternateBase, QColor(45, 45, 48)},
                                                                       {QPalette::Text, Qt::white},
                                                                       {QPalette::Button, QColor(55, 55, 58)},
                                                                       {QPalette::ButtonText, Qt::white},
                                                                       {QPalette::Highlight, QColor(42, 130, 218)},
                                                                       {QPalette::HighlightedText, Qt::black}}) {
        dark.setColor(role, colour);
    }
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();  // the widgets take the new palette
    window.ChangeLanguage(1);           // the About text takes the palette's colours when it is written
    for (int page : {0, 3}) {
        window.pages()->setCurrentIndex(page);
        render("window-dark-page" + std::to_string(page), 1);
    }
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace folimo::ui
