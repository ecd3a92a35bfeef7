// The Organize page's pool commands: categories and tags added, renamed, deleted and moved,
// tag list entries dropped into the pool, and the pool's backup and restore.
#include <QAction>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QListWidget>
#include <QTreeWidget>

#include "core/separator.h"
#include "organizer/pool.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"
#include "ui/qt_text.h"

namespace folimo::ui {

void OrganizePage::wirePoolCommands() {
    wire(poolActions_.addCategory, &OrganizePage::addCategoryToPool, true);
    wire(poolActions_.addTag, &OrganizePage::addTagToPool, false);  // until a category is selected
    wire(poolActions_.deleteItem, &OrganizePage::deleteItemFromPool, false);
    wire(poolActions_.backupPool, &OrganizePage::backupPool, true);
    wire(poolActions_.restorePool, &OrganizePage::restorePool, true);
    connect(poolTree_, &QTreeWidget::currentItemChanged, this, [this] { poolSelectionChanged(); });
    connect(poolTree_, &QTreeWidget::itemDoubleClicked, this, [this] { applyPoolTag(); });
    connect(poolTree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { poolNodeRenamed(item); });
}

void OrganizePage::poolNodeRenamed(QTreeWidgetItem* item) {
    // A node renamed in place: not checked against the others, not sorted.
    const PoolPath path = pathOf(item);
    const QString text = item->text(0);
    if (!window_.pool().setText(path, S(text))) {
        // Shown again with its old text, after this signal: the item may not change under it.
        QMetaObject::invokeMethod(
            this, [this, path] { poolChanged(path, false); }, Qt::QueuedConnection);
        refusePoolText(text);
        return;
    }
    emit poolEdited();
}

void OrganizePage::showPool() {
    const QSignalBlocker block(poolTree_);  // filling is no renaming
    poolTree_->clear();
    const QIcon category = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon tag = QIcon::hasThemeIcon(QStringLiteral("tag")) ? QIcon::fromTheme(QStringLiteral("tag"))
                                                                 : QFileIconProvider().icon(QFileIconProvider::File);
    const std::function<void(QTreeWidgetItem*, const PoolNode&, int)> add = [&](QTreeWidgetItem* item,
                                                                                const PoolNode& node, int depth) {
        item->setText(0, Q(node.text));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        item->setIcon(0, depth == 0 ? category : tag);
        for (const PoolNode& child : node.children) add(new QTreeWidgetItem(item), child, depth + 1);
    };
    for (const PoolNode& node : window_.pool().roots()) add(new QTreeWidgetItem(poolTree_), node, 0);
}

PoolPath OrganizePage::pathOf(QTreeWidgetItem* item) const {
    PoolPath path;
    for (; item; item = item->parent()) {
        path.insert(path.begin(), static_cast<std::size_t>(item->parent() ? item->parent()->indexOfChild(item)
                                                                          : poolTree_->indexOfTopLevelItem(item)));
    }
    return path;
}

QTreeWidgetItem* OrganizePage::itemAt(const PoolPath& path) const {
    QTreeWidgetItem* item = nullptr;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = static_cast<int>(path[i]);
        item = i == 0 ? poolTree_->topLevelItem(index) : (item ? item->child(index) : nullptr);
        if (!item) return nullptr;
    }
    return item;
}

void OrganizePage::poolChanged(const PoolPath& select, bool save) {
    showPool();
    emit poolEdited();
    if (QTreeWidgetItem* item = itemAt(select)) {
        poolTree_->setCurrentItem(item);
        poolTree_->expandItem(item);
    }
    if (save) window_.savePool();
}

void OrganizePage::poolSelectionChanged() {
    const PoolMenuState state = MenuState(pathOf(poolTree_->currentItem()));
    if (state.addCategory) poolActions_.addCategory->setEnabled(*state.addCategory);
    if (state.addTag) poolActions_.addTag->setEnabled(*state.addTag);
    if (state.deleteItem) poolActions_.deleteItem->setEnabled(*state.deleteItem);
    emit poolEdited();
}

void OrganizePage::addCategoryToPool() {
    const auto text = window_.prompter().askText(QStringLiteral("Folimo"), tr("Add a category name"), QString());
    if (!text || text->isEmpty()) return;
    PoolPath select;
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
    const auto text = window_.prompter().askText(QStringLiteral("Folimo"), tr("Add a tag"), QString());
    if (!text || text->isEmpty() || category.empty()) return;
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

void OrganizePage::refusePoolText(const QString& text) {
    const auto character = SplittingCharacter(S(text), CurrentSeparator());
    if (!character) return;
    window_.prompter().warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                                .arg(text, QString(QLatin1Char(*character))));
}

void OrganizePage::deleteItemFromPool() {
    if (window_.settings().read(keys::ConfirmDeleteTag) &&
        !window_.prompter().confirm(tr("Are you sure you want to delete this item?")))
        return;
    QTreeWidgetItem* item = poolTree_->currentItem();
    if (!item) return;
    if (window_.pool().deleteItem(pathOf(item))) poolChanged(PoolPath{}, true);
}

void OrganizePage::backupPool() {
    const auto file = window_.prompter().chooseSaveFile(tr("Backup your Pool of Tags"), QStringLiteral("*.dat"));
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
    const auto file = window_.prompter().chooseOpenFile(tr("Restore your Pool of Tag from previously saved file"),
                                                        QStringLiteral("*.dat"), start);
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
    PoolPath select = pathOf(moved);
    window_.pool().moveNode(pathOf(moved), pathOf(target), &select);
    poolChanged(select, false);
}

}  // namespace folimo::ui
