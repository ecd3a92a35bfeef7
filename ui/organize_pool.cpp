// The Organize page's pool commands: categories and tags added, renamed, deleted and moved,
// tag list entries dropped into the pool, the pool's backup and restore, and the shortcuts
// Ctrl+1 ... Ctrl+9 bound to pool tags.
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QTreeWidget>

#include "core/separator.h"
#include "organizer/pool.h"
#include "organizer/tag_shortcuts.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace {

// Ctrl+1 for key 0, as the platform writes it (Cmd+1 on macOS).
QString ShortcutText(std::size_t key) {
    // Keys count from zero: key 0 gives Qt::Key_1 and key 8 gives Qt::Key_9, relying on Qt
    // numbering the digit keys in sequence.
    return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(key)))
        .toString(QKeySequence::NativeText);
}

// The pool tree's column of shortcuts, beside the tags' texts.
constexpr int kShortcutColumn = 1;

}  // namespace

// The ticks are not kept in step with the bindings; they are set from the settings each time the
// menu opens.
void OrganizePage::createShortcutMenu(QMenu* pool) {
    shortcutMenu_ = pool->addMenu(QString());
    poolActions_.assignShortcut = shortcutMenu_->menuAction();
    // One key per tag: the entries are ticked like radio buttons, the tag's key (or "No shortcut").
    auto* choices = new QActionGroup(shortcutMenu_);
    // One entry more than there are keys: entry 0 removes the shortcut and entry n stands for key
    // n - 1, so entry 3 shows Ctrl+3 and assigns key 2.
    for (std::size_t entry = 0; entry <= kTagShortcutKeys; ++entry) {
        QAction* choice = shortcutMenu_->addAction(entry == 0 ? QString() : ShortcutText(entry - 1));
        choice->setCheckable(true);
        choices->addAction(choice);
        shortcutChoices_.push_back(choice);
        const std::optional<std::size_t> key = entry == 0 ? std::nullopt : std::optional<std::size_t>(entry - 1);
        connect(choice, &QAction::triggered, this, [this, key] { assignShortcutToPoolTag(key); });
        if (entry == 0) shortcutMenu_->addSeparator();
    }
    connect(shortcutMenu_, &QMenu::aboutToShow, this, [this] {
        const QTreeWidgetItem* node = poolTree_->currentItem();
        const auto key =
            node ? KeyOfTag(ReadTagShortcuts(window_.settings()), S(node->text(0))) : std::optional<std::size_t>();
        // Key 2 ticks entry 3, no key ticks entry 0. setChecked does not emit triggered, so
        // opening the menu assigns nothing.
        shortcutChoices_[key ? *key + 1 : 0]->setChecked(true);
    });
}

void OrganizePage::wirePoolCommands() {
    wire(poolActions_.addCategory, &OrganizePage::addCategoryToPool, true);
    wire(poolActions_.addTag, &OrganizePage::addTagToPool, false);  // until a category is selected
    wire(poolActions_.deleteItem, &OrganizePage::deleteItemFromPool, false);
    poolActions_.assignShortcut->setEnabled(false);  // until a tag is selected
    wire(poolActions_.backupPool, &OrganizePage::backupPool, true);
    wire(poolActions_.restorePool, &OrganizePage::restorePool, true);
    connect(poolTree_, &QTreeWidget::currentItemChanged, this, [this] { poolSelectionChanged(); });
    connect(poolTree_, &QTreeWidget::itemDoubleClicked, this, [this] { applyPoolTag(); });
    // QTreeWidget emits itemChanged for changes made by code too, so code that fills or marks the
    // tree has to block its signals, or it would pass for a rename.
    connect(poolTree_, &QTreeWidget::itemChanged, this, &OrganizePage::poolNodeRenamed);
    // Anywhere on the page, a tag's key puts it on the selected files or takes it off.
    for (std::size_t key = 0; key < kTagShortcutKeys; ++key) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(key))),
                                       this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key] { toggleTagOfShortcut(key); });
    }
}

