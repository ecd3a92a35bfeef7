// The Organize page's commands in the window, offscreen, over real files: tagging the selection
// and the pool of tags. Each scenario checks the files, the index and what the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <optional>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/tag_shortcuts.h"
#include "tests/support/documents.h"
#include "tests/ui/scripted_prompter.h"
#include "ui/filter_dialog.h"
#include "ui/find_page.h"
#include "ui/main_window.h"
#include "ui/metadata_dialog.h"
#include "ui/organize_page.h"
#include "ui/result_table_model.h"

namespace folimo::ui {
namespace {
namespace fs = std::filesystem;
using test::ScratchDir;
using test::TagsOf;
using test::WriteFile;

QStringList Shown(const QListWidget* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    return entries;
}

class Organize : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentSeparator(';');
        test::MakeDocument(docs / "a.pdf", "Tax;alpha");
        test::MakeDocument(docs / "b.docx", "tax;beta");
        test::MakeDocument(docs / "c.mp3", "gamma");
        test::MakeDocument(docs / "d.jpg", "Tax");
        WriteFile(config / "config.ini", "[Dateien]\nVerzeichnis=" + docs.path().string() + "\n[Prompts]\nBackup=0\n");
        WriteFile(config / "keywords.dat", "Finance\r\n\tInvoice\r\n\tTax\r\nPrivate\r\n\tCar\r\n");
        window = std::make_unique<MainWindow>(config.path(), prompter);
        window->show();
        window->buildIndex(false);
        window->WaitForBuild();
        window->organizePage().showFolder(QString::fromStdString(docs.path().string()));
    }
    void Select(std::initializer_list<const char*> names) {
        QTreeWidget* list = window->organizePage().fileList();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            for (const char* name : names) {
                if (list->topLevelItem(i)->text(0) == name) list->topLevelItem(i)->setSelected(true);
            }
        }
    }
    std::string Indexed(const char* name) { return window->tables().TagsOfDoc((docs / name).string()).join(); }
    QTreeWidgetItem* PoolNode(const QString& text) {
        const auto found = window->organizePage().poolTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    ScratchDir config, docs;
    ScriptedPrompter prompter;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Organize, AddingDeletingAndTheClipboard) {
    Select({"a.pdf"});
    EXPECT_EQ(Shown(window->organizePage().tagList()), (QStringList{"alpha", "Tax"}));  // letter case ignored
    Select({"a.pdf", "b.docx"});
    EXPECT_EQ(Shown(window->organizePage().tagList()).join(";").toLower(), "tax");
    EXPECT_TRUE(window->organizePage().tagListActions().addTags->isEnabled());

    prompter.texts = {"New York;Taxes"};
    window->organizePage().addTagsToSelection();
    // The question says how many files it changes, and completes from the pool and the index.
    EXPECT_EQ(prompter.prompts.back(), "Tags to add to the 2 selected files, separated by ';':");
    for (const char* tag : {"Invoice", "Car", "alpha", "gamma"}) {
        EXPECT_NE(std::find(prompter.completions.begin(), prompter.completions.end(), tag), prompter.completions.end())
            << tag;
    }
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;New York;Tax;Taxes");
    EXPECT_EQ(TagsOf(docs / "b.docx"), "beta;New York;tax;Taxes");
    EXPECT_EQ(Indexed("b.docx"), "beta;New York;tax;Taxes");
    EXPECT_EQ(window->organizePage().fileList()->selectedItems().size(), 2);  // the same files stay selected

    // Delete the common tag 'Taxes' after the question.
    Select({"a.pdf", "b.docx"});
    window->organizePage().tagList()->clearSelection();
    window->organizePage().tagList()->findItems("Taxes", Qt::MatchExactly).front()->setSelected(true);
    prompter.answers = {true};
    window->organizePage().deleteSelectedTags();
    EXPECT_EQ(prompter.asked.back(), "Delete 1 tag from 2 selected files?");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;New York;Tax");
    EXPECT_EQ(TagsOf(docs / "b.docx"), "beta;New York;tax");

    // Copy a's tags, paste them onto c; then replace d's tags with another copy.
    Select({"a.pdf"});
    window->organizePage().copyTags();
    EXPECT_TRUE(window->organizePage().fileListActions().pasteTags->isEnabled());
    Select({"c.mp3"});
    window->organizePage().pasteTags();
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "alpha;gamma;New York;Tax");
    EXPECT_TRUE(window->organizePage().tagClipboard().isEmpty());
    EXPECT_FALSE(window->organizePage().fileListActions().pasteTags->isEnabled());
    Select({"a.pdf"});
    window->organizePage().copyTags();
    Select({"d.jpg"});
    window->organizePage().replaceTagsWithClipboard();
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "alpha;New York;Tax");
    EXPECT_EQ(Indexed("d.jpg"), "alpha;New York;Tax");
}

// After a write the window shows what the files hold, not what it meant to write; a file that
// was not written is named with its reason; a tag that a file's list would split is refused.
// Every action of the menus below the menu bar, submenus included.
QList<QAction*> MenuBarActions(QMenuBar* bar) {
    QList<QAction*> found;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            found << action;
            if (action->menu()) walk(action->menu());
        }
    };
    for (QAction* top : bar->actions()) {
        if (top->menu()) walk(top->menu());
    }
    return found;
}

