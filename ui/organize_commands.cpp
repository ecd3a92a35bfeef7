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
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

QAction* TForm1::menuAction(int menu, const char* english) const {
    QMenu* m = menu == 0 ? PopupMenu1 : menu == 2 ? PopupMenu2 : menu == 3 ? PopupMenu3 : menu == 4 ? PopupMenu4 : PopupMenu5;
    for (QAction* a : m->actions()) {
        if (a->property("source").toByteArray() == english) return a;
    }
    return nullptr;
}

void TForm1::wireOrganizeCommands() {
    const auto on = [this](int menu, const char* english, void (TForm1::*handler)(), bool enabled = true) {
        QAction* a = menuAction(menu, english);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, handler);
    };
    on(2, "Add tag(s) (separate with ';')", &TForm1::AddTagToFile, false);
    on(2, "Delete selected tag(s)", &TForm1::DeleteTagsFromFile, false);
    on(2, "Copy tag(s) to clipboard", &TForm1::CopyToClipbrdClick);
    on(2, "Paste tag(s) from clipboard", &TForm1::AddFromClipbrdClick);
    on(2, "Replace tag(s) with clipboard", &TForm1::ReplaceWithClipbrdClick);
    on(4, "Copy tag(s) to clipboard", &TForm1::CopyToClipbrdClick);
    on(4, "Paste tag(s) from Clipboard", &TForm1::AddFromClipbrdClick, false);  // until a copy
    on(4, "Replace tag(s) with clipboard", &TForm1::ReplaceWithClipbrdClick);
    on(0, "Add category", &TForm1::AddCategoryToPool);
    on(0, "Add tag", &TForm1::AddTagToPool, false);
    on(0, "Delete item", &TForm1::DeleteItemFromPool, false);
    on(0, "Backup Pool of Tags", &TForm1::BackupPoolClick);
    on(0, "Restore Pool of Tags", &TForm1::RestorePoolClick);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Change(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1DblClick(); });
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // A node renamed in place: not checked against the others, not sorted.
        const PoolPath path = pathOf(item);
        const QString text = item->text(0);
        if (!pool_.setText(path, S(text))) {
            // Shown again with its old text, after this signal: the item may not change under it.
            QMetaObject::invokeMethod(this, [this, path] { poolChanged(path, false); }, Qt::QueuedConnection);
            refusePoolText(text);
            return;
        }
        fillCategoryBox();
    });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { updateFileMenus(); });
}

void TForm1::updateFileMenus() {
    const bool any = !ListView1->selectedItems().isEmpty();
    menuAction(2, "Add tag(s) (separate with ';')")->setEnabled(any);
    menuAction(2, "Delete selected tag(s)")->setEnabled(any);
}

// --- Tagging ---

TagList TForm1::shownTags() const {
    TagList tags = TagList(CurrentSeparator());
    for (int i = 0; i < ListBox1->count(); ++i) tags.add(S(ListBox1->item(i)->text()));
    return tags;
}

void TForm1::showTagList(const TagList& tags) {
    ListBox1->setUpdatesEnabled(false);
    ListBox1->clear();
    for (const std::string& tag : tags.tags()) ListBox1->addItem(Q(tag));
    ListBox1->setUpdatesEnabled(true);
}

std::vector<fs::path> TForm1::selectedFiles() {
    std::vector<fs::path> files;
    // With nothing selected the first file of the list is the one changed.
    if (ListView1->selectedItems().isEmpty() && ListView1->topLevelItemCount() > 0) {
        const QSignalBlocker block(ListView1);
        ListView1->topLevelItem(0)->setSelected(true);
    }
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView1->topLevelItem(i);
        if (row->isSelected()) files.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    }
    return files;
}

void TForm1::reselect(const QStringList& names) {
    // The same files as before, by name: rows may have moved.
    const QSignalBlocker block(ListView1);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView1->topLevelItem(i);
        row->setSelected(names.contains(row->text(0)));
        if (row->isSelected() && !ListView1->currentItem()) ListView1->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    }
    updateFileMenus();
    ListView1SelectItem();  // the common tags and the status of the selection, as the files hold them now
}

