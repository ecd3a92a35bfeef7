/*
 * Builds the widgets of the page and keeps the list of files in step with the folder tree, the
 * disk and the index. A new current node in the tree leads to showFolder(), which reads the
 * directory, makes one row per document and lets fillRow() take tags and title from the index
 * tables. A change of the selected rows leads to showSelection(), which fills the list of common
 * tags. Each row carries its file's full path under Qt::UserRole, and the other steps find the
 * file by it. The constructor makes the widgets before the menus, drops and connections that use
 * them; their texts stay empty until retranslate() runs.
 */
#include "ui/organize_page.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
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

// How the file list shows a kind of document, looked up once per extension.
struct KindLook {
    QIcon icon;
    QString name;  // the platform's name of the file type ("PDF document")
};

// A small icon for a kind of document: the platform's icon for its file type where the icon
// theme has one, else a page in the kind's colour with its extension on it; and the type's name.
const KindLook& KindOfExtension(const QString& extension) {
    // Lives for the whole run, so each extension asks the MIME database and the icon theme once.
    // The returned reference points into this hash, and a later insertion may move its entries:
    // use it up before asking for another extension, as showFolder() does within one row.
    static QHash<QString, KindLook> cache;
    // Lower case makes "PDF" and "pdf" share one entry.
    const QString ext = extension.toLower();
    if (const auto it = cache.constFind(ext); it != cache.constEnd()) return *it;
    // MatchExtension goes by the name alone, so the made-up file "x.pdf" need not exist and no
    // content is read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    QIcon icon;
    if (QIcon::hasThemeIcon(type.iconName()))
        icon = QIcon::fromTheme(type.iconName());
    else if (QIcon::hasThemeIcon(type.genericIconName()))
        icon = QIcon::fromTheme(type.genericIconName());
    // Also reached when the theme claims an icon but hands back an empty one.
    if (icon.isNull()) {
        QPixmap page(32, 32);
        page.fill(Qt::transparent);
        QPainter paint(&page);
        paint.setRenderHint(QPainter::Antialiasing);
        paint.setBrush(QColor(static_cast<QRgb>(IconColourOf(S(ext)))));
        paint.setPen(Qt::NoPen);
        paint.drawRoundedRect(QRectF(3, 1, 26, 30), 3, 3);
        QFont font = paint.font();
        // The page is 26 pixels wide: "PDF" fits at 10 pixels, while four letters such as "DOCX"
        // need the smaller 8.
        font.setPixelSize(ext.size() > 3 ? 8 : 10);
        font.setBold(true);
        paint.setFont(font);
        paint.setPen(Qt::white);
        paint.drawText(QRectF(3, 1, 26, 30), Qt::AlignCenter, ext.toUpper());
        // The painter has to let go of the pixmap before the icon takes a copy of it.
        paint.end();
        icon = QIcon(page);
    }
    return *cache.insert(ext, KindLook{icon, type.comment()});
}

// What a column of the file list sorts by where its text does not do: the date's and the size's
// numbers.
constexpr int kSortValueRole = Qt::UserRole + 1;

// A row of the file list, ordered by the column the list is sorted by; rows equal there keep
// the order of their names.
class FileRow : public QTreeWidgetItem {
public:
    // Passing the list to the base class adds the row to it at once and makes the list its owner.
    // The collator is held by reference, so one object orders all rows and must stay alive as long
    // as rows are compared.
    FileRow(QTreeWidget* list, const QCollator& order) : QTreeWidgetItem(list), order_(order) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        // A row outside a tree has no sort column; the name's column stands in.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortValueRole), theirs = other.data(column, kSortValueRole);
        // Numbers decide only when both rows have one. A file of 900 bytes comes before one of
        // 10,000 this way, though as text "10" would come before "900". The inner comparison gives
        // -1, 1 or 0, the same signs the collator gives.
        int order = mine.isValid() && theirs.isValid()
                        ? (mine.toLongLong() < theirs.toLongLong() ? -1 : mine.toLongLong() > theirs.toLongLong())
                        : order_.compare(text(column), other.text(column));
        // Two files of equal size, for example, fall back to their names; column 0 is the name
        // itself, so a second comparison there would tell nothing new.
        if (order == 0 && column != 0) order = order_.compare(text(0), other.text(0));
        return order < 0;
    }