TEST_F(Organize, TheMenuBarTheToolbarAndTheFileListKeysReachTheCommands) {
    OrganizePage& page = window->organizePage();
    const auto& files = page.fileListActions();
    QStringList titles;
    for (QAction* top : window->menuBar()->actions()) titles << top->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Tags", "&View", "&Help"}));
    const QList<QAction*> reachable = MenuBarActions(window->menuBar());
    const auto& folders = page.folderActions();
    const auto& pool = page.poolActions();
    for (QAction* command : {files.addTags,        files.removeTags,
                             files.copyTags,       files.pasteTags,
                             files.replaceTags,    files.selectAll,
                             files.openDocument,   files.renameFile,
                             files.cutFiles,       files.pasteFiles,
                             files.showMetadata,   files.openLocation,
                             folders.addFolder,    folders.renameFolder,
                             folders.deleteFolder, pool.addCategory,
                             pool.addTag,          pool.deleteItem,
                             pool.assignShortcut,  pool.backupPool,
                             pool.restorePool,     page.tagListActions().renameEverywhere}) {
        EXPECT_TRUE(reachable.contains(command)) << command->text().toStdString();
    }
    for (QAction* command : {files.addTags, files.removeTags, files.copyTags, files.pasteTags, files.showMetadata})
        EXPECT_TRUE(window->toolBar()->actions().contains(command)) << command->text().toStdString();
    // The Find page's result commands too; the File menu shows those of the page in view.
    const auto& results = window->findPage().resultActions();
    for (QAction* command : {results.openDocument, results.showInOrganizer, results.openLocation})
        EXPECT_TRUE(reachable.contains(command)) << command->text().toStdString();
    window->pages()->setCurrentWidget(&window->findPage());
    EXPECT_TRUE(results.openDocument->isVisible());
    EXPECT_FALSE(files.openDocument->isVisible());
    EXPECT_FALSE(results.openDocument->isEnabled());  // no result yet
    window->findPage().searchField()->setText("gamma");
    QTest::keyClick(window->findPage().searchField(), Qt::Key_Return);
    window->findPage().resultView()->setCurrentIndex(window->findPage().resultView()->model()->index(0, 0));
    EXPECT_TRUE(results.showInOrganizer->isEnabled());
    results.showInOrganizer->trigger();
    EXPECT_EQ(window->pages()->currentIndex(), 0);
    EXPECT_TRUE(files.openDocument->isVisible());
    EXPECT_FALSE(results.openDocument->isVisible());

    // Entries that cannot act are off: nothing selected, nothing copied, nothing cut.
    Select({});
    for (QAction* off : {files.addTags, files.removeTags, files.copyTags, files.pasteTags, files.showMetadata,
                         files.cutFiles, files.pasteFiles})
        EXPECT_FALSE(off->isEnabled()) << off->text().toStdString();
    Select({"a.pdf"});
    EXPECT_TRUE(files.addTags->isEnabled());
    EXPECT_FALSE(files.pasteTags->isEnabled());
    page.setIndexCommandsEnabled(false);  // as while a rebuild runs
    EXPECT_FALSE(files.addTags->isEnabled());
    page.setIndexCommandsEnabled(true);
    EXPECT_TRUE(files.addTags->isEnabled());

    // Insert and Delete on the file list tag the selected files; with no tag chosen in the tag
    // list, Delete asks which to remove, offering the tags the files carry.
    page.fileList()->setFocus();
    prompter.texts = {"Paid"};
    QTest::keyClick(page.fileList(), Qt::Key_Insert);
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;Paid;Tax");
    prompter.texts = {"alpha"};
    prompter.answers = {true};
    QTest::keyClick(page.fileList(), Qt::Key_Delete);
    EXPECT_EQ(prompter.asked.back(), "Delete 1 tag from 1 selected file?");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "Paid;Tax");
    EXPECT_NE(std::find(prompter.completions.begin(), prompter.completions.end(), "alpha"), prompter.completions.end());

    // Copied from the menu, pasted from the toolbar's action onto another file.
    files.copyTags->trigger();
    EXPECT_TRUE(files.pasteTags->isEnabled());
    Select({"c.mp3"});
    files.pasteTags->trigger();
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "gamma;Paid;Tax");
    EXPECT_FALSE(files.pasteTags->isEnabled());  // the clipboard is used up

    // Cut files are greyed until they are pasted.
    Select({"d.jpg"});
    files.cutFiles->trigger();
    EXPECT_TRUE(files.pasteFiles->isEnabled());
    const QColor greyed = page.fileList()->palette().color(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < page.fileList()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = page.fileList()->topLevelItem(i);
        EXPECT_EQ(row->foreground(0).color() == greyed, row->text(0) == "d.jpg") << row->text(0).toStdString();
    }
    page.showCurrentFolder();  // listed again, still cut
    EXPECT_TRUE(page.fileList()->findItems("d.jpg", Qt::MatchExactly).front()->foreground(0).color() == greyed);
}

TEST_F(Organize, TheFileListSortsEachColumnShowsTitlesAndKeepsItsLayout) {
    test::MakeDocument(docs / "File 10.pdf", "x");
    test::MakeDocument(docs / "file 2.pdf", "x");
    WriteFile(docs / "file 2.pdf", test::ReadFile(docs / "file 2.pdf") + std::string(5000, ' '));  // the largest
    {
        Info info;
        ASSERT_TRUE(ReadMetadata(docs / "a.pdf", info, window->settings()).empty());
        info.Title = "Annual report";
        ASSERT_TRUE(WriteInfo(docs / "a.pdf", info, window->settings()).ok());
    }
    window->buildIndex(false);
    window->WaitForBuild();
    OrganizePage& page = window->organizePage();
    QTreeWidget* list = page.fileList();
    page.showFolder(QString::fromStdString(docs.path().string()));
    const auto column = [list](int c) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(c);
        return texts;
    };
    // Names in natural order, letter case ignored.
    EXPECT_EQ(column(OrganizePage::NameColumn),
              (QStringList{"a.pdf", "b.docx", "c.mp3", "d.jpg", "file 2.pdf", "File 10.pdf"}));
    EXPECT_EQ(list->topLevelItem(0)->text(OrganizePage::TitleColumn), "Annual report");
    EXPECT_FALSE(list->topLevelItem(0)->text(OrganizePage::ModifiedColumn).isEmpty());

    // A click on the size's title sorts by the sizes, not by their texts; a second click turns it.
    QHeaderView* header = list->header();
    const auto clickTitle = [header](int c) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    };
    clickTitle(OrganizePage::SizeColumn);
    const auto sizes = [&] {
        std::vector<std::uintmax_t> bytes;
        for (const QString& name : column(OrganizePage::NameColumn))
            bytes.push_back(fs::file_size(docs / name.toStdString()));
        return bytes;
    };
    const std::vector<std::uintmax_t> ascending = sizes();
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    EXPECT_EQ(column(OrganizePage::NameColumn).back(), "file 2.pdf");
    clickTitle(OrganizePage::SizeColumn);
    EXPECT_EQ(column(OrganizePage::NameColumn).front(), "file 2.pdf");
    page.showCurrentFolder();  // the order stays for the run
    EXPECT_EQ(column(OrganizePage::NameColumn).front(), "file 2.pdf");

    // Widths and panel sizes come back at the next start.
    list->setColumnWidth(OrganizePage::NameColumn, 123);
    window->close();
    window = std::make_unique<MainWindow>(config.path(), prompter);
    window->show();
    EXPECT_EQ(window->organizePage().fileList()->columnWidth(OrganizePage::NameColumn), 123);
}

