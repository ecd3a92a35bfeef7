// The Organize page's commands: tagging the selected files, and the pool of tags.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "core/error.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {


// While it lives, the mouse shows that the program is busy.
struct BusyCursor {
    // Override cursors form a stack, so each one set needs one restore; the destructor does it on
    // every way out of the scope, an exception included.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Finds an action by the English text in its "source" property, so the lookup does not depend on
// the language shown. Menu 0 is the pool's, 2 the tag list's, 3 the results', 4 the file list's,
// and other numbers mean the folder menu. The text must match exactly, case included: menu 2 has
// "from clipboard" where menu 4 has "from Clipboard". No match gives null, which the callers here
// do not expect.
QAction* MainWindow::menuAction(int menu, const char* english) const {
    QMenu* m = menu == 0 ? poolMenu_ : menu == 2 ? tagListMenu_ : menu == 3 ? resultMenu_ : menu == 4 ? fileListMenu_ : folderMenu_;
    for (QAction* a : m->actions()) {
        if (a->property("source").toByteArray() == english) return a;
    }
    return nullptr;
}

void MainWindow::wireOrganizeCommands() {
    const auto on = [this](int menu, const char* english, void (MainWindow::*handler)(), bool enabled = true) {
        QAction* a = menuAction(menu, english);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, handler);
    };
    // This entry and the next start disabled and follow the file selection through
    // updateFileMenus().
    on(2, "Add tag(s) (separate with ';')", &MainWindow::addTagsToSelection, false);
    on(2, "Delete selected tag(s)", &MainWindow::deleteSelectedTags, false);
    on(2, "Copy tag(s) to clipboard", &MainWindow::copyTags);
    on(2, "Paste tag(s) from clipboard", &MainWindow::pasteTags);
    on(2, "Replace tag(s) with clipboard", &MainWindow::replaceTagsWithClipboard);
    on(4, "Copy tag(s) to clipboard", &MainWindow::copyTags);
    on(4, "Paste tag(s) from Clipboard", &MainWindow::pasteTags, false);  // until a copy
    on(4, "Replace tag(s) with clipboard", &MainWindow::replaceTagsWithClipboard);
    on(0, "Add category", &MainWindow::AddCategoryToPool);
    // This entry and the next wait for a current node in the pool tree; poolSelectionChanged()
    // switches them.
    on(0, "Add tag", &MainWindow::AddTagToPool, false);
    on(0, "Delete item", &MainWindow::DeleteItemFromPool, false);
    on(0, "Backup Pool of Tags", &MainWindow::backupPool);
    on(0, "Restore Pool of Tags", &MainWindow::restorePool);
    connect(poolTree_, &QTreeWidget::currentItemChanged, this, [this] { poolSelectionChanged(); });
    connect(poolTree_, &QTreeWidget::itemDoubleClicked, this, [this] { applyPoolTag(); });
    // itemChanged is emitted for changes made by code as well as by the user, so code that alters
    // a node while signals are on runs this handler too. An accepted rename is not saved here: it
    // stays in memory until the pool is next saved.
    connect(poolTree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // A node renamed in place: not checked against the others, not sorted.
        const PoolPath path = pathOf(item);
        const QString text = item->text(0);
        // The path is kept for the queued call instead of the item, because a path can still be
        // resolved after the tree has been filled again.
        if (!pool_.setText(path, S(text))) {
            // Shown again with its old text, after this signal: the item may not change under it.
            QMetaObject::invokeMethod(this, [this, path] { poolChanged(path, false); }, Qt::QueuedConnection);
            refusePoolText(text);
            return;
        }
        fillCategoryBox();
    });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { updateFileMenus(); });
}

void MainWindow::updateFileMenus() {
    const bool any = !fileList_->selectedItems().isEmpty();
    menuAction(2, "Add tag(s) (separate with ';')")->setEnabled(any);
    menuAction(2, "Delete selected tag(s)")->setEnabled(any);
}

// --- Tagging ---

TagList MainWindow::shownTags() const {
    TagList tags = TagList(CurrentSeparator());
    for (int i = 0; i < commonTagList_->count(); ++i) tags.add(S(commonTagList_->item(i)->text()));
    return tags;
}

// The commands call this before they write, so the expected result appears at once; reselect()
// later replaces it with what the files really hold. Painting is suspended so that the list is not
// redrawn for each row.
void MainWindow::showTagList(const TagList& tags) {
    commonTagList_->setUpdatesEnabled(false);
    commonTagList_->clear();
    for (const std::string& tag : tags.tags()) commonTagList_->addItem(Q(tag));
    commonTagList_->setUpdatesEnabled(true);
}