void TForm1::runTagWrite(const TagCommand& command) {
    if (writing_ || building()) return;
    const std::vector<fs::path> files = selectedFiles();
    if (files.empty()) return;
    QStringList names;
    for (const fs::path& f : files) names << Q(f.filename().string());
    writing_ = true;
    TagWriteResult result;
    {
        const BusyCursor busy;
        setStatus(tr("%1 files are being updated...").arg(files.size()));
        BitBtn2->setEnabled(false);
        result = ApplyTagChange(files, command.delTags, command.newTags, Ini, tables_,
                                 groupLookup(),
                                 [](std::size_t, std::size_t) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        BitBtn2->setEnabled(true);
    }
    writing_ = false;
    ShellTreeView1SelectionChanged(Q(currentFolder().string()));
    reselect(names);
    if (!result.failures.empty()) {
        QStringList lines{tr("An error occurred while updating tags. %1 file(s) were not written:").arg(result.failures.size())};
        for (const TagFailure& failure : result.failures) lines << Q(failure.reason);  // each names its file
        prompter_.warn(lines.join(QStringLiteral("\n")));
    }
}

bool TForm1::refuseSplittingTag(std::string_view typed) {
    const auto split = TagThatWouldSplit(typed);
    if (!split) return false;
    prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                       .arg(Q(split->tag), QString(QLatin1Char(split->character))));
    return true;
}

void TForm1::AddTagToFile() {
    if (ListView1->selectedItems().isEmpty()) return;
    const auto typed = prompter_.askText(QStringLiteral("Folimo"), tr("Add a tag to selected files"), QString());
    if (!typed || typed->isEmpty() || refuseSplittingTag(S(*typed))) return;
    const auto command = folimo::AddTagsCommand(shownTags(), S(*typed));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

void TForm1::DeleteTagsFromFile() {
    if (ListView1->selectedItems().isEmpty()) return;
    if (Ini.read(keys::ConfirmDeleteTag) &&
        !prompter_.confirm(tr("This will delete tag(s) from the file(s) selected. Continue?"))) {
        return;
    }
    std::vector<std::size_t> picked;
    const TagList shown = shownTags();
    for (QListWidgetItem* entry : ListBox1->selectedItems()) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (Q(shown[i]) == entry->text()) picked.push_back(i);
        }
    }
    const auto command = folimo::DeleteTagsCommand(shown, picked);
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

void TForm1::CopyToClipbrdClick() {
    if (ListBox1->count() == 0) return;
    Zwischenablage = Q(folimo::TagsForClipboard(shownTags()));
    menuAction(4, "Paste tag(s) from Clipboard")->setEnabled(true);
}

void TForm1::AddFromClipbrdClick() {
    if (refuseSplittingTag(S(Zwischenablage))) return;
    const auto command = folimo::PasteTagsCommand(shownTags(), S(Zwischenablage));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    menuAction(4, "Paste tag(s) from Clipboard")->setEnabled(false);
    Zwischenablage.clear();
}

void TForm1::ReplaceWithClipbrdClick() {
    if (refuseSplittingTag(S(Zwischenablage))) return;
    const auto command = folimo::ReplaceTagsCommand(shownTags(), S(Zwischenablage));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    Zwischenablage.clear();
}

void TForm1::ListBox1DragDrop(QTreeWidgetItem* poolNode) {
    if (!poolNode || ListView1->topLevelItemCount() == 0) return;
    // A pool file from before the rule may hold such a text: it is one tag there, several in a file.
    const std::string poolText = S(poolNode->text(0));
    if (const auto character = SplittingCharacter(poolText, CurrentSeparator())) {
        prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                           .arg(Q(poolText), QString(QLatin1Char(*character))));
        return;
    }
    const PoolTagCommand result = folimo::AddPoolTagCommand(shownTags(), poolText);
    if (!result.refusal.empty()) {
        prompter_.inform(tr("The file is already tagged with this tag."));
        return;
    }
    if (!result.command) return;
    showTagList(result.command->shown);
    runTagWrite(*result.command);
}