TEST_F(Organize, AfterAWriteTheWindowShowsWhatTheFilesHoldAndNamesEachFailure) {
    const std::string tooLong = "a-tag-longer-than-thirty-bytes!";  // 31 bytes: no room in an MP3 comment
    // An ID3v2 tag of a version Folimo does not write leaves the MP3's ID3v1 comment the only place.
    test::WriteFile(docs / "c.mp3", std::string("ID3\x05\0\0\0\0\0\0", 10) + test::ReadFile(docs / "c.mp3"));
    const std::string pdfBefore = TagsOf(docs / "a.pdf");
    Select({"a.pdf", "c.mp3"});
    prompter.texts = {QString::fromStdString(tooLong)};
    window->organizePage().addTagsToSelection();
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "gamma");  // no part of the tag stored
    EXPECT_EQ(TagsOf(docs / "a.pdf"), tooLong + ";alpha;Tax");
    EXPECT_EQ(Indexed("c.mp3"), "gamma");
    ASSERT_EQ(prompter.warned.size(), 1);
    const QStringList lines = prompter.warned.back().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << prompter.warned.back().toStdString();
    EXPECT_EQ(lines[0], "An error occurred while updating tags. 1 file was not written:");
    EXPECT_TRUE(
        lines[1].startsWith(QString::fromStdString((docs / "c.mp3").string() + ": MP3 files hold 30 bytes of tags")))
        << lines[1].toStdString();
    // The tags the two files have in common now: none, as c.mp3 did not take the new one.
    EXPECT_EQ(Shown(window->organizePage().tagList()), QStringList{});
    EXPECT_EQ(window->statusText(), "2 documents selected");

    // A typed tag holding a character at which tag lists are split, and the same in the pool.
    Select({"a.pdf"});
    const std::string pdfNow = TagsOf(docs / "a.pdf");
    prompter.texts = {"Smith, John"};
    window->organizePage().addTagsToSelection();
    EXPECT_EQ(prompter.warned.back(), "'Smith, John' cannot be a tag: it holds ',', at which tag lists are split.");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), pdfNow);
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Finance"));
    prompter.texts = {"Tax;Receipt"};
    window->organizePage().addTagToPool();
    EXPECT_EQ(prompter.warned.back(), "'Tax;Receipt' cannot be a tag: it holds ';', at which tag lists are split.");
    EXPECT_EQ(PoolNode("Tax;Receipt"), nullptr);
    EXPECT_NE(pdfBefore, pdfNow);
}

// An encrypted PDF that needs a password: the window asks for it, and keeps it for the run only.
TEST_F(Organize, AFileThatNeedsAPasswordIsTaggedOnceItIsGiven) {
    const fs::path locked = docs / "locked.pdf";
    fs::copy_file(test::TestDataFolder() / "pdf" / "encrypted" / "user_password.pdf", locked);
    window->organizePage().showFolder(QString::fromStdString(docs.path().string()));
    const std::string before = test::ReadFile(locked);
    Select({"locked.pdf"});
    // Cancelled, and then a wrong password: the file stays as it is, and the message says why.
    for (const QStringList& typed : {QStringList{"Neu"}, QStringList{"Neu", "falsch"}}) {
        prompter.texts.assign(typed.begin(), typed.end());
        window->organizePage().addTagsToSelection();
        EXPECT_EQ(test::ReadFile(locked), before);
        ASSERT_FALSE(prompter.warned.isEmpty());
        EXPECT_TRUE(prompter.warned.back().contains("locked.pdf: the PDF is protected by a password"))
            << prompter.warned.back().toStdString();
    }
    prompter.texts = {"Neu", "geheim"};
    window->organizePage().addTagsToSelection();
    EXPECT_TRUE(prompter.prompts.back().startsWith("The password was wrong.")) << prompter.prompts.back().toStdString();
    EXPECT_EQ(Indexed("locked.pdf"), "2024;Bank;Neu");
    Settings opened;
    opened.passwords().Add(locked, "geheim");
    Info info;
    ReadMetadata(locked, info, opened);
    EXPECT_EQ(info.Title, "Kontoauszug");
    EXPECT_NE(info.Keywords.find("Neu"), std::string::npos) << info.Keywords;
    EXPECT_TRUE(test::ReadFile(locked).starts_with(before));

    // The metadata dialog of another such file shows its values once its password is given.
    fs::copy_file(test::TestDataFolder() / "pdf" / "encrypted" / "user_password.pdf", docs / "second.pdf");
    window->organizePage().showFolder(QString::fromStdString(docs.path().string()));
    Select({"second.pdf"});
    QString shownTitle;
    window->organizePage().onMetadataDialog = [&shownTitle](MetadataDialog& dialog) {
        QTableWidget* grid = dialog.grid();
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (grid->item(r, 0)->text() == "Title") shownTitle = grid->item(r, 1)->text();
        }
        dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
    };
    prompter.texts.clear();  // cancelled: no dialog
    window->organizePage().showMetadataDialog();
    EXPECT_TRUE(shownTitle.isEmpty());
    prompter.texts = {"falsch", "geheim"};
    window->organizePage().showMetadataDialog();
    EXPECT_EQ(shownTitle, "Kontoauszug");
    EXPECT_TRUE(prompter.prompts.back().startsWith("The password was wrong.")) << prompter.prompts.back().toStdString();

    // The password is never saved.
    window->settings().save();
    EXPECT_EQ(test::ReadFile(config / "config.ini").find("geheim"), std::string::npos);
}

TEST_F(Organize, PoolTagsOntoFiles) {
    Select({"c.mp3"});
    window->organizePage().dropPoolTagOnFiles(PoolNode("Invoice"));
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "gamma;Invoice");
    window->organizePage().dropPoolTagOnFiles(PoolNode("Private"));  // a category's name is applied as a tag
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "gamma;Invoice;Private");
    window->organizePage().dropPoolTagOnFiles(PoolNode("Invoice"));
    EXPECT_EQ(prompter.told.back(), "The file is already tagged with this tag.");

    window->organizePage().poolTree()->setCurrentItem(PoolNode("Car"));
    window->organizePage().applyPoolTag();
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "Car;gamma;Invoice;Private");
    EXPECT_EQ(window->tables().CategoryOfTag("Car"), "Private");  // the category comes from the pool
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Finance"));
    window->organizePage().applyPoolTag();  // a category is no tag to double-click
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "Car;gamma;Invoice;Private");
}