// Not a plain query: it may change the selection. The paths come in the order of the rows,
// whatever order they were clicked in, and an empty list gives an empty result.
std::vector<fs::path> MainWindow::selectedFiles() {
    std::vector<fs::path> files;
    // With nothing selected the first file of the list is the one changed.
    if (fileList_->selectedItems().isEmpty() && fileList_->topLevelItemCount() > 0) {
        // Without the block this selection would run the handlers of itemSelectionChanged in the
        // middle of a command.
        const QSignalBlocker block(fileList_);
        fileList_->topLevelItem(0)->setSelected(true);
    }
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        // The row carries the file's path as user data.
        if (row->isSelected()) files.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    }
    return files;
}

void MainWindow::reselect(const QStringList& names) {
    // The same files as before, by name: rows may have moved.
    const QSignalBlocker block(fileList_);
    // A name that is no longer listed selects nothing. As signals are blocked, the menus and the
    // common tags have to be brought up to date by hand after the loop.
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        row->setSelected(names.contains(row->text(0)));
        // The first match becomes current when no row is. NoUpdate keeps the selection as it is; a
        // plain setCurrentItem() would deselect the rows already restored.
        if (row->isSelected() && !fileList_->currentItem()) fileList_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    }
    updateFileMenus();
    showSelection();  // the common tags and the status of the selection, as the files hold them now
}

// The shared end of every tagging command: writes the change to the selected files, shows the
// folder again, restores the selection and reports failures. It does nothing while another write
// or a rebuild runs. The first guard matters because events are processed during the write, so a
// handler could come back in here.
void MainWindow::runTagWrite(const TagCommand& command) {
    if (writing_ || building()) return;
    const std::vector<fs::path> files = selectedFiles();
    if (files.empty()) return;
    QStringList names;
    // Names are noted before the folder is shown again, since items of the old list cannot be
    // relied on afterwards.
    for (const fs::path& f : files) names << Q(f.filename().string());
    writing_ = true;
    TagWriteResult result;
    {
        // Its scope ends before the folder is shown and a warning can open, so the message box
        // does not appear under a wait cursor.
        const BusyCursor busy;
        setStatus(tr("%1 files are being updated...").arg(files.size()));
        rebuildIndexButton_->setEnabled(false);
        // The progress callback ignores its counts and only lets pending events through, so the
        // window keeps repainting; clicks and keys wait until the write is over.
        result = ApplyTagChange(files, command.delTags, command.newTags, settings_, tables_,
                                 groupLookup(),
                                 [](std::size_t, std::size_t) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        rebuildIndexButton_->setEnabled(true);
    }
    writing_ = false;
    showFolder(Q(currentFolder().string()));
    reselect(names);
    // Files that failed do not stop the report of the others: two failures give three lines, the
    // count and then one reason for each.
    if (!result.failures.empty()) {
        QStringList lines{tr("An error occurred while updating tags. %1 file(s) were not written:").arg(result.failures.size())};
        for (const TagFailure& failure : result.failures) lines << Q(failure.reason);  // each names its file
        prompter_.warn(lines.join(QStringLiteral("\n")));
    }
}

// Returns true when the text was refused and the user has been told, so a caller only has to
// leave. For typed or copied text, which may hold several tags; a pool text, being one tag, is
// tested with SplittingCharacter() instead.
bool MainWindow::refuseSplittingTag(std::string_view typed) {
    const auto split = TagThatWouldSplit(typed);
    if (!split) return false;
    prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                       .arg(Q(split->tag), QString(QLatin1Char(split->character))));
    return true;
}

void MainWindow::addTagsToSelection() {
    // Needed although the menu entry is disabled then: with nothing selected, selectedFiles()
    // would take the first file.
    if (fileList_->selectedItems().isEmpty()) return;
    const auto typed = prompter_.askText(QStringLiteral("Folimo"), tr("Add a tag to selected files"), QString());
    // A cancelled question gives no value, so that is tested before the text is looked at. The
    // split test comes last because it shows a warning.
    if (!typed || typed->isEmpty() || refuseSplittingTag(S(*typed))) return;
    const auto command = folimo::AddTagsCommand(shownTags(), S(*typed));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

void MainWindow::deleteSelectedTags() {
    if (fileList_->selectedItems().isEmpty()) return;
    // The question is asked only when the setting wants it; without it the deletion goes ahead at
    // once.
    if (settings_.read(keys::ConfirmDeleteTag) &&
        !prompter_.confirm(tr("This will delete tag(s) from the file(s) selected. Continue?"))) {
        return;
    }
    // The command wants positions in the tag list, so the selected rows are matched by text: with
    // a, b, c shown and b and c selected, 1 and 2 are picked. Their order follows selectedItems()
    // and need not ascend.
    std::vector<std::size_t> picked;
    const TagList shown = shownTags();
    for (QListWidgetItem* entry : commonTagList_->selectedItems()) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (Q(shown[i]) == entry->text()) picked.push_back(i);
        }
    }
    const auto command = folimo::DeleteTagsCommand(shown, picked);
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

