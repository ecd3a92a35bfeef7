#include "ui/organize_page.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QDir>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "formats/document_kinds.h"
#include "index/tables.h"
#include "organizer/tagging.h"
#include "ui/drop_widgets.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/root_folder_model.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {

// A small icon for a kind of document: the platform's icon for its file type where the icon
// theme has one, else a page in the kind's colour with its extension on it.
QIcon KindIcon(const QString& extension) {
    static QHash<QString, QIcon> cache;
    const QString ext = extension.toLower();
    if (const auto it = cache.constFind(ext); it != cache.constEnd()) return *it;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    QIcon icon;
    if (QIcon::hasThemeIcon(type.iconName()))
        icon = QIcon::fromTheme(type.iconName());
    else if (QIcon::hasThemeIcon(type.genericIconName()))
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) {
        QPixmap page(32, 32);
        page.fill(Qt::transparent);
        QPainter paint(&page);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setBrush(QColor(static_cast<QRgb>(IconColourOf(S(ext)))));
        paint.setPen(Qt::NoPen);
        paint.drawRoundedRect(QRectF(3, 1, 26, 30), 3, 3);
        QFont font = paint.font();
        font.setPixelSize(ext.size() > 3 ? 8 : 10);
        font.setBold(true);
        paint.setFont(font);
        paint.setPen(Qt::white);
        paint.drawText(QRectF(3, 1, 26, 30), Qt::AlignCenter, ext.toUpper());
        paint.end();
        icon = QIcon(page);
    }
    cache.insert(ext, icon);
    return icon;
}

// A column that shows what the page sets and is never edited in place: the pool tree's
// shortcuts, whose items are editable for their text.
class ReadOnlyColumn : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

// A context menu for the control, opened where the mouse is: a list or tree reports the place
// in its viewport, below its header.
QMenu* ContextMenu(QAbstractScrollArea* owner) {
    auto* menu = new QMenu(owner);
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(owner, &QWidget::customContextMenuRequested, menu,
                     [menu, owner](const QPoint& at) { menu->popup(owner->viewport()->mapToGlobal(at)); });
    return menu;
}

// An entry of a context menu; its text is set with the page's other texts. The shortcut works
// while the menu's own control has the focus.
QAction* MenuEntry(QMenu* menu, const QKeySequence& key = {}) {
    QAction* action = menu->addAction(QString());
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    menu->parentWidget()->addAction(action);
    return action;
}

}  // namespace

OrganizePage::OrganizePage(MainWindow& window) : window_(window) {
    auto* page = new QHBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal);
    page->addWidget(split);
    createFileList();
    split->addWidget(createFolderPanel());
    split->addWidget(fileList_);
    split->addWidget(createTagPanels());
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    split->setStretchFactor(2, 2);
    createMenus();
    wireDrops();
    wireTaggingCommands();
    wirePoolCommands();
    wireFileCommands();

    connect(rootFolderEdit_, &QLineEdit::returnPressed, this, [this] {
        if (QDir(rootFolderEdit_->text()).exists()) setRootFolder(rootFolderEdit_->text());
    });
    connect(chooseRootButton_, &QToolButton::clicked, this, [this] {
        if (const auto folder = window_.prompter().chooseFolder(rootFolderEdit_->text())) setRootFolder(*folder);
    });
    connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showFolder(folderModel_->filePath(index)); });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { showSelection(); });
    connect(rebuildIndexButton_, &QPushButton::clicked, this, [this] { window_.buildIndex(true); });
    auto* selectAllKey = new QShortcut(QKeySequence::SelectAll, fileList_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(selectAllKey, &QShortcut::activated, this, [this] { selectAll(); });
}

QWidget* OrganizePage::createFolderPanel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    rootFolderLabel_ = new QLabel;
    rootFolderEdit_ = new QLineEdit;
    chooseRootButton_ = new QToolButton;
    chooseRootButton_->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(rootFolderEdit_);
    rootRow->addWidget(chooseRootButton_);
    folderModel_ = new RootFolderModel(this);
    folderTree_ = new DropTarget<QTreeView>;
    folderTree_->setAcceptDrops(true);
    folderTree_->setDragDropMode(QAbstractItemView::DropOnly);
    folderTree_->setModel(folderModel_);
    for (int c = 1; c < 4; ++c) folderTree_->hideColumn(c);
    folderTree_->setHeaderHidden(true);
    rebuildIndexButton_ = new QPushButton;
    layout->addWidget(rootFolderLabel_);
    layout->addLayout(rootRow);
    layout->addWidget(folderTree_);
    layout->addWidget(rebuildIndexButton_);
    return panel;
}