TEST_F(Organize, ThePoolCommands) {
    prompter.texts = {"Work"};
    window->organizePage().addCategoryToPool();
    ASSERT_TRUE(PoolNode("Work"));
    EXPECT_EQ(test::ReadFile(config / "keywords.dat"), "Finance\r\n\tInvoice\r\n\tTax\r\nPrivate\r\n\tCar\r\nWork\r\n");
    prompter.texts = {"Tax"};
    window->organizePage().addCategoryToPool();
    EXPECT_EQ(prompter.told.back(), "Category already exists.");

    window->organizePage().poolTree()->setCurrentItem(PoolNode("Work"));
    EXPECT_TRUE(window->organizePage().poolActions().addTag->isEnabled());
    prompter.texts = {"Meeting"};
    window->organizePage().addTagToPool();
    EXPECT_EQ(prompter.prompts.back(), "New tag in the category 'Work':");
    ASSERT_TRUE(PoolNode("Meeting"));
    EXPECT_EQ(PoolNode("Meeting")->parent()->text(0), "Work");
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Work"));
    prompter.texts = {"Car"};
    window->organizePage().addTagToPool();
    EXPECT_EQ(prompter.told.back(), "This tag already exists.");

    // A tag of the tag list dragged into the pool, onto a category.
    Select({"a.pdf"});
    window->organizePage().tagList()->setCurrentItem(
        window->organizePage().tagList()->findItems("alpha", Qt::MatchExactly).front());
    window->organizePage().dropTagListEntryOnPool(PoolNode("Private"));
    ASSERT_TRUE(PoolNode("alpha"));
    EXPECT_EQ(PoolNode("alpha")->parent()->text(0), "Private");

    // Delete asks first; No keeps the item.
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Work"));
    prompter.answers = {false};
    window->organizePage().deleteItemFromPool();
    EXPECT_TRUE(PoolNode("Work"));
    prompter.answers = {true};
    window->organizePage().deleteItemFromPool();
    EXPECT_FALSE(PoolNode("Work"));
    EXPECT_FALSE(PoolNode("Meeting"));
    EXPECT_EQ(test::ReadFile(config / "keywords.dat").find("Work"), std::string::npos);

    // Backup to a chosen file, then restore it over a changed pool.
    const QString backup = QString::fromStdString((config / "pool backup.dat").string());
    prompter.files = {backup};
    window->organizePage().backupPool();
    EXPECT_EQ(window->settings().read(keys::BackupPath), config.path().string());
    prompter.texts = {"Temporary"};
    window->organizePage().addCategoryToPool();
    prompter.files = {backup};
    window->organizePage().restorePool();
    EXPECT_FALSE(PoolNode("Temporary"));
    EXPECT_TRUE(PoolNode("alpha"));
    // A malformed backup is told and leaves the pool whole.
    const std::string poolBefore = window->pool().serialize();
    test::WriteFile(config / "bad backup.dat", "Kept\n\t\t\tToo deep\n");
    prompter.files = {QString::fromStdString((config / "bad backup.dat").string())};
    const auto told = prompter.told.size();
    window->organizePage().restorePool();
    EXPECT_EQ(prompter.told.size(), told + 1);
    EXPECT_EQ(window->pool().serialize(), poolBefore);

    // Renaming a node in place reaches the pool (and GroupOfTag).
    PoolNode("Car")->setText(0, "Bike");
    EXPECT_EQ(window->pool().GroupOfTag("Bike"), "Private");

    // A pool node dragged onto another category moves there.
    window->organizePage().movePoolNode(PoolNode("Bike"), PoolNode("Finance"));
    EXPECT_EQ(PoolNode("Bike")->parent()->text(0), "Finance");
    EXPECT_EQ(window->pool().GroupOfTag("Bike"), "Finance");

    // Without the confirmation setting, delete asks nothing.
    window->settings().write(keys::ConfirmDeleteTag, false);
    const int asked = prompter.questions;
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Bike"));
    window->organizePage().deleteItemFromPool();
    EXPECT_FALSE(PoolNode("Bike"));
    EXPECT_EQ(prompter.questions, asked);
}

// A write over more than a few files shows its progress; Cancel stops it between two files: the
// files written stay written, the rest are left as they were, and the user is told how many.
TEST_F(Organize, CancelLeavesTheRestUntouchedAndSaysHowMany) {
    for (const char* name : {"e.pdf", "f.pdf", "g.pdf", "h.pdf"}) test::MakeDocument(docs / name, "delta");
    window->organizePage().showFolder(QString::fromStdString(docs.path().string()));
    const std::vector<std::string> names = {"a.pdf", "b.docx", "c.mp3", "d.jpg", "e.pdf", "f.pdf", "g.pdf", "h.pdf"};
    std::map<std::string, std::string> before;
    for (const std::string& name : names) before[name] = test::ReadFile(docs / name);
    // Cancel pressed while the dialog names the fourth file.
    int steps = 0;
    window->organizePage().onWriteProgress = [&](QProgressDialog& dialog, std::size_t) {
        if (++steps == 4) dialog.cancel();
    };
    window->organizePage().fileList()->selectAll();
    prompter.texts = {"Done"};
    window->organizePage().addTagsToSelection();
    ASSERT_GE(steps, 4);
    int written = 0;
    for (const std::string& name : names) {
        if (TagsOf(docs / name).find("Done") != std::string::npos) {
            ++written;
            EXPECT_NE(Indexed(name.c_str()).find("Done"), std::string::npos) << name;
        } else {
            EXPECT_EQ(test::ReadFile(docs / name), before[name]) << name;
        }
    }
    EXPECT_EQ(written, 3);
    ASSERT_FALSE(prompter.told.isEmpty());
    EXPECT_EQ(prompter.told.back(), "The command was cancelled; 5 files left untouched.");

    // A few files: no dialog, nothing to cancel.
    steps = 0;
    Select({"e.pdf", "f.pdf"});
    prompter.texts = {"Small"};
    window->organizePage().addTagsToSelection();
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(TagsOf(docs / "f.pdf"), "delta;Small");
}

// Ctrl+Z puts back what a tagging command or the metadata dialog changed, Ctrl+Shift+Z (the
// platform's Redo) does it again; the Edit menu names the command.
TEST_F(Organize, UndoAndRedoPutTheFilesBack) {
    QAction* undo = window->undoAction();
    QAction* redo = window->redoAction();
    EXPECT_FALSE(undo->isEnabled());
    Select({"a.pdf", "b.docx"});
    prompter.texts = {"Urgent"};
    window->organizePage().addTagsToSelection();
    ASSERT_EQ(TagsOf(docs / "a.pdf"), "alpha;Tax;Urgent");
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "&Undo Add tags");

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->organizePage().fileList()->setFocus();
    QTest::keySequence(window.get(), QKeySequence::Undo);
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "Tax;alpha");
    EXPECT_EQ(TagsOf(docs / "b.docx"), "tax;beta");
    EXPECT_EQ(Indexed("b.docx"), "beta;tax");
    EXPECT_EQ(Shown(window->organizePage().tagList()).join(";").toLower(), "tax");  // the list follows
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), "&Redo Add tags");
    QTest::keySequence(window.get(), QKeySequence::Redo);
    EXPECT_EQ(TagsOf(docs / "b.docx"), "beta;tax;Urgent");

    Select({"c.mp3"});
    window->organizePage().onMetadataDialog = [](MetadataDialog& dialog) {
        QTableWidget* grid = dialog.grid();
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (grid->item(r, 0)->text() == "Artist") grid->item(r, 1)->setText("Someone");
        }
        dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    };
    window->organizePage().showMetadataDialog();
    EXPECT_EQ(undo->text(), "&Undo Edit metadata");
    undo->trigger();
    Info info;
    ReadMetadata(docs / "c.mp3", info, Settings());
    EXPECT_EQ(info.Artist, "");
    EXPECT_TRUE(prompter.warned.isEmpty()) << prompter.warned.join("\n").toStdString();

    // A journal that cannot be written costs the undo, not the write.
    test::WriteFile(config / "undo.json", "not a journal");
    Select({"d.jpg"});
    prompter.texts = {"Kept"};
    window->organizePage().addTagsToSelection();
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Kept;Tax");
    ASSERT_EQ(prompter.warned.size(), 1);
    EXPECT_TRUE(prompter.warned[0].startsWith("The files were written, but the command cannot be undone: "))
        << prompter.warned[0].toStdString();
}