// The copy goes into a member of the window, not to the system's clipboard. With no tags shown, an
// earlier copy is kept.
void MainWindow::copyTags() {
    if (commonTagList_->count() == 0) return;
    tagClipboard_ = Q(folimo::TagsForClipboard(shownTags()));
    menuAction(4, "Paste tag(s) from Clipboard")->setEnabled(true);
}

void MainWindow::pasteTags() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::PasteTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    // A copy serves for one paste: the file menu's entry is disabled and the text dropped until
    // the next copy. When no command came out of the text, the early return above keeps both.
    menuAction(4, "Paste tag(s) from Clipboard")->setEnabled(false);
    tagClipboard_.clear();
}

void MainWindow::replaceTagsWithClipboard() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::ReplaceTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    tagClipboard_.clear();
}

// Serves both a drop and, through applyPoolTag(), a double click. A drop with no file selected
// tags the first file of the list, as selectedFiles() picks it.
void MainWindow::dropPoolTagOnFiles(QTreeWidgetItem* poolNode) {
    if (!poolNode || fileList_->topLevelItemCount() == 0) return;
    // A pool file from before the rule may hold such a text: it is one tag there, several in a file.
    const std::string poolText = S(poolNode->text(0));
    if (const auto character = SplittingCharacter(poolText, CurrentSeparator())) {
        prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                           .arg(Q(poolText), QString(QLatin1Char(*character))));
        return;
    }
    const PoolTagCommand result = folimo::AddPoolTagCommand(shownTags(), poolText);
    // Two ways of doing nothing: a refusal is told to the user, while a missing command without a
    // refusal ends silently.
    if (!result.refusal.empty()) {
        prompter_.inform(tr("The file is already tagged with this tag."));
        return;
    }
    if (!result.command) return;
    showTagList(result.command->shown);
    runTagWrite(*result.command);
}

void MainWindow::applyPoolTag() {
    QTreeWidgetItem* node = poolTree_->currentItem();
    // Only a tag (not a category) applies, and only to selected files.
    if (!node || !node->parent() || fileList_->selectedItems().isEmpty()) return;
    dropPoolTagOnFiles(node);
}

// --- Pool of tags ---

PoolPath MainWindow::pathOf(QTreeWidgetItem* item) const {
    PoolPath path;
    for (; item; item = item->parent()) {
        path.insert(path.begin(), static_cast<std::size_t>(item->parent() ? item->parent()->indexOfChild(item)
                                                                          : poolTree_->indexOfTopLevelItem(item)));
    }
    return path;
}

// The reverse of pathOf(): {1, 2} leads to child 2 of top-level item 1. An empty path or an index
// that does not exist gives null.
QTreeWidgetItem* MainWindow::itemAt(const PoolPath& path) const {
    QTreeWidgetItem* item = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = static_cast<int>(path[i]);
        item = i == 0 ? poolTree_->topLevelItem(index) : (item ? item->child(index) : nullptr);
        if (!item) return nullptr;
    }
    return item;
}

// Shows the pool again after a change to it. The pool is the master and the tree its picture, so
// callers change the pool first and pass the node to select as a path. Without `save` the change
// stays in memory until a later save.
void MainWindow::poolChanged(const PoolPath& select, bool save) {
    fillPoolTree();
    fillCategoryBox();
    // An empty path, or one that leads nowhere now, leaves the selection to the refilled tree.
    if (QTreeWidgetItem* item = itemAt(select)) {
        poolTree_->setCurrentItem(item);
        poolTree_->expandItem(item);
    }
    if (!save) return;
    try {
        // A failed save is told but not undone: the pool in memory keeps the change.
        pool_.save(configFolder_ / "keywords.dat");
    } catch (const std::exception& e) {
        prompter_.inform(Q(e.what()));
    }
}

void MainWindow::poolSelectionChanged() {
    const PoolMenuState state = MenuState(pathOf(poolTree_->currentItem()));
    // Each field is optional: one without a value leaves its menu entry as it was, which differs
    // from disabling it.
    if (state.addCategory) menuAction(0, "Add category")->setEnabled(*state.addCategory);
    if (state.addTag) menuAction(0, "Add tag")->setEnabled(*state.addTag);
    if (state.deleteItem) menuAction(0, "Delete item")->setEnabled(*state.deleteItem);
    fillCategoryBox();
}