void OrganizePage::createFileList() {
    fileList_ = new QTreeWidget;
    fileList_->setColumnCount(2);
    fileList_->setRootIsDecorated(false);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setSortingEnabled(false);
    fileList_->setDragEnabled(true);
    fileList_->setDragDropMode(QAbstractItemView::DragOnly);
}

QWidget* OrganizePage::createTagPanels() {
    auto* panels = new QSplitter(Qt::Vertical);
    auto* tagsPart = new QWidget;
    auto* tagsLayout = new QVBoxLayout(tagsPart);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    commonTagsLabel_ = new QLabel;
    commonTagList_ = new DropListWidget;
    commonTagList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In the order of tag lists, letter case ignored ('alpha' before 'Tax'), as everywhere else.
    commonTagList_->setSortingEnabled(false);
    commonTagList_->setDragEnabled(true);
    commonTagList_->setAcceptDrops(true);
    commonTagList_->setDragDropMode(QAbstractItemView::DragDrop);
    tagsLayout->addWidget(commonTagsLabel_);
    tagsLayout->addWidget(commonTagList_);
    auto* poolPart = new QWidget;
    auto* poolLayout = new QVBoxLayout(poolPart);
    poolLayout->setContentsMargins(0, 0, 0, 0);
    poolLabel_ = new QLabel;
    poolTree_ = new DropTreeWidget;
    poolTree_->setHeaderHidden(true);
    // The tag's text, and its shortcut (if any) beside it.
    poolTree_->setColumnCount(2);
    poolTree_->header()->setStretchLastSection(false);
    poolTree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    poolTree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    poolTree_->setItemDelegateForColumn(1, new ReadOnlyColumn(poolTree_));
    poolTree_->setDragEnabled(true);
    poolTree_->setAcceptDrops(true);
    poolTree_->setDragDropMode(QAbstractItemView::DragDrop);
    poolTree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Shown while the pool is empty: how to fill it.
    poolHint_ = new QLabel;
    poolHint_->setWordWrap(true);
    poolHint_->setEnabled(false);  // a hint, in the muted colour of the platform
    poolLayout->addWidget(poolLabel_);
    poolLayout->addWidget(poolHint_);
    poolLayout->addWidget(poolTree_);
    panels->addWidget(tagsPart);
    panels->addWidget(poolPart);
    return panels;
}

void OrganizePage::createMenus() {
    QMenu* pool = ContextMenu(poolTree_);
    poolActions_.addCategory = MenuEntry(pool);
    poolActions_.addTag = MenuEntry(pool);
    poolActions_.deleteItem = MenuEntry(pool);
    pool->addSeparator();
    createShortcutMenu(pool);
    pool->addSeparator();
    poolActions_.backupPool = MenuEntry(pool);
    poolActions_.restorePool = MenuEntry(pool);

    QMenu* tags = ContextMenu(commonTagList_);
    tagListActions_.addTags = MenuEntry(tags, QKeySequence(Qt::Key_Insert));
    tagListActions_.deleteTags = MenuEntry(tags, QKeySequence(Qt::Key_Delete));
    tags->addSeparator();
    tagListActions_.copyTags = MenuEntry(tags, QKeySequence(Qt::CTRL | Qt::Key_C));
    tagListActions_.pasteTags = MenuEntry(tags, QKeySequence(Qt::CTRL | Qt::Key_V));
    tagListActions_.replaceTags = MenuEntry(tags, QKeySequence(Qt::CTRL | Qt::Key_R));
    tags->addSeparator();
    tagListActions_.renameEverywhere = MenuEntry(tags);

    QMenu* files = ContextMenu(fileList_);
    fileListActions_.openDocument = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_Return));
    fileListActions_.renameFile = MenuEntry(files, QKeySequence(Qt::Key_F2));
    fileListActions_.cutFiles = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_X));
    fileListActions_.pasteFiles = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    fileListActions_.showMetadata = MenuEntry(files, QKeySequence(Qt::Key_F3));
    files->addSeparator();
    fileListActions_.copyTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_C));
    fileListActions_.pasteTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_V));
    fileListActions_.replaceTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_R));
    files->addSeparator();
    fileListActions_.openLocation = MenuEntry(files, QKeySequence(Qt::Key_F5));

    QMenu* folders = ContextMenu(folderTree_);
    folderActions_.renameFolder = MenuEntry(folders);
    folderActions_.addFolder = MenuEntry(folders);
    folderActions_.deleteFolder = MenuEntry(folders);
    folders->addSeparator();
    folderActions_.pasteFiles = MenuEntry(folders, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    folders->addSeparator();
    folderActions_.openLocation = MenuEntry(folders, QKeySequence(Qt::Key_F5));
}