// A pool tag's shortcut puts it on the selected files when not all of them carry it, and takes
// it off when all do; it is shown beside the tag and follows the tag when it is renamed.
TEST_F(Organize, AShortcutTogglesItsTagOnTheSelection) {
    OrganizePage& page = window->organizePage();
    page.poolTree()->setCurrentItem(PoolNode("Invoice"));
    ASSERT_TRUE(page.poolActions().assignShortcut->isEnabled());
    page.shortcutChoices()[3]->trigger();  // Ctrl+3
    page.poolTree()->setCurrentItem(PoolNode("Car"));
    page.shortcutChoices()[3]->trigger();  // moves from Invoice to Car
    EXPECT_EQ(PoolNode("Car")->text(1), QKeySequence("Ctrl+3").toString(QKeySequence::NativeText));
    EXPECT_EQ(PoolNode("Invoice")->text(1), "");
    EXPECT_EQ(window->settings().read(keys::TagShortcuts[2]), "Car");

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    page.fileList()->setFocus();
    const auto press = [&] { QTest::keyClick(page.fileList(), Qt::Key_3, Qt::ControlModifier); };
    Select({"a.pdf", "c.mp3"});
    press();
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;Car;Tax");
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "Car;gamma");
    Select({"a.pdf", "d.jpg"});  // only a.pdf carries it: put on d.jpg
    press();
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Car;Tax");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;Car;Tax");
    press();  // both carry it now: taken off both
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "alpha;Tax");
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Tax");
    EXPECT_EQ(Indexed("d.jpg"), "Tax");

    prompter.answers = {false};           // c.mp3 keeps the old text
    PoolNode("Car")->setText(0, "Auto");  // renamed in place: the key goes along
    QCoreApplication::processEvents();
    EXPECT_EQ(PoolNode("Auto")->text(1), QKeySequence("Ctrl+3").toString(QKeySequence::NativeText));
    Select({"c.mp3"});
    press();
    EXPECT_EQ(TagsOf(docs / "c.mp3"), "Auto;Car;gamma");

    // A key whose tag left the pool does nothing.
    page.poolTree()->setCurrentItem(PoolNode("Auto"));
    prompter.answers = {true};
    page.deleteItemFromPool();
    const std::string mp3 = test::ReadFile(docs / "c.mp3");
    Select({"c.mp3"});
    press();
    EXPECT_EQ(test::ReadFile(docs / "c.mp3"), mp3);
}

// A pool tag renamed in place offers to rename it in the documents that carry it; the common
// tag list renames one of its tags everywhere.
TEST_F(Organize, RenamingATagEverywhere) {
    prompter.answers = {true};
    PoolNode("Tax")->setText(0, "Taxes");
    QCoreApplication::processEvents();
    ASSERT_FALSE(prompter.asked.isEmpty());
    EXPECT_EQ(prompter.asked.back(),
              "'Tax' is now 'Taxes' in the pool. Also rename it in the 3 documents that "
              "carry it?");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "Taxes;alpha");
    EXPECT_EQ(TagsOf(docs / "b.docx"), "Taxes;beta");
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Taxes");
    EXPECT_EQ(window->tables().DocsWithTag("tax").join(), "");
    EXPECT_EQ(prompter.told.back(), "The tag was renamed in 3 documents.");
    // No: only the pool changes. A tag no document carries asks nothing.
    prompter.answers = {false};
    PoolNode("Taxes")->setText(0, "Duties");
    QCoreApplication::processEvents();
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Taxes");
    const int questions = prompter.questions;
    PoolNode("Invoice")->setText(0, "Bill");
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter.questions, questions);

    // From the common tag list, with a name that would split refused.
    Select({"a.pdf", "b.docx"});
    QListWidget* tags = window->organizePage().tagList();
    tags->findItems("Taxes", Qt::MatchExactly).front()->setSelected(true);
    ASSERT_TRUE(window->organizePage().tagListActions().renameEverywhere->isEnabled());
    prompter.texts = {"Tax, 2024"};
    window->organizePage().renameSelectedTagEverywhere();
    EXPECT_EQ(prompter.warned.back(), "'Tax, 2024' cannot be a tag: it holds ',', at which tag lists are split.");
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "Taxes;alpha");
    tags->findItems("Taxes", Qt::MatchExactly).front()->setSelected(true);
    prompter.texts = {"Levies"};
    window->organizePage().renameSelectedTagEverywhere();
    EXPECT_EQ(TagsOf(docs / "a.pdf"), "Levies;alpha");
    EXPECT_EQ(TagsOf(docs / "d.jpg"), "Levies");
    EXPECT_EQ(window->undoAction()->text(), "&Undo Rename tag");
}