private:
    const QCollator& order_;
};

// Whole numbers separated by commas, as the layout settings hold them; nothing when one is not.
QList<int> Numbers(const std::string& text) {
    // "120, 80" gives {120, 80}, and an empty part as in "120,,80" is skipped. One bad or negative
    // part, as in "120,x", throws the whole text away. restoreLayout() checks the count, so an
    // empty result leaves the layout as it is.
    QList<int> numbers;
    for (const QString& part : Q(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 0) return {};
        numbers << n;
    }
    return numbers;
}

// The reverse of Numbers(): {120, 80} becomes "120,80", which it reads back unchanged.
std::string Joined(const QList<int>& numbers) {
    QStringList parts;
    for (const int n : numbers) parts << QString::number(n);
    return S(parts.join(QLatin1Char(',')));
}

// A column that shows what the page sets and is never edited in place: the pool tree's
// shortcuts, whose items are editable for their text.
class ReadOnlyColumn : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // With no editor to open, an edit key or a click on this column has no effect, even though the
    // item's flags allow editing.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

// A context menu for the control, opened where the mouse is: a list or tree reports the place
// in its viewport, below its header.
QMenu* ContextMenu(QAbstractScrollArea* owner) {
    // The owner as parent does two jobs: it deletes the menu, and MenuEntry() finds the control
    // through parentWidget().
    auto* menu = new QMenu(owner);
    // Without this policy the control would not send the signal connected below.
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
    // A widget shortcut works only in widgets the action was added to, and the menu alone would
    // not give it to the control. Because each key is tied to its control, Ctrl+C can stand in
    // both the tag list's and the file list's menu without a clash.
    menu->parentWidget()->addAction(action);
    return action;
}

}  // namespace

// The order matters: createFileList() runs before the splitter takes fileList_, and the menus and
// connections come after all three panels, since they use the widgets and actions made before
// them.
OrganizePage::OrganizePage(MainWindow& window) : window_(window) {
    auto* page = new QHBoxLayout(this);
    panels_ = new QSplitter(Qt::Horizontal);
    page->addWidget(panels_);
    createFileList();
    panels_->addWidget(createFolderPanel());
    panels_->addWidget(fileList_);
    panels_->addWidget(createTagPanels());
    // When the window grows, the extra width is shared 2:5:2, most of it going to the files.
    panels_->setStretchFactor(0, 2);
    panels_->setStretchFactor(1, 5);
    panels_->setStretchFactor(2, 2);
    createMenus();
    wireDrops();
    wireTaggingCommands();
    wirePoolCommands();
    wireFileCommands();

    // A path that does not exist is ignored: the tree, the list and the index stay with the former
    // root.
    connect(rootFolderEdit_, &QLineEdit::returnPressed, this, [this] {
        if (QDir(rootFolderEdit_->text()).exists()) setRootFolder(rootFolderEdit_->text());
    });
    connect(chooseRootButton_, &QToolButton::clicked, this, &OrganizePage::chooseRootFolder);
    // The selection model comes into being with setModel() in createFolderPanel(). Giving the tree
    // another model later would replace it, and this connection would have to be made again. The
    // signal comes for mouse, keyboard and setCurrentIndex() alike, so all of them list the
    // folder.
    connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showFolder(folderModel_->filePath(index)); });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { showSelection(); });
    connect(rebuildIndexButton_, &QPushButton::clicked, this, [this] { window_.buildIndex(true); });
    // The command can be called from the menu bar while another page is in front, so this page is
    // shown first.
    connect(fileListActions_.selectAll, &QAction::triggered, this, [this] {
        window_.pages()->setCurrentWidget(this);
        selectAll();
        fileList_->setFocus();
    });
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
    // The member has the plain type QTreeView; wireDrops() casts it back to this one to set its
    // handlers.
    folderTree_ = new DropTarget<QTreeView>;
    folderTree_->setAcceptDrops(true);
    folderTree_->setDragDropMode(QAbstractItemView::DropOnly);
    folderTree_->setModel(folderModel_);
    // Leaves column 0 alone in view.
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
    fileList_->setColumnCount(FileColumns);
    fileList_->setRootIsDecorated(false);
    fileList_->setUniformRowHeights(true);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's collator compares code points under the C locale (LANG=C, containers), numbers
    // included; English's rules order the same letters and know numbers.
    if (QLocale().language() == QLocale::C) nameOrder_ = QCollator(QLocale(QLocale::English));
    // Numeric mode puts "scan2" before "scan10", and with case ignored "Scan2" equals "scan2".
    // Both settings come after the possible replacement of the collator above, which would discard
    // them.
    nameOrder_.setNumericMode(true);
    nameOrder_.setCaseSensitivity(Qt::CaseInsensitive);
    // By name at the start; a click on a title sorts by that column for the rest of the run.
    fileList_->setSortingEnabled(true);
    // Also sets the column that showFolder() sorts by when it turns sorting on again.
    fileList_->sortByColumn(NameColumn, Qt::AscendingOrder);
    fileList_->setDragEnabled(true);
    // Rows can be dragged out, but the list takes no drops itself; the folder tree receives them.
    fileList_->setDragDropMode(QAbstractItemView::DragOnly);
}