void OrganizePage::wireDrops() {
    // Files of the file list dropped onto a folder move there.
    auto* folderTree = static_cast<DropTarget<QTreeView>*>(folderTree_);
    folderTree->accepts = [this, folderTree](QDropEvent* e) {
        return e->source() == fileList_ && fileList_->currentItem() &&
               folderTree->indexAt(e->position().toPoint()).isValid();
    };
    folderTree->dropped = [this, folderTree](QDropEvent* e) {
        dropFilesOnFolder(folderModel_->filePath(folderTree->indexAt(e->position().toPoint())));
    };
    // Only pool nodes land on the tag list; onto the pool go pool nodes and tag list entries
    // whose text no node has yet.
    auto* tagList = static_cast<DropListWidget*>(commonTagList_);
    tagList->accepts = [this](QDropEvent* e) { return e->source() == poolTree_ && poolTree_->currentItem(); };
    tagList->dropped = [this](QDropEvent*) { dropPoolTagOnFiles(poolTree_->currentItem()); };
    auto* poolTree = static_cast<DropTreeWidget*>(poolTree_);
    poolTree->accepts = [this](QDropEvent* e) {
        if (e->source() == poolTree_) return true;
        if (e->source() != commonTagList_ || !commonTagList_->currentItem()) return false;
        const std::string text = S(commonTagList_->currentItem()->text());
        return window_.pool().canDropFromTagList(std::string_view(text));
    };
    poolTree->dropped = [this](QDropEvent* e) {
        QTreeWidgetItem* target = poolTree_->itemAt(e->position().toPoint());
        if (e->source() == poolTree_)
            movePoolNode(poolTree_->currentItem(), target);
        else
            dropTagListEntryOnPool(target);
    };
}

void OrganizePage::retranslate() {
    rootFolderLabel_->setText(tr("Root folder:"));
    chooseRootButton_->setToolTip(tr("Choose the root folder…"));
    commonTagsLabel_->setText(tr("Tag(s) of file(s) selected:"));
    poolLabel_->setText(tr("My pool of tags:"));
    poolHint_->setText(tr("Right-click here to add a category, or drag a tag of the list above into the pool."));
    rebuildIndexButton_->setText(tr("Rebuild search index"));
    fileList_->setHeaderLabels({tr("Name"), tr("Tags")});

    poolActions_.addCategory->setText(tr("Add category"));
    poolActions_.addTag->setText(tr("Add tag"));
    poolActions_.deleteItem->setText(tr("Delete item"));
    poolActions_.assignShortcut->setText(tr("Assign shortcut"));
    shortcutChoices_.front()->setText(tr("No shortcut"));
    poolActions_.backupPool->setText(tr("Backup Pool of Tags"));
    poolActions_.restorePool->setText(tr("Restore Pool of Tags"));

    tagListActions_.addTags->setText(tr("Add tag(s) (separate with ';')"));
    tagListActions_.deleteTags->setText(tr("Delete selected tag(s)"));
    tagListActions_.copyTags->setText(tr("Copy tag(s) to clipboard"));
    tagListActions_.pasteTags->setText(tr("Paste tag(s) from clipboard"));
    tagListActions_.replaceTags->setText(tr("Replace tag(s) with clipboard"));
    tagListActions_.renameEverywhere->setText(tr("Rename tag everywhere…"));

    fileListActions_.openDocument->setText(tr("Open document (double click)"));
    fileListActions_.renameFile->setText(tr("Rename file"));
    fileListActions_.cutFiles->setText(tr("Cut File(s)"));
    fileListActions_.pasteFiles->setText(tr("Paste File(s)"));
    fileListActions_.showMetadata->setText(tr("Show / edit full meta data"));
    fileListActions_.copyTags->setText(tr("Copy tag(s) to clipboard"));
    fileListActions_.pasteTags->setText(tr("Paste tag(s) from Clipboard"));
    fileListActions_.replaceTags->setText(tr("Replace tag(s) with clipboard"));
    fileListActions_.openLocation->setText(tr("Open location in file manager"));

    folderActions_.renameFolder->setText(tr("Rename folder"));
    folderActions_.addFolder->setText(tr("Add folder"));
    folderActions_.deleteFolder->setText(tr("Delete folder"));
    folderActions_.pasteFiles->setText(tr("Paste File(s)"));
    folderActions_.openLocation->setText(tr("Open location in file manager"));
}

QString OrganizePage::rootFolder() const { return rootFolderEdit_->text(); }

fs::path OrganizePage::currentFolder() const {
    const QModelIndex index = folderTree_->currentIndex();
    return fs::path(S(index.isValid() ? folderModel_->filePath(index) : rootFolderEdit_->text()));
}

void OrganizePage::showRootAtStart(const QString& root) {
    rootFolderEdit_->setText(root);
    showRoot(root);
}