void OrganizePage::poolNodeRenamed(QTreeWidgetItem* item, int column) {
    if (column != 0) return;  // the shortcut column is the page's own
    // A node renamed in place: not checked against the others, not sorted.
    const PoolPath path = pathOf(item);
    const PoolNode* node = window_.pool().node(path);
    if (!node) return;
    // Copied before setText: node points into the pool, where the text is about to be replaced,
    // and the old text still has to find the tag's key and its documents.
    const std::string oldText = node->text;
    const QString text = item->text(0);
    if (!window_.pool().setText(path, S(text))) {
        // Shown again with its old text, after this signal: the item may not change under it.
        QMetaObject::invokeMethod(
            this, [this, path] { poolChanged(path, false); }, Qt::QueuedConnection);
        refusePoolText(text);
        return;
    }
    // The signal alone, not poolChanged, which would clear the tree and delete the item whose
    // change is still being handled.
    emit poolEdited();
    if (path.size() == 2) {  // a tag's key follows it to its new text
        const TagShortcuts before = ReadTagShortcuts(window_.settings());
        const TagShortcuts after = RenameInTagShortcuts(before, oldText, S(text));
        if (after != before) {
            WriteTagShortcuts(window_.settings(), after);
            QMetaObject::invokeMethod(
                this, [this] { showShortcutsInPool(); }, Qt::QueuedConnection);
        }
    }
    // After this signal: the question and the writes need the editor closed.
    QMetaObject::invokeMethod(
        this, [this, oldText, newText = S(text)] { offerRenameInDocuments(oldText, newText); }, Qt::QueuedConnection);
}

// Keys are found by text, so equal tags in two categories show the same key. The walk stops at the
// second level because keys are given to tags right under a category.
void OrganizePage::showShortcutsInPool() {
    const QSignalBlocker block(poolTree_);  // showing is no renaming
    const TagShortcuts shortcuts = ReadTagShortcuts(window_.settings());
    const QBrush lighter = poolTree_->palette().brush(QPalette::PlaceholderText);
    for (int c = 0; c < poolTree_->topLevelItemCount(); ++c) {
        QTreeWidgetItem* category = poolTree_->topLevelItem(c);
        for (int t = 0; t < category->childCount(); ++t) {
            QTreeWidgetItem* tag = category->child(t);
            const auto key = KeyOfTag(shortcuts, S(tag->text(0)));
            tag->setText(kShortcutColumn, key ? ShortcutText(*key) : QString());
            tag->setForeground(kShortcutColumn, lighter);
        }
    }
}

void OrganizePage::assignShortcutToPoolTag(std::optional<std::size_t> key) {
    const QTreeWidgetItem* node = poolTree_->currentItem();
    if (!node || pathOf(poolTree_->currentItem()).size() != 2) return;  // a tag, right under its category
    // The bindings are read, changed and written back as a whole; an empty key is the menu's
    // choice of no shortcut.
    WriteTagShortcuts(window_.settings(),
                      AssignTagShortcut(ReadTagShortcuts(window_.settings()), S(node->text(0)), key));
    showShortcutsInPool();
}

// Rebuilds the tree from the pool. Clearing deletes the items, so pointers to them become invalid
// and the selection is lost; a caller that needs a node again keeps its path, as poolChanged does.
void OrganizePage::showPool() {
    const QSignalBlocker block(poolTree_);  // filling is no renaming
    poolTree_->clear();
    const QIcon category = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon tag = QIcon::hasThemeIcon(QStringLiteral("tag")) ? QIcon::fromTheme(QStringLiteral("tag"))
                                                                 : QFileIconProvider().icon(QFileIconProvider::File);
    // A std::function, so that the lambda can call itself for the children, to whatever depth the
    // pool has.
    const std::function<void(QTreeWidgetItem*, const PoolNode&, int)> add = [&](QTreeWidgetItem* item,
                                                                                const PoolNode& node, int depth) {
        item->setText(0, Q(node.text));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        item->setIcon(0, depth == 0 ? category : tag);
        for (const PoolNode& child : node.children) add(new QTreeWidgetItem(item), child, depth + 1);
    };
    // Items follow the order of the pool's nodes, and pathOf and itemAt depend on it: an index in
    // the tree has to be the index in the pool, so sorting the tree alone would make commands act
    // on the wrong node.
    for (const PoolNode& node : window_.pool().roots()) add(new QTreeWidgetItem(poolTree_), node, 0);
    poolHint_->setVisible(poolTree_->topLevelItemCount() == 0);
    showShortcutsInPool();
}