QWidget* OrganizePage::createTagPanels() {
    auto* panels = tagPanels_ = new QSplitter(Qt::Vertical);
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
    // Otherwise the shortcut column, being the last, would take the spare width that the tag's
    // text should have.
    poolTree_->header()->setStretchLastSection(false);
    poolTree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    poolTree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    poolTree_->setItemDelegateForColumn(1, new ReadOnlyColumn(poolTree_));
    poolTree_->setDragEnabled(true);
    poolTree_->setAcceptDrops(true);
    poolTree_->setDragDropMode(QAbstractItemView::DragDrop);
    // An edit starts with the platform's edit key or a click on a node already selected. A double
    // click is left out, so it stays free for a command.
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
    // The order of these calls is the order of the entries. retranslate() later uses
    // poolActions_.assignShortcut and the first of shortcutChoices_, so both must exist by then.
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

    // Insert and Delete tag the selected files, as in the tag list beside them.
    QMenu* files = ContextMenu(fileList_);
    fileListActions_.openDocument = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_Return));
    fileListActions_.showMetadata = MenuEntry(files, QKeySequence(Qt::Key_F3));
    fileListActions_.renameFile = MenuEntry(files, QKeySequence(Qt::Key_F2));
    files->addSeparator();
    fileListActions_.addTags = MenuEntry(files, QKeySequence(Qt::Key_Insert));
    fileListActions_.removeTags = MenuEntry(files, QKeySequence(Qt::Key_Delete));
    fileListActions_.copyTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_C));
    fileListActions_.pasteTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_V));
    fileListActions_.replaceTags = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_R));
    files->addSeparator();
    fileListActions_.cutFiles = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::Key_X));
    // Ctrl+V already pastes tags in this list, so files take the key with Shift added; the folder
    // tree uses the same key for the same command.
    fileListActions_.pasteFiles = MenuEntry(files, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    files->addSeparator();
    fileListActions_.openLocation = MenuEntry(files, QKeySequence(Qt::Key_F5));
    // In the Edit menu only; one refresh of the tag list for the whole selection, not one per row.
    fileListActions_.selectAll = new QAction(fileList_);
    fileListActions_.selectAll->setShortcut(QKeySequence::SelectAll);
    fileListActions_.selectAll->setShortcutContext(Qt::WidgetShortcut);
    // It is in no context menu, so it is added to the list by hand; otherwise its key would not
    // work there.
    fileList_->addAction(fileListActions_.selectAll);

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
    // source() is the widget the drag began in, and null for a drag from another program, which is
    // therefore refused. The dragged data is not read: the source's current item stands for it. A
    // point below the last folder has no valid index and is refused too.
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
        // Null when the drop lands on no node, so both commands below must cope with a null
        // target.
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
    commonTagsLabel_->setText(tr("Tags of the selected files:"));
    poolLabel_->setText(tr("My pool of tags:"));
    poolHint_->setText(tr("Right-click here to add a category, or drag a tag of the list above into the pool."));
    rebuildIndexButton_->setText(tr("Rebuild Search Index"));
    // The titles must keep the order of the FileColumn enum, since rows are filled by its values.
    fileList_->setHeaderLabels({tr("Name"), tr("Tags"), tr("Title"), tr("Modified"), tr("Size"), tr("Kind")});

    poolActions_.addCategory->setText(tr("Add &Category…"));
    poolActions_.addTag->setText(tr("Add &Tag…"));
    poolActions_.deleteItem->setText(tr("&Delete"));
    poolActions_.assignShortcut->setText(tr("Assign &Shortcut"));
    // The first choice must exist here; front() on an empty vector is undefined.
    shortcutChoices_.front()->setText(tr("No Shortcut"));
    poolActions_.backupPool->setText(tr("&Back Up Pool of Tags…"));
    poolActions_.restorePool->setText(tr("&Restore Pool of Tags…"));

    tagListActions_.addTags->setText(tr("&Add Tags…"));
    tagListActions_.deleteTags->setText(tr("&Delete Selected Tags"));
    tagListActions_.copyTags->setText(tr("&Copy Tags"));
    tagListActions_.pasteTags->setText(tr("&Paste Tags"));
    tagListActions_.replaceTags->setText(tr("R&eplace with Copied Tags"));
    tagListActions_.renameEverywhere->setText(tr("Re&name Tag Everywhere…"));

    fileListActions_.addTags->setText(tr("&Add Tags…"));
    fileListActions_.removeTags->setText(tr("Remo&ve Tags"));
    fileListActions_.selectAll->setText(tr("Select &All"));
    fileListActions_.openDocument->setText(tr("&Open Document"));
    fileListActions_.renameFile->setText(tr("&Rename File…"));
    fileListActions_.cutFiles->setText(tr("Cu&t Files"));
    fileListActions_.pasteFiles->setText(tr("Paste F&iles"));
    fileListActions_.showMetadata->setText(tr("Edit &Metadata…"));
    fileListActions_.copyTags->setText(tr("&Copy Tags"));
    fileListActions_.pasteTags->setText(tr("&Paste Tags"));
    fileListActions_.replaceTags->setText(tr("R&eplace with Copied Tags"));
    fileListActions_.openLocation->setText(tr("Open &Location in File Manager"));
    // The toolbar shows icons: its tooltips say what each one does.
    fileListActions_.addTags->setToolTip(tr("Add tags to the selected files"));
    fileListActions_.removeTags->setToolTip(tr("Remove tags from the selected files"));
    fileListActions_.copyTags->setToolTip(tr("Copy the tags of the selected files"));
    fileListActions_.pasteTags->setToolTip(tr("Add the copied tags to the selected files"));
    fileListActions_.showMetadata->setToolTip(tr("Edit the title, subject, author and keywords of the selected file"));

    folderActions_.renameFolder->setText(tr("Rename Fol&der…"));
    folderActions_.addFolder->setText(tr("New &Folder…"));
    folderActions_.deleteFolder->setText(tr("D&elete Folder"));
    folderActions_.pasteFiles->setText(tr("Paste F&iles"));
    folderActions_.openLocation->setText(tr("Open &Location in File Manager"));
}