void OrganizePage::setRootFolder(const QString& folder) {
    rootFolderEdit_->setText(folder);
    showRoot(folder);
    window_.prompter().inform(
        tr("Folimo has to create a search index for the current root directory. This may take some time."));
    folderTree_->setFocus();
    window_.buildIndex(false);
}

void OrganizePage::showRoot(const QString& root) {
    folderModel_->setRoot(root);
    folderTree_->setRootIndex(folderModel_->viewRoot());
    folderTree_->expand(folderModel_->rootNode());
}

void OrganizePage::showFirstTime() {
    poolTree_->collapseAll();
    // Selecting the root folder's node lists its files.
    folderTree_->setCurrentIndex(folderModel_->rootNode());
    if (!folderTree_->currentIndex().isValid()) showFolder(rootFolderEdit_->text());
    folderTree_->setFocus();
}

void OrganizePage::selectFolder(const QString& folder) {
    const QModelIndex index = folderModel_->indexOf(folder);
    if (index.isValid() && index != folderTree_->currentIndex()) {
        folderTree_->setCurrentIndex(index);  // lists it
        folderTree_->scrollTo(index);
    } else {
        showFolder(QDir::cleanPath(folder));
    }
}

void OrganizePage::selectFile(const QString& name) {
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = fileList_->topLevelItem(i);
        if (item->text(0) != name) continue;
        fileList_->clearSelection();
        fileList_->setCurrentItem(item);
        item->setSelected(true);
        fileList_->scrollToItem(item);
        fileList_->setFocus();
        return;
    }
}

void OrganizePage::showCurrentFolder() { showFolder(Q(currentFolder().string())); }

void OrganizePage::showFolder(const QString& folder) {
    shownFolder_ = folder;
    fileList_->setUpdatesEnabled(false);
    fileList_->clear();
    int count = 0;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(S(folder), fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!KindOfPath(it->path()) || !it->is_regular_file(ec)) continue;
        ++count;
        const std::string name = it->path().filename().string();
        if (name.starts_with("~$")) continue;  // an office program's lock file: counted, not listed
        files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        auto* row = new QTreeWidgetItem(fileList_);
        row->setText(0, Q(file.filename().string()));
        row->setIcon(0, KindIcon(Q(file.extension().string()).mid(1)));
        row->setText(1, Q(window_.tables().TagsOfDoc(file.string()).join()));
        row->setData(0, Qt::UserRole, Q(file.string()));
    }
    fileList_->setUpdatesEnabled(true);
    window_.setStatus(tr("%1 document(s) in folder").arg(count));
}

void OrganizePage::refreshFromIndex() {
    std::vector<std::string> listed;
    QStringList selected;
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = fileList_->topLevelItem(i);
        listed.push_back(S(row->data(0, Qt::UserRole).toString()));
        if (row->isSelected()) selected << row->text(0);
    }
    std::vector<std::string> present;
    std::error_code ec;
    for (fs::directory_iterator it(S(shownFolder_), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (KindOfPath(it->path()) && it->is_regular_file(ec) && !it->path().filename().string().starts_with("~$"))
            present.push_back(it->path().string());
    }
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    if (listed == present) {
        for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = fileList_->topLevelItem(i);
            row->setText(1, Q(window_.tables().TagsOfDoc(S(row->data(0, Qt::UserRole).toString())).join()));
        }
        return;
    }
    const QString status = window_.statusText();
    showFolder(shownFolder_);
    reselect(selected);
    window_.setStatus(status);
}

void OrganizePage::showSelection() {
    std::vector<std::string> selected;
    for (QTreeWidgetItem* row : fileList_->selectedItems())
        selected.push_back(S(row->data(0, Qt::UserRole).toString()));
    commonTagList_->clear();
    window_.setStatus(tr("%1 document(s) selected").arg(selected.size()));
    if (selected.empty()) return;
    // The index holds what the files hold: after a write it took the values read back from them.
    for (const std::string& tag : CommonTags(window_.tables(), selected).tags()) commonTagList_->addItem(Q(tag));
}

void OrganizePage::selectAll() {
    {
        const QSignalBlocker block(fileList_);  // one refresh for the whole selection, not one per row
        fileList_->selectAll();
    }
    showSelection();
    updateFileMenus();
}

void OrganizePage::setIndexCommandsEnabled(bool enabled) {
    rebuildIndexButton_->setEnabled(enabled);
    rootFolderEdit_->setEnabled(enabled);
    chooseRootButton_->setEnabled(enabled);
}

void OrganizePage::fitColumns() { fileList_->setColumnWidth(0, fileList_->viewport()->width() / 2); }

}  // namespace folimo::ui