TEST_F(Organize, FileAndFolderCommands) {
    QStringList opened;
    window->openPath = [&](const QString& path) {
        opened << path;
        return true;
    };
    Select({"a.pdf"});
    window->organizePage().openSelectedDocument();
    EXPECT_EQ(opened.back().toStdString(), (docs / "a.pdf").string());

    prompter.texts = {"b.docx"};
    prompter.answers = {true};  // to the question about the new extension
    window->organizePage().renameSelectedFile();
    EXPECT_EQ(prompter.told.back(), "File could not be renamed.");
    EXPECT_EQ(TagsOf(docs / "b.docx"), "tax;beta");
    Select({"a.pdf"});
    prompter.texts = {"renamed.pdf"};
    window->organizePage().renameSelectedFile();
    EXPECT_TRUE(fs::exists(docs / "renamed.pdf"));
    EXPECT_EQ(Indexed("renamed.pdf"), "alpha;Tax");

    // Cut two files, select a subfolder, paste.
    prompter.texts = {"sub/deeper"};
    window->organizePage().addFolder();
    ASSERT_TRUE(fs::is_directory(docs / "sub" / "deeper"));
    Select({"renamed.pdf", "c.mp3"});
    window->organizePage().cutSelectedFiles();
    EXPECT_TRUE(window->organizePage().folderActions().pasteFiles->isEnabled());
    QTreeView* tree = window->organizePage().folderTree();
    // Persistent: the tree sorts its rows as the folders load, which invalidates plain indexes.
    const QPersistentModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(root) == 1; }, 3000));
    tree->setCurrentIndex(tree->model()->index(0, 0, root));
    window->organizePage().pasteFiles();
    EXPECT_TRUE(fs::exists(docs / "sub" / "renamed.pdf"));
    EXPECT_TRUE(fs::exists(docs / "sub" / "c.mp3"));
    EXPECT_FALSE(fs::exists(docs / "c.mp3"));
    EXPECT_EQ(window->tables().DocsWithTag("gamma").join(), (docs / "sub" / "c.mp3").string());
    EXPECT_FALSE(window->organizePage().fileListActions().pasteFiles->isEnabled());
    EXPECT_EQ(window->organizePage().fileList()->topLevelItemCount(), 2);  // the subfolder is listed now

    // Files dropped onto a folder leave the list.
    Select({"c.mp3"});
    window->organizePage().dropFilesOnFolder(QString::fromStdString((docs / "sub" / "deeper").string()));
    EXPECT_TRUE(fs::exists(docs / "sub" / "deeper" / "c.mp3"));
    EXPECT_EQ(window->organizePage().fileList()->topLevelItemCount(), 1);

    // Folders: a full one is not deleted; a rename asks, then rebuilds the index.
    window->organizePage().deleteFolder();
    EXPECT_EQ(prompter.told.back(), "Directory does not seem to be empty.");
    // Problems are told in the chosen language: a folder that cannot be made below a file.
    WriteFile(docs / "sub" / "plain", "");
    window->ChangeLanguage(0);
    prompter.texts = {"plain/inner"};
    window->organizePage().addFolder();
    EXPECT_TRUE(prompter.told.back().startsWith("Der Ordner konnte nicht erstellt werden ("))
        << prompter.told.back().toStdString();
    window->ChangeLanguage(1);
    prompter.answers = {true};
    prompter.texts = {"papers"};
    window->organizePage().renameFolder();
    window->WaitForBuild();
    EXPECT_TRUE(fs::exists(docs / "papers" / "renamed.pdf"));
    EXPECT_EQ(window->tables().DocsWithTag("alpha").join(), (docs / "papers" / "renamed.pdf").string());
}