QString OrganizePage::rootFolder() const { return rootFolderEdit_->text(); }

// The tree's current folder can differ from shownFolder_: selectFolder() lists a folder the tree
// does not know without moving the current node. With no current node the root folder's text is
// used.
fs::path OrganizePage::currentFolder() const {
    const QModelIndex index = folderTree_->currentIndex();
    return fs::path(S(index.isValid() ? folderModel_->filePath(index) : rootFolderEdit_->text()));
}

void OrganizePage::showRootAtStart(const QString& root) {
    rootFolderEdit_->setText(root);
    showRoot(root);
}

// Does not test whether the folder exists: the handler of the Enter key does so before calling,
// and chooseRootFolder() passes on what the user picked.
void OrganizePage::setRootFolder(const QString& folder) {
    rootFolderEdit_->setText(folder);
    showRoot(folder);
    window_.prompter().inform(
        tr("Folimo has to create a search index for the current root directory. This may take some time."));
    folderTree_->setFocus();
    window_.buildIndex(false);
}

void OrganizePage::chooseRootFolder() {
    // Without an answer the root and its index stay untouched.
    if (const auto folder = window_.prompter().chooseFolder(rootFolderEdit_->text())) setRootFolder(*folder);
}

// The model gets the new root first, because both indexes below are asked of it afterwards. A tree
// view does not draw its root index, so viewRoot() stays hidden and the root folder appears as
// rootNode() beneath it.
void OrganizePage::showRoot(const QString& root) {
    folderModel_->setRoot(root);
    folderTree_->setRootIndex(folderModel_->viewRoot());
    folderTree_->expand(folderModel_->rootNode());
}