void MainWindow::AddCategoryToPool() {
    const auto text = prompter_.askText(QStringLiteral("Folimo"), tr("Add a category name"), QString());
    if (!text || text->isEmpty()) return;
    PoolPath select;
    const PoolOutcome outcome = pool_.addCategory(S(*text), &select);
    if (outcome == PoolOutcome::HoldsSeparator) {
        refusePoolText(*text);
        return;
    }
    if (outcome == PoolOutcome::CategoryExists) {
        prompter_.inform(tr("Category already exists."));
        return;
    }
    // An outcome not handled above ends without a message, a refill or a save.
    if (outcome == PoolOutcome::Changed) poolChanged(PoolPath{}, true);
}

void MainWindow::AddTagToPool() {
    // Taken before the question is asked; with no current node it is empty, and the test below
    // then drops the typed text.
    const PoolPath category = pathOf(poolTree_->currentItem());
    const auto text = prompter_.askText(QStringLiteral("Folimo"), tr("Add a tag"), QString());
    if (!text || text->isEmpty() || category.empty()) return;
    // Starts at the category and is handed to addTag(), which can set it to the node to select
    // afterwards.
    PoolPath select = category;
    const PoolOutcome outcome = pool_.addTag(category, S(*text), &select);
    if (outcome == PoolOutcome::HoldsSeparator) {
        refusePoolText(*text);
        return;
    }
    if (outcome == PoolOutcome::TagExists) {
        prompter_.inform(tr("This tag already exists."));
        return;
    }
    if (outcome == PoolOutcome::Changed) poolChanged(select, true);
}

void MainWindow::refusePoolText(const QString& text) {
    const auto character = SplittingCharacter(S(text), CurrentSeparator());
    // The pool may have refused the text for another reason, and then nothing is said here. This
    // lets callers report any refusal through this function without testing for the cause.
    if (!character) return;
    prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                       .arg(text, QString(QLatin1Char(*character))));
}

void MainWindow::DeleteItemFromPool() {
    if (settings_.read(keys::ConfirmDeleteTag) && !prompter_.confirm(tr("Are you sure you want to delete this item?"))) return;
    // Read after the question, so no item pointer is held while the dialog is open.
    QTreeWidgetItem* item = poolTree_->currentItem();
    if (!item) return;
    // The tree is refilled and the pool saved only when the pool reports that something was
    // deleted.
    if (pool_.deleteItem(pathOf(item))) poolChanged(PoolPath{}, true);
}

void MainWindow::backupPool() {
    const auto file = prompter_.chooseSaveFile(tr("Backup your Pool of Tags"), QStringLiteral("*.dat"));
    if (file) {
        try {
            pool_.save(S(*file));
        } catch (const std::exception& e) {
            prompter_.inform(Q(e.what()));
        }
    }
    settings_.write(keys::BackupPath, file ? S(QFileInfo(*file).absolutePath()) : std::string());
}

void MainWindow::restorePool() {
    // The dialog opens in the folder noted by backupPool(), or in the current directory when the
    // setting is absent.
    const QString start = Q(settings_.read(keys::BackupPath, S(QDir::currentPath())));
    const auto file =
        prompter_.chooseOpenFile(tr("Restore your Pool of Tag from previously saved file"), QStringLiteral("*.dat"), start);
    if (!file) return;
    try {
        // Read whole before it takes the place of the current pool: a malformed backup must not
        // leave the pool cut to the lines read before the bad one.
        TagPool restored;
        restored.load(S(*file));
        pool_ = std::move(restored);
    } catch (const std::exception& e) {
        prompter_.inform(Q(e.what()));
        return;
    }
    poolChanged(PoolPath{}, false);  // reaches keywords.dat at the next save
}

void MainWindow::dropTagListEntryOnPool(QTreeWidgetItem* target) {
    if (!target || !commonTagList_->currentItem()) return;
    // The target is the node selected afterwards unless dropFromTagList() sets another.
    PoolPath select = pathOf(target);
    const std::string text = S(commonTagList_->currentItem()->text());
    if (!pool_.canDropFromTagList(std::string_view(text))) {
        refusePoolText(commonTagList_->currentItem()->text());  // says why when the reason is a separator
        return;
    }
    pool_.dropFromTagList(pathOf(target), text, &select);
    poolChanged(select, false);
}

void MainWindow::movePoolNode(QTreeWidgetItem* moved, QTreeWidgetItem* target) {
    if (!moved || !target) return;
    // Paths are taken while the tree still matches the pool, since a move can shift the indexes of
    // other nodes. The move is made in the pool alone; the tree shows it when it is refilled, and
    // it is not saved yet.
    PoolPath select = pathOf(moved);
    pool_.moveNode(pathOf(moved), pathOf(target), &select);
    poolChanged(select, false);
}

}  // namespace folimo::ui