TEST_F(Organize, TheMetadataDialog) {
    const auto edit = [&](const char* label, const char* value) {
        window->organizePage().onMetadataDialog = [label, value](MetadataDialog& dialog) {
            QTableWidget* grid = dialog.grid();
            int rowsHeight = 2 * grid->frameWidth();
            for (int r = 0; r < grid->rowCount(); ++r) {
                rowsHeight += grid->rowHeight(r);
                if (grid->item(r, 0)->text() == label) grid->item(r, 1)->setText(value);
            }
            // The grid fits its rows, also after a document with more rows: no blank space below.
            EXPECT_LT(grid->height() - rowsHeight, grid->rowHeight(0)) << label;
            dialog.buttons()->button(QDialogButtonBox::Ok)->click();
        };
    };
    Select({"a.pdf"});
    edit("Subject", "New subject");
    window->organizePage().showMetadataDialog();
    Info info;
    ReadMetadata(docs / "a.pdf", info, Settings());
    EXPECT_EQ(info.Subject, "New subject");
    EXPECT_EQ(window->organizePage().metadataDialog().grid()->rowCount(), 8);

    Select({"c.mp3"});
    edit("Artist", "Someone");
    window->organizePage().showMetadataDialog();
    ReadMetadata(docs / "c.mp3", info, Settings());
    EXPECT_EQ(info.Artist, "Someone");
    EXPECT_EQ(window->organizePage().metadataDialog().grid()->rowCount(), 5);

    Select({"b.docx"});
    edit("Tags", "");
    window->organizePage().showMetadataDialog();
    EXPECT_EQ(TagsOf(docs / "b.docx"), "");
    EXPECT_EQ(Indexed("b.docx"), "");

    // A picture: title, description, author and tags edited; the date it was taken only shown.
    Select({"d.jpg"});
    edit("Title", "Harbour");
    window->organizePage().showMetadataDialog();
    ReadMetadata(docs / "d.jpg", info, Settings());
    EXPECT_EQ(info.Title, "Harbour");
    QTableWidget* grid = window->organizePage().metadataDialog().grid();
    ASSERT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(grid->item(4, 0)->text(), "Date of creation");
    EXPECT_FALSE(grid->item(4, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
}

TEST_F(Organize, OnlyOkInTheMetadataDialogWrites) {
    Select({"a.pdf"});
    const std::string original = test::ReadFile(docs / "a.pdf");
    const struct {
        const char* how;
        std::function<void(MetadataDialog&)> end;
        bool writes;
    } cases[] = {
        {"Escape", [](MetadataDialog& dialog) { QTest::keyClick(dialog.grid(), Qt::Key_Escape); }, false},
        {"Cancel", [](MetadataDialog& dialog) { dialog.buttons()->button(QDialogButtonBox::Cancel)->click(); }, false},
        {"closing the window", [](MetadataDialog& dialog) { dialog.close(); }, false},
        {"OK", [](MetadataDialog& dialog) { dialog.buttons()->button(QDialogButtonBox::Ok)->click(); }, true},
    };
    for (const auto& c : cases) {
        QString title;
        window->organizePage().onMetadataDialog = [&](MetadataDialog& dialog) {
            title = dialog.windowTitle();
            QTableWidget* grid = dialog.grid();
            for (int r = 0; r < grid->rowCount(); ++r) {
                if (grid->item(r, 0)->text() == "Subject") grid->item(r, 1)->setText("Changed");
            }
            c.end(dialog);
            if (dialog.isVisible()) {
                ADD_FAILURE() << c.how << " left the dialog open";
                dialog.reject();
            }
        };
        window->organizePage().showMetadataDialog();
        EXPECT_EQ(title, "Metadata of a.pdf") << c.how;
        if (c.writes) {
            Info info;
            ReadMetadata(docs / "a.pdf", info, Settings());
            EXPECT_EQ(info.Subject, "Changed") << c.how;
        } else {
            EXPECT_EQ(test::ReadFile(docs / "a.pdf"), original) << c.how;
        }
    }
}

TEST_F(Organize, RenamingSelectsTheNameAndAsksBeforeTheExtensionChanges) {
    const std::string bytes = test::ReadFile(docs / "a.pdf");
    const struct {
        const char* typed;
        std::optional<bool> answer;  // to the question about the extension; none when not asked
        const char* selected;        // the part of the old name selected for typing over
        const char* after;           // the file's name afterwards
    } steps[] = {
        {"b.pdf", std::nullopt, "a", "b.pdf"},
        {"b.txt", false, "b", "b.pdf"},
        {"b", false, "b", "b.pdf"},
        {"b.txt", true, "b", "b.txt"},
    };
    std::string current = "a.pdf";
    for (const auto& step : steps) {
        Select({current.c_str()});
        prompter.texts = {step.typed};
        prompter.answers.clear();
        if (step.answer) prompter.answers = {*step.answer};
        const int questions = prompter.questions;
        window->organizePage().renameSelectedFile();
        EXPECT_EQ(prompter.selected.back().toStdString(), step.selected) << step.typed;
        EXPECT_EQ(prompter.questions - questions, step.answer ? 1 : 0) << step.typed;
        if (step.answer) {
            // The question names the extension the file has and, unless dropped, the new one.
            const QString question = prompter.asked.back();
            EXPECT_TRUE(question.contains(".pdf")) << question.toStdString();
            EXPECT_EQ(question.contains(".txt"), QString(step.typed).endsWith(".txt")) << question.toStdString();
        }
        ASSERT_TRUE(fs::exists(docs / step.after)) << step.typed;
        EXPECT_EQ(test::ReadFile(docs / step.after), bytes) << step.typed;
        if (current != step.after) {
            EXPECT_FALSE(fs::exists(docs / current)) << step.typed;
        }
        current = step.after;
    }
}

TEST_F(Organize, TheFindPage) {
    fs::create_directories(docs / "Taxes 2024");
    test::MakeDocument(docs / "Taxes 2024" / "e.mp3", "other");
    window->buildIndex(false);
    window->WaitForBuild();
    window->pages()->setCurrentIndex(1);
    EXPECT_EQ(window->findPage().categoryBox()->currentIndex(), -1);  // no category chosen yet
    QLineEdit* field = window->findPage().searchField();
    field->setFocus();
    QTest::keyClicks(field, "Tax");
    EXPECT_EQ(field->text(), "Tax");  // the tag Tax equals the typed text: nothing to complete
    QTest::keyClick(field, Qt::Key_Return);
    QAbstractItemModel* grid = window->findPage().resultView()->model();
    const auto cell = [&](int row, int column) { return grid->index(row, column).data().toString(); };
    QStringList names;
    for (int r = 0; r < grid->rowCount(); ++r) names << cell(r, 0);
    names.sort();
    // Three by the tag in any spelling ('tax' too), one by its folder.
    EXPECT_EQ(names, (QStringList{"a.pdf", "b.docx", "d.jpg", "e.mp3"}));
    EXPECT_TRUE(window->statusText().startsWith("4 documents found in ")) << window->statusText().toStdString();
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (cell(r, 0) == name) return r;
        }
        return -1;
    };
    EXPECT_EQ(cell(rowOf("a.pdf"), 2), "Finance");
    EXPECT_EQ(cell(rowOf("a.pdf"), 3), "alpha;Tax");
    // Dates as the user's language writes them; they sort by the stored text.
    EXPECT_EQ(cell(rowOf("a.pdf"), 4), QLocale().toString(QDate(2021, 3, 4), QLocale::ShortFormat));
    EXPECT_EQ(grid->index(rowOf("a.pdf"), 4).data(ResultTableModel::SortRole).toString(), "2021-03-04");
    // The rows come in the order the header marks, letter case ignored, and keep the order the
    // user chose for the next search.
    const auto column = [&](int c) {
        QStringList values;
        for (int r = 0; r < grid->rowCount(); ++r) values << cell(r, c);
        return values;
    };
    QHeaderView* header = window->findPage().resultView()->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(column(0), (QStringList{"a.pdf", "b.docx", "d.jpg", "e.mp3"}));
    header->setSortIndicator(0, Qt::DescendingOrder);
    window->findPage().searchTyped();
    EXPECT_EQ(column(0), (QStringList{"e.mp3", "d.jpg", "b.docx", "a.pdf"}));
    header->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_TRUE(window->statusText().endsWith(" ms.")) << window->statusText().toStdString();

    // Category: the documents of the pool category's tags as indexed; the typed text goes, as
    // the results are no longer its.
    window->findPage().chooseCategory(window->findPage().categoryBox()->findText("Finance"));
    EXPECT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(field->text(), "");
    // And back: a typed search leaves no category shown as chosen.
    field->setText("Tax");
    window->findPage().searchTyped();
    EXPECT_EQ(window->findPage().categoryBox()->currentIndex(), -1);

    // Completion: "ga" becomes "gamma" with "mma" selected; Backspace takes the suggestion away
    // and completes nothing more.
    field->clear();
    QTest::keyClicks(field, "ga");
    EXPECT_EQ(field->text(), "gamma");
    EXPECT_EQ(field->selectedText(), "mma");
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "ga");

    // Row actions.
    QStringList opened;
    window->openPath = [&](const QString& path) {
        opened << path;
        return true;
    };
    field->setText("Taxes");
    window->findPage().searchTyped();
    ASSERT_EQ(grid->rowCount(), 1);
    window->findPage().resultView()->setCurrentIndex(grid->index(0, 0));
    window->findPage().openResultDocument();
    EXPECT_EQ(opened.back().toStdString(), (docs / "Taxes 2024" / "e.mp3").string());
    // A document the desktop cannot open: the user is told why.
    window->openPath = [](const QString&) { return false; };
    window->findPage().openResultDocument();
    ASSERT_FALSE(prompter.warned.isEmpty());
    EXPECT_TRUE(prompter.warned.back().contains("e.mp3 could not be opened: no application is set up"))
        << prompter.warned.back().toStdString();
    window->openPath = [&](const QString& path) {
        opened << path;
        return true;
    };
    window->findPage().showResultInOrganizer();
    EXPECT_EQ(window->pages()->currentIndex(), 0);
    QTreeWidget* list = window->organizePage().fileList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "e.mp3");
    // ... with the file selected.
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(0), "e.mp3");
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
}