void OrganizePage::showFirstTime() {
    poolTree_->collapseAll();
    // Selecting the root folder's node lists its files.
    folderTree_->setCurrentIndex(folderModel_->rootNode());
    // If the root's node could not become current, no signal has listed the files, so they are
    // listed directly.
    if (!folderTree_->currentIndex().isValid()) showFolder(rootFolderEdit_->text());
    folderTree_->setFocus();
}

void OrganizePage::selectFolder(const QString& folder) {
    const QModelIndex index = folderModel_->indexOf(folder);
    // Setting the index that is already current sends no signal and would list nothing. That case
    // and a folder outside the tree go to the direct call below.
    if (index.isValid() && index != folderTree_->currentIndex()) {
        folderTree_->setCurrentIndex(index);  // lists it
        folderTree_->scrollTo(index);
    } else {
        // Cleaning turns "a/b/../c/" into "a/c", so the rows' paths are built on a plain folder
        // path.
        showFolder(QDir::cleanPath(folder));
    }
}

// The name must match exactly, letter case included. When no row has it, selection and focus stay
// as they were.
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
    // refreshFromIndex() reads this folder again later, so it is set even when the folder turns
    // out to be empty or unreadable.
    shownFolder_ = folder;
    fileList_->setUpdatesEnabled(false);
    fileList_->clear();
    int count = 0;
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error code instead of exceptions, an unreadable folder gives an empty list, and an
    // error on the way ends the loop with the files found so far.
    for (fs::directory_iterator it(S(folder), fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A file whose state cannot be read is passed over: the next increment sets the error code
        // anew, so one such file does not end the loop.
        if (!KindOfPath(it->path()) || !it->is_regular_file(ec)) continue;
        ++count;
        const std::string name = it->path().filename().string();
        if (name.starts_with("~$")) continue;  // an office program's lock file: counted, not listed
        files.push_back(it->path());
    }
    // Sorted once when all rows are in, not at every row.
    fileList_->setSortingEnabled(false);
    for (const fs::path& file : files) {
        auto* row = new FileRow(fileList_, nameOrder_);
        row->setText(NameColumn, Q(file.filename().string()));
        // The key of the row: fillRow(), showSelection() and refreshFromIndex() read the path from
        // here, not from the shown name.
        row->setData(NameColumn, Qt::UserRole, Q(file.string()));
        // The extension comes with its dot, as ".pdf"; mid(1) leaves "pdf".
        const KindLook& kind = KindOfExtension(Q(file.extension().string()).mid(1));
        row->setIcon(NameColumn, kind.icon);
        row->setText(KindColumn, kind.name);
        row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        fillRow(row);
    }
    // Turning sorting on sorts at once by the column chosen last, so the user's choice carries
    // over to the next folder.
    fileList_->setSortingEnabled(true);
    fileList_->setUpdatesEnabled(true);
    // The rows are new and have lost the grey of cut files, so it is put on again.
    showCutRows();
    updateCommands();
    window_.setStatus(tr("%n document(s) in the folder", nullptr, count));
}