void TForm1::TreeView1DblClick() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    // Only a tag (not a category) applies, and only to selected files.
    if (!node || !node->parent() || ListView1->selectedItems().isEmpty()) return;
    ListBox1DragDrop(node);
}

// --- Pool of tags ---

PoolPath TForm1::pathOf(QTreeWidgetItem* item) const {
    PoolPath path;
    for (; item; item = item->parent()) {
        path.insert(path.begin(), static_cast<std::size_t>(item->parent() ? item->parent()->indexOfChild(item)
                                                                          : TreeView1->indexOfTopLevelItem(item)));
    }
    return path;
}

QTreeWidgetItem* TForm1::itemAt(const PoolPath& path) const {
    QTreeWidgetItem* item = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = static_cast<int>(path[i]);
        item = i == 0 ? TreeView1->topLevelItem(index) : (item ? item->child(index) : nullptr);
        if (!item) return nullptr;
    }
    return item;
}

void TForm1::poolChanged(const PoolPath& select, bool save) {
    fillPoolTree();
    fillCategoryBox();
    if (QTreeWidgetItem* item = itemAt(select)) {
        TreeView1->setCurrentItem(item);
        TreeView1->expandItem(item);
    }
    if (!save) return;
    try {
        pool_.save(AppData / "keywords.dat");
    } catch (const std::exception& e) {
        prompter_.inform(Q(e.what()));
    }
}

void TForm1::TreeView1Change() {
    const PoolMenuState state = MenuState(pathOf(TreeView1->currentItem()));
    if (state.addCategory) menuAction(0, "Add category")->setEnabled(*state.addCategory);
    if (state.addTag) menuAction(0, "Add tag")->setEnabled(*state.addTag);
    if (state.deleteItem) menuAction(0, "Delete item")->setEnabled(*state.deleteItem);
    fillCategoryBox();
}

void TForm1::AddCategoryToPool() {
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
    if (outcome == PoolOutcome::Changed) poolChanged(PoolPath{}, true);
}

void TForm1::AddTagToPool() {
    const PoolPath category = pathOf(TreeView1->currentItem());
    const auto text = prompter_.askText(QStringLiteral("Folimo"), tr("Add a tag"), QString());
    if (!text || text->isEmpty() || category.empty()) return;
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

void TForm1::refusePoolText(const QString& text) {
    const auto character = SplittingCharacter(S(text), CurrentSeparator());
    if (!character) return;
    prompter_.warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                       .arg(text, QString(QLatin1Char(*character))));
}

void TForm1::DeleteItemFromPool() {
    if (Ini.read(keys::ConfirmDeleteTag) && !prompter_.confirm(tr("Are you sure you want to delete this item?"))) return;
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item) return;
    if (pool_.deleteItem(pathOf(item))) poolChanged(PoolPath{}, true);
}

void TForm1::BackupPoolClick() {
    const auto file = prompter_.chooseSaveFile(tr("Backup your Pool of Tags"), QStringLiteral("*.dat"));
    if (file) {
        try {
            pool_.save(S(*file));
        } catch (const std::exception& e) {
            prompter_.inform(Q(e.what()));
        }
    }
    Ini.write(keys::BackupPath, file ? S(QFileInfo(*file).absolutePath()) : std::string());
}

void TForm1::RestorePoolClick() {
    const QString start = Q(Ini.read(keys::BackupPath, S(QDir::currentPath())));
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

void TForm1::dropTagListEntryOnPool(QTreeWidgetItem* target) {
    if (!target || !ListBox1->currentItem()) return;
    PoolPath select = pathOf(target);
    const std::string text = S(ListBox1->currentItem()->text());
    if (!pool_.canDropFromTagList(std::string_view(text))) {
        refusePoolText(ListBox1->currentItem()->text());  // says why when the reason is a separator
        return;
    }
    pool_.dropFromTagList(pathOf(target), text, &select);
    poolChanged(select, false);
}

void TForm1::movePoolNode(QTreeWidgetItem* moved, QTreeWidgetItem* target) {
    if (!moved || !target) return;
    PoolPath select = pathOf(moved);
    pool_.moveNode(pathOf(moved), pathOf(target), &select);
    poolChanged(select, false);
}

}  // namespace folimo::ui