TEST_F(Organize, TheFilterDialog) {
    QAbstractItemModel* grid = window->findPage().resultView()->model();
    const auto rows = [&] {
        QStringList names;
        for (int r = 0; r < grid->rowCount(); ++r) names << grid->index(r, 0).data().toString();
        names.sort();
        return names.join(",");
    };
    const auto run = [&](std::function<void(FilterDialog&)> setUp) {
        window->findPage().onFilterDialog = [setUp](FilterDialog& dialog) {
            setUp(dialog);
            dialog.accept();  // OK
        };
        window->findPage().openFilterDialog();
    };
    // AND: a tag typed and added with Enter. Typing completes from the index's tags.
    run([](FilterDialog& d) {
        QTest::qWait(100);   // the dialog's own activation first
        d.activateWindow();  // completion follows the typing of a field that has the focus
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        d.tagEdit->setFocus();
        QTest::keyClicks(d.tagEdit, "alp");
        EXPECT_EQ(d.tagEdit->text(), "alpha");
        EXPECT_EQ(d.tagEdit->selectedText(), "ha");
        d.tagEdit->clear();
        QTest::keyClicks(d.tagEdit, "Tax");
        QTest::keyClick(d.tagEdit, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());        // Enter adds the tag, it does not close the dialog
        EXPECT_EQ(d.tagEdit->text(), "");  // and empties the field for the next one
    });
    EXPECT_EQ(rows(), "a.pdf,b.docx,d.jpg");  // the tag in any spelling
    // Cancel, and Escape: no filter, and the dialog holds what it held when it opened.
    for (const bool escape : {false, true}) {
        window->findPage().onFilterDialog = [escape](FilterDialog& d) {
            d.tagEdit->setText("gamma");
            d.addTypedTags();
            d.orButton->setChecked(true);
            d.dateEdits[2]->setDate(QDate(2020, 5, 1));
            d.typeBoxes[0]->setChecked(false);
            if (escape) {
                QTest::keyClick(&d, Qt::Key_Escape);
                return;
            }
            for (QPushButton* button : d.findChildren<QPushButton*>()) {
                if (button->text() == "Cancel") button->click();
            }
        };
        window->findPage().openFilterDialog();
        EXPECT_EQ(rows(), "a.pdf,b.docx,d.jpg");
        const FilterOptions kept = window->findPage().filterDialog()->options();
        EXPECT_EQ(kept.chosenTags, std::vector<std::string>{"Tax"});
        EXPECT_TRUE(kept.andLogic);
        EXPECT_FALSE(kept.modFrom);
        EXPECT_EQ(kept.docTypes.size(), 17u);
    }
    // Reopened: the tag is still there; JPG unticked narrows the result.
    run([](FilterDialog& d) {
        EXPECT_EQ(d.tagList->count(), 1);
        d.typeBoxes[8]->setChecked(false);  // CB8 is "JPG"
    });
    EXPECT_EQ(rows(), "a.pdf,b.docx");
    // OR with a category and another tag: the unticked type still keeps pictures out.
    run([](FilterDialog& d) {
        d.orButton->setChecked(true);
        d.tagList->clear();
        d.tagEdit->setText("gamma");
        d.addTypedTags();
        d.tickGroup("Finance", true);
    });
    EXPECT_EQ(rows(), "a.pdf,c.mp3");
    // Reset: no tags, every type ticked, AND, no dates; the category ticks are gone at reopening.
    run([](FilterDialog& d) {
        EXPECT_TRUE(d.options().chosenGroups.empty());
        d.reset();
        EXPECT_EQ(d.tagList->count(), 0);
        EXPECT_EQ(d.options().docTypes.size(), 17u);
        EXPECT_TRUE(d.andButton->isChecked());
        // The dates are empty; a step from empty goes to today, Delete empties the field again,
        // and the calendar of an empty field opens at today, not at its lowest date.
        EXPECT_EQ(d.dateEdits[0]->text().trimmed(), "");
        EXPECT_FALSE(d.options().createFrom);
        d.dateEdits[1]->stepBy(1);
        EXPECT_EQ(d.dateEdits[1]->date(), QDate::currentDate());
        QTest::keyClick(d.dateEdits[1], Qt::Key_Delete);
        EXPECT_FALSE(d.options().createTo);
        QDateEdit* field = d.dateEdits[1];
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));  // its arrow
        QCalendarWidget* calendar = d.dateEdits[1]->calendarWidget();
        EXPECT_TRUE(calendar->isVisible());
        EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());
        EXPECT_EQ(calendar->monthShown(), QDate::currentDate().month());
        calendar->window()->hide();
        // No category looks chosen before one is ticked.
        EXPECT_EQ(d.findChild<QComboBox*>()->currentIndex(), -1);
        d.dateEdits[0]->setDate(QDate(2021, 1, 1));
    });
    EXPECT_EQ(rows(), "a.pdf");  // the only document created since
    EXPECT_TRUE(window->statusText().startsWith("1 document found in "));
    // Without these tags: added with Enter, in any spelling, alone under AND; Reset empties it.
    run([](FilterDialog& d) {
        d.dateEdits[0]->setDate(d.dateEdits[0]->minimumDate());
        d.excludedTagEdit->setText("TAX");
        QTest::keyClick(d.excludedTagEdit, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_EQ(rows(), "c.mp3");  // a.pdf, d.jpg ('Tax') and b.docx ('tax') left out
    run([](FilterDialog& d) {
        d.reset();
        EXPECT_TRUE(d.options().excludedTags.empty());
    });
}

// The Organize page with a selection and the pool, and the metadata dialog, as PNG files under
// the build folder, for a look.
TEST_F(Organize, RendersTheSelectionThePoolAndTheDialog) {
    const fs::path out = fs::path(FOLIMO_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    Select({"a.pdf", "b.docx"});
    window->organizePage().poolTree()->expandAll();
    window->organizePage().poolTree()->setCurrentItem(PoolNode("Tax"));
    EXPECT_TRUE(window->grab().save(QString::fromStdString((out / "organize-selection.png").string())));
    Select({"a.pdf"});
    bool shown = false;
    window->organizePage().onMetadataDialog = [&](MetadataDialog& dialog) {
        shown = dialog.grab().save(QString::fromStdString((out / "metadata-dialog.png").string()));
        // Every row fits: no scroll bar needed.
        EXPECT_FALSE(dialog.grid()->verticalScrollBar()->isVisible());
        dialog.reject();
    };
    window->organizePage().showMetadataDialog();
    EXPECT_TRUE(shown);

    // The Find page with results, and the filter dialog, in English and German.
    for (int language : {1, 0}) {
        window->ChangeLanguage(language);
        const std::string code = language ? "en" : "de";
        window->pages()->setCurrentIndex(1);
        window->findPage().searchField()->setText("Tax");
        window->findPage().searchTyped();
        QCoreApplication::processEvents();  // the layout follows the new texts
        EXPECT_TRUE(window->grab().save(QString::fromStdString((out / ("find-" + code + ".png")).string())));
        bool filterShown = false;
        window->findPage().onFilterDialog = [&](FilterDialog& dialog) {
            filterShown = dialog.grab().save(QString::fromStdString((out / ("filter-" + code + ".png")).string()));
            dialog.reject();
        };
        window->findPage().openFilterDialog();
        EXPECT_TRUE(filterShown);
    }
    window->ChangeLanguage(1);
}

}  // namespace
}  // namespace folimo::ui