// Call it with sorting off, as both callers do: with sorting on, a new text in the sorted column
// could move the row in the middle of a loop over row numbers.
void OrganizePage::fillRow(QTreeWidgetItem* row) const {
    const QString path = row->data(NameColumn, Qt::UserRole).toString();
    const QFileInfo info(path);
    const QLocale locale;
    row->setText(TagsColumn, Q(window_.tables().TagsOfDoc(S(path)).join()));
    row->setText(TitleColumn, Q(window_.tables().TitleOfDoc(S(path))));
    row->setText(ModifiedColumn, locale.toString(info.lastModified(), QLocale::ShortFormat));
    // The text follows the user's locale and would not sort by time; the milliseconds do. The size
    // below gets its bytes for the same reason.
    row->setData(ModifiedColumn, kSortValueRole, info.lastModified().toMSecsSinceEpoch());
    row->setText(SizeColumn, locale.formattedDataSize(info.size()));
    row->setData(SizeColumn, kSortValueRole, info.size());
}

void OrganizePage::refreshFromIndex() {
    std::vector<std::string> listed;
    // Names, not row pointers, are kept, because listing the folder again deletes the rows. Within
    // one folder a name is unique.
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
        // Must keep the same files as showFolder() lists. If the two tests drifted apart, the
        // comparison below would fail each time such a file is present, and the folder would be
        // listed anew at every change of the index.
        if (KindOfPath(it->path()) && it->is_regular_file(ec) && !it->path().filename().string().starts_with("~$"))
            present.push_back(it->path().string());
    }
    // Rows stand in the user's sort order and the directory gives no fixed order, so both sides
    // are sorted before they are compared.
    std::sort(listed.begin(), listed.end());
    std::sort(present.begin(), present.end());
    if (listed == present) {
        // Rows keep their places while they change; the list is sorted again once.
        fileList_->setSortingEnabled(false);
        for (int i = 0; i < fileList_->topLevelItemCount(); ++i) fillRow(fileList_->topLevelItem(i));
        fileList_->setSortingEnabled(true);
        return;
    }
    // showFolder() writes its own count to the status bar, so the former text is put back at the
    // end.
    const QString status = window_.statusText();
    showFolder(shownFolder_);
    reselect(selected);
    window_.setStatus(status);
}

void OrganizePage::showSelection() {
    std::vector<std::string> selected;
    for (QTreeWidgetItem* row : fileList_->selectedItems())
        selected.push_back(S(row->data(0, Qt::UserRole).toString()));
    // Cleared before the early return, so an empty selection leaves no tags of the former one
    // behind.
    commonTagList_->clear();
    window_.setStatus(tr("%n document(s) selected", nullptr, Count(selected.size())));
    if (selected.empty()) {
        updateCommands();
        return;
    }
    // The index holds what the files hold: after a write it took the values read back from them.
    for (const std::string& tag : CommonTags(window_.tables(), selected).tags()) commonTagList_->addItem(Q(tag));
    updateCommands();
}