std::vector<std::string> OrganizePage::knownTags() const {
    TagList tags = TagList(CurrentSeparator());
    tags.addAll(window_.pool().tags());
    tags.addAll(window_.tables().AllTagNames());
    return tags.tags();
}

// Climbs from the item to its category, putting each index in front: the second tag of the first
// category yields {1}, then {0, 1}. The size tells the level, 1 for a category and 2 for a tag
// right under it; a null item gives an empty path.
PoolPath OrganizePage::pathOf(QTreeWidgetItem* item) const {
    PoolPath path;
    for (; item; item = item->parent()) {
        path.insert(path.begin(), static_cast<std::size_t>(item->parent() ? item->parent()->indexOfChild(item)
                                                                          : poolTree_->indexOfTopLevelItem(item)));
    }
    return path;
}

// The reverse of pathOf: {0, 1} finds the first category, then its second child. An empty path, or
// an index the tree does not have, gives null.
QTreeWidgetItem* OrganizePage::itemAt(const PoolPath& path) const {
    QTreeWidgetItem* item = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = static_cast<int>(path[i]);
        item = i == 0 ? poolTree_->topLevelItem(index) : (item ? item->child(index) : nullptr);
        if (!item) return nullptr;
    }
    return item;
}

// Brings the page up to date once the pool has changed. The node to select comes as a path because
// showPool deletes the old items; an empty path selects nothing.
void OrganizePage::poolChanged(const PoolPath& select, bool save) {
    showPool();
    emit poolEdited();
    if (QTreeWidgetItem* item = itemAt(select)) {
        poolTree_->setCurrentItem(item);
        poolTree_->expandItem(item);
    }
    // Adding and deleting ask for the save; drops, moves and a restored backup stay in memory
    // until a later one.
    if (save) window_.savePool();
}

void OrganizePage::poolSelectionChanged() {
    const PoolMenuState state = MenuState(pathOf(poolTree_->currentItem()));
    // An unset field means that the action keeps its state, so each is tested before it is read.
    if (state.addCategory) poolActions_.addCategory->setEnabled(*state.addCategory);
    if (state.addTag) poolActions_.addTag->setEnabled(*state.addTag);
    if (state.deleteItem) poolActions_.deleteItem->setEnabled(*state.deleteItem);
    poolActions_.assignShortcut->setEnabled(pathOf(poolTree_->currentItem()).size() == 2);
    emit poolEdited();
}

void OrganizePage::addCategoryToPool() {
    const auto text = window_.prompter().askText(QStringLiteral("Folimo"), tr("Name of the new category:"), QString());
    if (!text || text->isEmpty()) return;
    PoolPath select;
    // The pool judges the text and reports the outcome; the tree is redrawn and the pool saved
    // only if something changed.
    const PoolOutcome outcome = window_.pool().addCategory(S(*text), &select);
    if (outcome == PoolOutcome::HoldsSeparator) {
        refusePoolText(*text);
        return;
    }
    if (outcome == PoolOutcome::CategoryExists) {
        window_.prompter().inform(tr("Category already exists."));
        return;
    }
    if (outcome == PoolOutcome::Changed) poolChanged(PoolPath{}, true);
}

void OrganizePage::addTagToPool() {
    const PoolPath category = pathOf(poolTree_->currentItem());
    if (category.empty()) return;
    // The question names the top category even if a tag is selected: with the path {2, 1} it names
    // category 2, while addTag receives the full path.
    const PoolNode* node = window_.pool().node({category.front()});
    const auto text = window_.prompter().askText(
        QStringLiteral("Folimo"), tr("New tag in the category '%1':").arg(node ? Q(node->text) : QString()), QString());
    if (!text || text->isEmpty()) return;
    PoolPath select = category;
    const PoolOutcome outcome = window_.pool().addTag(category, S(*text), &select);
    if (outcome == PoolOutcome::HoldsSeparator) {
        refusePoolText(*text);
        return;
    }
    if (outcome == PoolOutcome::TagExists) {
        window_.prompter().inform(tr("This tag already exists."));
        return;
    }
    if (outcome == PoolOutcome::Changed) poolChanged(select, true);
}

// Speaks up only when a separator is the cause, so callers can pass a text refused for another
// reason and nothing is shown.
void OrganizePage::refusePoolText(const QString& text) {
    const auto character = SplittingCharacter(S(text), CurrentSeparator());
    if (!character) return;
    // Both arguments go in with one arg call, so a '%2' typed in the text is shown as it is and
    // not replaced by the character.
    window_.prompter().warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                                .arg(text, QString(QLatin1Char(*character))));
}

void OrganizePage::deleteItemFromPool() {
    if (window_.settings().read(keys::ConfirmDeleteTag) &&
        !window_.prompter().confirm(tr("Are you sure you want to delete this item?")))
        return;
    QTreeWidgetItem* item = poolTree_->currentItem();
    if (!item) return;
    // No path is passed for the selection: the deleted one may now lead to the next sibling, which
    // has moved up.
    if (window_.pool().deleteItem(pathOf(item))) poolChanged(PoolPath{}, true);
}

void OrganizePage::backupPool() {
    const auto file = window_.prompter().chooseSaveFile(tr("Back Up Pool of Tags"), QStringLiteral("*.dat"));
    if (file) {
        try {
            window_.pool().save(S(*file));
        } catch (const std::exception& e) {
            window_.prompter().inform(Q(e.what()));
        }
    }
    window_.settings().write(keys::BackupPath, file ? S(QFileInfo(*file).absolutePath()) : std::string());
}

void OrganizePage::restorePool() {
    const QString start = Q(window_.settings().read(keys::BackupPath, S(QDir::currentPath())));
    const auto file = window_.prompter().chooseOpenFile(tr("Restore Pool of Tags"), QStringLiteral("*.dat"), start);
    if (!file) return;
    try {
        // Read whole before it takes the place of the current pool: a malformed backup must not
        // leave the pool cut to the lines read before the bad one.
        TagPool restored;
        restored.load(S(*file));
        window_.pool() = std::move(restored);
    } catch (const std::exception& e) {
        window_.prompter().inform(Q(e.what()));
        return;
    }
    poolChanged(PoolPath{}, false);  // reaches keywords.dat at the next save
}

// The caller must not use target afterwards: a successful drop rebuilds the tree, which deletes
// its items.
void OrganizePage::dropTagListEntryOnPool(QTreeWidgetItem* target) {
    if (!target || !commonTagList_->currentItem()) return;
    PoolPath select = pathOf(target);
    const std::string text = S(commonTagList_->currentItem()->text());
    if (!window_.pool().canDropFromTagList(std::string_view(text))) {
        refusePoolText(commonTagList_->currentItem()->text());  // says why when the reason is a separator
        return;
    }
    window_.pool().dropFromTagList(pathOf(target), text, &select);
    poolChanged(select, false);
}

void OrganizePage::movePoolNode(QTreeWidgetItem* moved, QTreeWidgetItem* target) {
    if (!moved || !target) return;
    // Paths are taken from the tree while it still mirrors the pool; after moveNode the same items
    // may stand for other positions, until poolChanged rebuilds them.
    PoolPath select = pathOf(moved);
    window_.pool().moveNode(pathOf(moved), pathOf(target), &select);
    poolChanged(select, false);
}

}  // namespace folimo::ui