void OrganizePage::selectAll() {
    {
        // The block ends with the inner braces, and showSelection() then does by hand what the
        // held signal would have done. The rows still show as selected, because the view listens
        // to its selection model, which is not blocked.
        const QSignalBlocker block(fileList_);  // one refresh for the whole selection, not one per row
        fileList_->selectAll();
    }
    showSelection();
}

void OrganizePage::setIndexCommandsEnabled(bool enabled) {
    rebuildIndexButton_->setEnabled(enabled);
    rootFolderEdit_->setEnabled(enabled);
    chooseRootButton_->setEnabled(enabled);
    // Set before updateCommands(), which is to judge by the new state.
    rebuilding_ = !enabled;
    updateCommands();  // the tagging commands wait for a rebuild
}

void OrganizePage::fitColumns() {
    const int width = fileList_->viewport()->width();
    // Below 200 pixels the list has no useful width yet. columnsSized_ stays false then, so a
    // later call tries again.
    if (columnsSized_ || width < 200) return;
    // The date and the size as wide as their longest texts; name, tags and title share the rest,
    // the kind takes what is left. Once: then the widths are the user's.
    const QFontMetrics metrics(fileList_->font());
    const int padding = 3 * fileList_->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    const QLocale locale;
    // A sample with two digits in day, month and hour, to come near the longest date. The size
    // below does likewise: 999'900'000 bytes read "953.58 MiB" under English rules.
    const int dateWidth =
        metrics.horizontalAdvance(locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat));
    const int sizeWidth = metrics.horizontalAdvance(locale.formattedDataSize(999'900'000));
    fileList_->setColumnWidth(ModifiedColumn, dateWidth + padding);
    fileList_->setColumnWidth(SizeColumn, sizeWidth + padding);
    // With a width of 1000, a date of 120, a size of 80 and padding of 20, 760 remain and 85
    // percent of that is 646. Name, tags and title get 258, 226 and 161; about 115 are left for
    // the kind. The floor of 300 keeps the three readable in a narrow list, which may then have to
    // scroll.
    const int rest = std::max(width - dateWidth - sizeWidth - 2 * padding, 300) * 85 / 100;
    fileList_->setColumnWidth(NameColumn, rest * 40 / 100);
    fileList_->setColumnWidth(TagsColumn, rest * 35 / 100);
    fileList_->setColumnWidth(TitleColumn, rest * 25 / 100);
    columnsSized_ = true;
}

void OrganizePage::restoreLayout(const Settings& settings) {
    const QList<int> widths = Numbers(settings.read(keys::FileListColumns));
    // All or nothing: widths saved for another number of columns are ignored, and fitColumns()
    // still does its work.
    if (widths.size() == FileColumns) {
        // At least 20 pixels, so a column saved with width 0 comes back visible.
        for (int c = 0; c < FileColumns; ++c) fileList_->setColumnWidth(c, std::max(widths[c], 20));
        columnsSized_ = true;
    }
    // The count must match the splitter's panels here too; otherwise its sizes stay as they are.
    if (const QList<int> sizes = Numbers(settings.read(keys::OrganizePanels)); sizes.size() == panels_->count())
        panels_->setSizes(sizes);
    if (const QList<int> sizes = Numbers(settings.read(keys::TagPanels)); sizes.size() == tagPanels_->count())
        tagPanels_->setSizes(sizes);
}

void OrganizePage::saveLayout(Settings& settings) const {
    QList<int> widths;
    // Written in the order of the FileColumn enum, by which restoreLayout() reads them; reordering
    // the enum would give saved widths to the wrong columns.
    for (int c = 0; c < FileColumns; ++c) widths << fileList_->columnWidth(c);
    settings.write(keys::FileListColumns, Joined(widths));
    settings.write(keys::OrganizePanels, Joined(panels_->sizes()));
    settings.write(keys::TagPanels, Joined(tagPanels_->sizes()));
}

}  // namespace folimo::ui
