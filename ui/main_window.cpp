#include "ui/main_window.h"
#include "ui/qt_text.h"

#include "ui/drop_widgets.h"
#include "ui/filter_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/config_folder.h"
#include "formats/metadata_io.h"
#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "organizer/about_text.h"
#include "organizer/tagging.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {


// Where the program's own data (catalogues, sample pool) lie: beside the program in a build
// folder, under ../share/folimo once installed, in the bundle's Resources folder on macOS.
QString DataFolder() {
    const QString beside = QCoreApplication::applicationDirPath();
    for (const QString& folder : {beside, beside + QStringLiteral("/../share/folimo"), beside + QStringLiteral("/../Resources")}) {
        if (QDir(folder + QStringLiteral("/languages")).exists()) return QDir::cleanPath(folder);
    }
    return beside;
}

// The folder of the translation catalogues.
QString LanguagesFolder() { return DataFolder() + QStringLiteral("/languages"); }

// A small icon for a kind of document: the platform's icon for its file type where the icon
// theme has one, else a page in the kind's colour with its extension on it.
QIcon KindIcon(const QString& extension) {
    static QHash<QString, QIcon> cache;
    const QString ext = extension.toLower();
    if (const auto it = cache.constFind(ext); it != cache.constEnd()) return *it;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    QIcon icon;
    if (QIcon::hasThemeIcon(type.iconName())) icon = QIcon::fromTheme(type.iconName());
    else if (QIcon::hasThemeIcon(type.genericIconName())) icon = QIcon::fromTheme(type.genericIconName());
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

}  // namespace

// The folder tree shows the root folder as its one top node, with the folders below it. The file
// system model lists the root's siblings too; this filter keeps only the root at that level.
class RootFolderModel : public QSortFilterProxyModel {
public:
    explicit RootFolderModel(QObject* parent) : QSortFilterProxyModel(parent), files_(new QFileSystemModel(this)) {
        files_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);  // hidden folders (".backup") stay out
        setSourceModel(files_);
    }
    void setRoot(const QString& root) {
        root_ = QDir::cleanPath(root);
        const QFileInfo info(root_);
        above_ = info.isRoot() ? QString() : info.absolutePath();
        files_->setRootPath(above_.isEmpty() ? root_ : above_);
        invalidateFilter();
    }
    // The index the view starts from (the root's parent) and the root's own node.
    QModelIndex viewRoot() const { return above_.isEmpty() ? QModelIndex() : mapFromSource(files_->index(above_)); }
    QModelIndex rootNode() const { return mapFromSource(files_->index(root_)); }
    QString filePath(const QModelIndex& index) const { return files_->filePath(mapToSource(index)); }
    QModelIndex indexOf(const QString& path) const { return mapFromSource(files_->index(QDir::cleanPath(path))); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex index = files_->index(row, 0, parent);
        const bool rootLevel = above_.isEmpty() ? !parent.isValid() : files_->filePath(parent) == above_;
        return !rootLevel || QDir::cleanPath(files_->filePath(index)) == root_;
    }

private:
    QFileSystemModel* files_;
    QString root_, above_;
};

MainWindow::MainWindow(fs::path configFolder, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter) {
    // 1-2: the clipboards start empty; the drop handlers come with the file commands.
    // 3-4: configuration folder and settings store.
    std::error_code ec;
    fs::create_directories(configFolder, ec);
    configFolder_ = configFolder;
    try {
        settings_ = Settings(SettingsFile(configFolder_));
    } catch (const Error& e) {
        rootNotice_ = Q(e.what());  // an unreadable config.ini: defaults for this run
        settings_ = Settings();
    }
    createWidgets();
    createMenus();
    // 5-6: language.
    applyLanguage(Q(settings_.read(keys::Language)));
    // 7: status bar.
    versionLabel_->setText(tr("Folimo Version ") + FileVersionAsString());
    versionLabel_->setMinimumWidth(QFontMetrics(versionLabel_->font()).horizontalAdvance(QStringLiteral("Folimo Version 1.0.1")) + 50);
    // 8: window size.
    resize(settings_.read(keys::FormWidth), settings_.read(keys::FormHeight));
    // 9: root folder; one that no longer exists gives the home folder.
    QString root = Q(settings_.read(keys::RootFolder));
    if (!QDir(root).exists()) {
        rootNotice_ = tr("The root folder %1 does not exist.").arg(root);
        root = QDir::homePath();
    }
    rootFolderEdit_->setText(root);
    showRoot(root);
    // 10: pool of tags.
    loadPool();
    // 11, 14: options.
    confirmDeleteBox_->setChecked(settings_.read(keys::ConfirmDeleteTag));
    includeSubfoldersBox_->setChecked(settings_.read(keys::IncludeSubs));
    changeModifyDateBox_->setChecked(settings_.read(keys::ChangeModifyDate));
    backupBox_->setChecked(settings_.read(keys::Backup));
    backupCountSpin_->setVisible(backupBox_->isChecked());
    xmpFirstBox_->setChecked(settings_.read(keys::XmlPrio));
    backupCountSpin_->setValue(settings_.read(keys::Backups));
    // 12-13: separator.
    readSeparatorSetting();
    // 15: categories of the Find page.
    fillCategoryBox();
    // 17: the index.
    tables_.Load(configFolder_);
    // 18: About text.
    retranslateUi();
}

MainWindow::~MainWindow() {
    cancelBuild_ = true;
    if (buildThread_.joinable()) buildThread_.join();
}

QString MainWindow::FileVersionAsString() { return QStringLiteral(FOLIMO_VERSION); }

QString MainWindow::statusText() const { return statusText_->text(); }

QString MainWindow::rootFolder() const { return rootFolderEdit_->text(); }

QCheckBox* MainWindow::optionBox(int number) const {
    switch (number) {
        case 1: return confirmDeleteBox_;
        case 2: return includeSubfoldersBox_;
        case 4: return changeModifyDateBox_;
        case 5: return backupBox_;
        case 6: return xmpFirstBox_;
        default: return nullptr;
    }
}

QRadioButton* MainWindow::separatorButton(int index) const {
    return index == 0 ? commaButton_ : index == 1 ? semicolonButton_ : blankButton_;
}

void MainWindow::createWidgets() {
    setWindowTitle(QStringLiteral("Folimo"));
    pages_ = new QTabWidget(this);
    setCentralWidget(pages_);
    statusText_ = new QLabel(this);
    versionLabel_ = new QLabel(this);
    versionLabel_->setAlignment(Qt::AlignCenter);
    cancelBuildButton_ = new QPushButton(this);
    cancelBuildButton_->hide();
    statusBar()->addWidget(statusText_, 1);
    statusBar()->addPermanentWidget(cancelBuildButton_);
    statusBar()->addPermanentWidget(versionLabel_);
    connect(cancelBuildButton_, &QPushButton::clicked, this, [this] { cancelBuild_ = true; });
    connect(pages_, &QTabWidget::currentChanged, this, [this] { setStatus(QString()); });

    // Organize: root folder and folder tree | file list | tag list over pool tree.
    organizePage_ = new QWidget;
    auto* organize = new QHBoxLayout(organizePage_);
    auto* split = new QSplitter(Qt::Horizontal);
    organize->addWidget(split);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    rootFolderLabel_ = new QLabel;
    rootFolderEdit_ = new QLineEdit;
    chooseRootButton_ = new QToolButton;
    chooseRootButton_->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(rootFolderEdit_);
    rootRow->addWidget(chooseRootButton_);
    folderModel_ = new RootFolderModel(this);
    auto* folderTree = new DropTarget<QTreeView>;
    folderTree_ = folderTree;
    folderTree_->setAcceptDrops(true);
    folderTree_->setDragDropMode(QAbstractItemView::DropOnly);
    // Files of the file list dropped onto a folder move there.
    folderTree->accepts = [this, folderTree](QDropEvent* e) {
        return e->source() == fileList_ && fileList_->currentItem() &&
               folderTree->indexAt(e->position().toPoint()).isValid();
    };
    folderTree->dropped = [this, folderTree](QDropEvent* e) {
        dropFilesOnFolder(folderModel_->filePath(folderTree->indexAt(e->position().toPoint())));
    };
    folderTree_->setModel(folderModel_);
    for (int c = 1; c < 4; ++c) folderTree_->hideColumn(c);
    folderTree_->setHeaderHidden(true);
    rebuildIndexButton_ = new QPushButton;
    leftLayout->addWidget(rootFolderLabel_);
    leftLayout->addLayout(rootRow);
    leftLayout->addWidget(folderTree_);
    leftLayout->addWidget(rebuildIndexButton_);
    fileList_ = new QTreeWidget;
    fileList_->setColumnCount(2);
    fileList_->setRootIsDecorated(false);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setSortingEnabled(false);
    fileList_->setDragEnabled(true);
    fileList_->setDragDropMode(QAbstractItemView::DragOnly);
    auto* right = new QSplitter(Qt::Vertical);
    auto* tagsPart = new QWidget;
    auto* tagsLayout = new QVBoxLayout(tagsPart);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    commonTagsLabel_ = new QLabel;
    auto* tagList = new DropListWidget;
    commonTagList_ = tagList;
    commonTagList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    commonTagList_->setSortingEnabled(true);
    commonTagList_->setDragEnabled(true);
    commonTagList_->setAcceptDrops(true);
    commonTagList_->setDragDropMode(QAbstractItemView::DragDrop);
    tagsLayout->addWidget(commonTagsLabel_);
    tagsLayout->addWidget(commonTagList_);
    auto* poolPart = new QWidget;
    auto* poolLayout = new QVBoxLayout(poolPart);
    poolLayout->setContentsMargins(0, 0, 0, 0);
    poolLabel_ = new QLabel;
    auto* poolTree = new DropTreeWidget;
    poolTree_ = poolTree;
    poolTree_->setHeaderHidden(true);
    poolTree_->setDragEnabled(true);
    poolTree_->setAcceptDrops(true);
    poolTree_->setDragDropMode(QAbstractItemView::DragDrop);
    poolTree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Only pool nodes land on the tag list; onto the pool go pool nodes and tag list entries
    // whose text no node has yet.
    tagList->accepts = [this](QDropEvent* e) { return e->source() == poolTree_ && poolTree_->currentItem(); };
    tagList->dropped = [this](QDropEvent*) { dropPoolTagOnFiles(poolTree_->currentItem()); };
    poolTree->accepts = [this](QDropEvent* e) {
        if (e->source() == poolTree_) return true;
        if (e->source() != commonTagList_ || !commonTagList_->currentItem()) return false;
        const std::string text = S(commonTagList_->currentItem()->text());
        return pool_.canDropFromTagList(std::string_view(text));
    };
    poolTree->dropped = [this](QDropEvent* e) {
        QTreeWidgetItem* target = poolTree_->itemAt(e->position().toPoint());
        if (e->source() == poolTree_) movePoolNode(poolTree_->currentItem(), target);
        else dropTagListEntryOnPool(target);
    };
    poolLayout->addWidget(poolLabel_);
    poolLayout->addWidget(poolTree_);
    right->addWidget(tagsPart);
    right->addWidget(poolPart);
    split->addWidget(left);
    split->addWidget(fileList_);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    split->setStretchFactor(2, 2);
    pages_->addTab(organizePage_, QString());

    connect(rootFolderEdit_, &QLineEdit::returnPressed, this, [this] {
        if (QDir(rootFolderEdit_->text()).exists()) SetRootFolder(rootFolderEdit_->text());
    });
    connect(chooseRootButton_, &QToolButton::clicked, this, [this] {
        if (const auto folder = prompter_.chooseFolder(rootFolderEdit_->text())) SetRootFolder(*folder);
    });
    connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showFolder(folderModel_->filePath(index)); });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { showSelection(); });
    connect(rebuildIndexButton_, &QPushButton::clicked, this, [this] { buildIndex(true); });
    auto* selectAllKey = new QShortcut(QKeySequence::SelectAll, fileList_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(selectAllKey, &QShortcut::activated, this, [this] { selectAll(); });

    // Find: the search controls; the search and the filter come with their own step.
    findPage_ = new QWidget;
    auto* find = new QVBoxLayout(findPage_);
    auto* bar = new QHBoxLayout;
    findLabel_ = new QLabel;
    searchEdit_ = new QLineEdit;
    categoryLabel_ = new QLabel;
    categoryBox_ = new QComboBox;
    findLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    categoryLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bar->addWidget(findLabel_);
    bar->addWidget(searchEdit_, 1);
    bar->addWidget(categoryLabel_);
    bar->addWidget(categoryBox_, 1);
    searchButton_ = new QToolButton;
    searchButton_->setIcon(QIcon::hasThemeIcon(QStringLiteral("edit-find")) ? QIcon::fromTheme(QStringLiteral("edit-find"))
                                                                         : style()->standardIcon(QStyle::SP_FileDialogContentsView));
    filterButton_ = new QToolButton;
    filterButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->insertWidget(2, searchButton_);
    bar->addWidget(filterButton_);
    find->addLayout(bar);
    resultGrid_ = new QTableWidget(1, 6);  // the title row and one empty row until a search
    resultGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    resultGrid_->horizontalHeader()->setStretchLastSection(true);
    resultGrid_->verticalHeader()->hide();
    resultGrid_->setWordWrap(false);
    find->addWidget(resultGrid_, 1);
    pages_->addTab(findPage_, QString());

    // Options.
    optionsPage_ = new QWidget;
    auto* options = new QVBoxLayout(optionsPage_);
    confirmDeleteBox_ = new QCheckBox;
    includeSubfoldersBox_ = new QCheckBox;
    changeModifyDateBox_ = new QCheckBox;
    backupBox_ = new QCheckBox;
    backupCountSpin_ = new QSpinBox;
    backupCountSpin_->setRange(0, 5);
    xmpFirstBox_ = new QCheckBox;
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(backupBox_);
    backupRow->addWidget(backupCountSpin_);
    backupRow->addStretch(1);
    separatorLabel_ = new QLabel;
    commaButton_ = new QRadioButton;
    semicolonButton_ = new QRadioButton;
    blankButton_ = new QRadioButton;
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(separatorLabel_);
    separatorRow->addWidget(commaButton_);
    separatorRow->addWidget(semicolonButton_);
    separatorRow->addWidget(blankButton_);
    separatorRow->addStretch(1);
    languageBox_ = new QComboBox;
    languageBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(languageBox_);
    languageRow->addStretch(1);
    options->addWidget(confirmDeleteBox_);
    options->addWidget(includeSubfoldersBox_);
    options->addWidget(changeModifyDateBox_);
    options->addLayout(backupRow);
    options->addWidget(xmpFirstBox_);
    options->addLayout(separatorRow);
    options->addLayout(languageRow);
    options->addStretch(1);
    // A new message in the user's mail program; the user chooses where it goes.
    feedbackLink_ = new QLabel;
    feedbackLink_->setOpenExternalLinks(true);
    options->addWidget(feedbackLink_);
    pages_->addTab(optionsPage_, QString());
    const auto bind = [this](QCheckBox* box, const BoolKey& key) {
        connect(box, &QCheckBox::toggled, this, [this, &key](bool on) { settings_.write(key, on); });
    };
    bind(confirmDeleteBox_, keys::ConfirmDeleteTag);
    bind(includeSubfoldersBox_, keys::IncludeSubs);
    bind(changeModifyDateBox_, keys::ChangeModifyDate);
    bind(backupBox_, keys::Backup);
    bind(xmpFirstBox_, keys::XmlPrio);
    connect(backupBox_, &QCheckBox::toggled, backupCountSpin_, &QWidget::setVisible);
    connect(backupCountSpin_, &QSpinBox::valueChanged, this, [this](int n) { settings_.write(keys::Backups, n); });
    connect(commaButton_, &QRadioButton::clicked, this, [this] { ChangeSeparator(0); });
    connect(semicolonButton_, &QRadioButton::clicked, this, [this] { ChangeSeparator(1); });
    connect(blankButton_, &QRadioButton::clicked, this, [this] { ChangeSeparator(2); });
    connect(languageBox_, &QComboBox::activated, this, [this](int item) { ChangeLanguage(item); });

    // About.
    aboutPage_ = new QWidget;
    auto* about = new QVBoxLayout(aboutPage_);
    aboutText_ = new QTextBrowser;
    aboutText_->setOpenExternalLinks(true);
    about->addWidget(aboutText_);
    pages_->addTab(aboutPage_, QString());
}

void MainWindow::createMenus() {
    // The commands behind these entries come with the organizer's commands; until then the
    // entries are there and disabled.
    const auto menu = [this](QWidget* owner) {
        auto* m = new QMenu(owner);
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, m, [m, owner](const QPoint& at) { m->popup(owner->mapToGlobal(at)); });
        return m;
    };
    const auto item = [](QMenu* m, const char* text, const QKeySequence& key = {}) {
        QAction* a = m->addAction(QCoreApplication::translate("folimo::ui::MainWindow", text));
        a->setShortcut(key);
        a->setEnabled(false);
        a->setProperty("source", QByteArray(text));
        // The shortcut works while the menu's own control has the focus.
        a->setShortcutContext(Qt::WidgetShortcut);
        m->parentWidget()->addAction(a);
        return a;
    };
    poolMenu_ = menu(poolTree_);
    item(poolMenu_, QT_TR_NOOP("Add category"));
    item(poolMenu_, QT_TR_NOOP("Add tag"));
    item(poolMenu_, QT_TR_NOOP("Delete item"));
    poolMenu_->addSeparator();
    item(poolMenu_, QT_TR_NOOP("Backup Pool of Tags"));
    item(poolMenu_, QT_TR_NOOP("Restore Pool of Tags"));
    tagListMenu_ = menu(commonTagList_);
    item(tagListMenu_, QT_TR_NOOP("Add tag(s) (separate with ';')"), QKeySequence(Qt::Key_Insert));
    item(tagListMenu_, QT_TR_NOOP("Delete selected tag(s)"), QKeySequence(Qt::Key_Delete));
    tagListMenu_->addSeparator();
    item(tagListMenu_, QT_TR_NOOP("Copy tag(s) to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(tagListMenu_, QT_TR_NOOP("Paste tag(s) from clipboard"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(tagListMenu_, QT_TR_NOOP("Replace tag(s) with clipboard"), QKeySequence(Qt::CTRL | Qt::Key_R));
    fileListMenu_ = menu(fileList_);
    item(fileListMenu_, QT_TR_NOOP("Open PDF (double click)"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    item(fileListMenu_, QT_TR_NOOP("Rename file"), QKeySequence(Qt::Key_F2));
    item(fileListMenu_, QT_TR_NOOP("Cut File(s)"), QKeySequence(Qt::CTRL | Qt::Key_X));
    item(fileListMenu_, QT_TR_NOOP("Paste File(s)"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    item(fileListMenu_, QT_TR_NOOP("Show / edit full meta data"), QKeySequence(Qt::Key_F3));
    fileListMenu_->addSeparator();
    item(fileListMenu_, QT_TR_NOOP("Copy tag(s) to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(fileListMenu_, QT_TR_NOOP("Paste tag(s) from Clipboard"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(fileListMenu_, QT_TR_NOOP("Replace tag(s) with clipboard"), QKeySequence(Qt::CTRL | Qt::Key_R));
    fileListMenu_->addSeparator();
    item(fileListMenu_, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    resultMenu_ = menu(resultGrid_);
    item(resultMenu_, QT_TR_NOOP("Open Document (double click)"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    item(resultMenu_, QT_TR_NOOP("Navigate to organizer"), QKeySequence(Qt::CTRL | Qt::Key_O));
    resultMenu_->addSeparator();
    item(resultMenu_, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    folderMenu_ = menu(folderTree_);
    item(folderMenu_, QT_TR_NOOP("Rename folder"));
    item(folderMenu_, QT_TR_NOOP("Add folder"));
    item(folderMenu_, QT_TR_NOOP("Delete folder"));
    folderMenu_->addSeparator();
    item(folderMenu_, QT_TR_NOOP("Paste File(s)"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    folderMenu_->addSeparator();
    item(folderMenu_, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    wireOrganizeCommands();
    wireFileCommands();
    wireFindPage();
}

void MainWindow::retranslateUi() {
    pages_->setTabText(0, tr("Organize"));
    pages_->setTabText(1, tr("Find"));
    pages_->setTabText(2, tr("Options"));
    pages_->setTabText(3, tr("About"));
    versionLabel_->setText(tr("Folimo Version ") + FileVersionAsString());
    cancelBuildButton_->setText(tr("Cancel"));
    rootFolderLabel_->setText(tr("Root folder:"));
    commonTagsLabel_->setText(tr("Tag(s) of file(s) selected:"));
    poolLabel_->setText(tr("My pool of tags:"));
    rebuildIndexButton_->setText(tr("Rebuild search index"));
    fileList_->setHeaderLabels({tr("Name"), tr("Tags")});
    findLabel_->setText(tr("Tag or part of file name:"));
    categoryLabel_->setText(tr("Category:"));
    confirmDeleteBox_->setText(tr("Prompt for confirmation before deleting "));
    includeSubfoldersBox_->setText(tr("Include subdirectories when building index"));
    changeModifyDateBox_->setText(tr("Change \"ModifyDate\" to current date when updating metadata (does not apply to music and picture files)"));
    backupBox_->setText(tr("Backups to hidden folder '.backup': "));
    xmpFirstBox_->setText(tr("Prioritize XML tags in PDF (if exist)"));
    separatorLabel_->setText(tr("Tag separator"));
    feedbackLink_->setText(QStringLiteral("<a href=\"mailto:?subject=Folimo%20") + FileVersionAsString() +
                           QStringLiteral("\">") + tr("Send feedback").toHtmlEscaped() + QStringLiteral("</a>"));
    commaButton_->setText(tr("comma (,)"));
    semicolonButton_->setText(tr("semicolon (;)"));
    blankButton_->setText(tr("space ( )"));
    for (QMenu* m : {poolMenu_, tagListMenu_, resultMenu_, fileListMenu_, folderMenu_}) {
        for (QAction* a : m->actions()) {
            const QByteArray source = a->property("source").toByteArray();
            if (!source.isEmpty()) a->setText(QCoreApplication::translate("folimo::ui::MainWindow", source.constData()));
        }
    }
    setLanguageTexts();
    if (filterDialog_) filterDialog_->retranslate();
    const QPalette palette = QApplication::palette();
    const QColor bg = palette.color(QPalette::Window), fg = palette.color(QPalette::WindowText);
    const bool dark = IsDarkTheme({bg.red(), bg.green(), bg.blue()}, {fg.red(), fg.green(), fg.blue()});
    aboutText_->setHtml(Q(BuildAboutText(dark, [](const char* english) {
        return S(QCoreApplication::translate("folimo::ui::MainWindow", english));
    })));
}

void MainWindow::setLanguageTexts() {
    // These few texts are set by code for each language, not taken from the catalogue.
    const bool german = languageCode_ == QStringLiteral("de");
    languageBox_->clear();
    languageBox_->addItem(german ? QStringLiteral("Deutsch") : QStringLiteral("German"));
    languageBox_->addItem(german ? QStringLiteral("Englisch") : QStringLiteral("English"));
    languageBox_->setPlaceholderText(german ? QStringLiteral("Sprache ändern") : QStringLiteral("Toggle language"));
    languageBox_->setCurrentIndex(-1);
    resultGrid_->setHorizontalHeaderLabels(
        {german ? QStringLiteral("Dateiname") : QStringLiteral("Filename"),
         german ? QStringLiteral("Ablageort") : QStringLiteral("Location"),
         german ? QStringLiteral("Kategorien") : QStringLiteral("Categories"), tr("Tags"), tr("CreateDate"),
         tr("ModifyDate")});
}

void MainWindow::applyLanguage(const QString& code) {
    // Any code but "de" gives the built-in English texts; the box still offers both languages.
    languageCode_ = code == QStringLiteral("de") ? code : QStringLiteral("en");
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (languageCode_ == QStringLiteral("de")) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("folimo_de"), LanguagesFolder())) {
            QCoreApplication::installTranslator(translator.get());
            translator_ = std::move(translator);
        }
    }
}

void MainWindow::ChangeLanguage(int item) {
    if (item < 0 || item > 1) return;
    applyLanguage(item == 0 ? QStringLiteral("de") : QStringLiteral("en"));
    retranslateUi();
    settings_.write(keys::Language, S(languageCode_));
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}

void MainWindow::readSeparatorSetting() {
    const int value = settings_.read(keys::Separator);
    if (value < 0 || value > 2) return;
    SetCurrentSeparator(SeparatorFromSetting(value));
    // Checked without the click handler: start-up never asks the separator question.
    const QSignalBlocker b1(commaButton_), b2(semicolonButton_), b3(blankButton_);
    separatorButton(value)->setChecked(true);
}

void MainWindow::ChangeSeparator(int index) {
    if (building()) {
        readSeparatorSetting();
        return;
    }
    if (!prompter_.confirm(tr("This will (re)build a search index for the current root directory and subdirectories. "
                              "Depending on the number of files, it might take a while. Continue?"))) {
        readSeparatorSetting();
        return;
    }
    settings_.write(keys::Separator, index);
    SetCurrentSeparator(SeparatorFromSetting(index));
    buildIndex(false);
}

void MainWindow::loadPool() {
    const fs::path file = configFolder_ / "keywords.dat";
    std::error_code ec;
    try {
        if (fs::exists(file, ec)) {
            pool_.load(file);
        } else {
            // A sample pool: in the folder of the last pool backup (absent: the working folder),
            // else the one installed with the program.
            fs::path sample = fs::path(settings_.read(keys::BackupPath, fs::current_path(ec).string())) / "Example.dat";
            if (!fs::exists(sample, ec)) sample = fs::path(S(DataFolder())) / "Example.dat";
            if (fs::exists(sample, ec)) pool_.load(sample);
        }
    } catch (const Error& e) {
        // A malformed pool: start empty and tell once. The pool is saved at close, so the
        // rejected file is first kept beside it, for the user to mend by hand.
        pool_ = TagPool();
        rootNotice_ += (rootNotice_.isEmpty() ? QString() : QStringLiteral("\n")) + Q(e.what());
        if (fs::exists(file, ec)) {
            const fs::path kept = configFolder_ / "keywords.dat.rejected";
            try {
                CopyFileKeepTime(file, kept);
                rootNotice_ += QStringLiteral("\n") + tr("The pool file was kept as %1.").arg(Q(kept.string()));
            } catch (const Error& copy) {
                rootNotice_ += QStringLiteral("\n") + Q(copy.what());
            }
        }
    }
    fillPoolTree();
}

void MainWindow::fillPoolTree() {
    const QSignalBlocker block(poolTree_);  // filling is no renaming
    poolTree_->clear();
    const QIcon category = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon tag = QIcon::hasThemeIcon(QStringLiteral("tag")) ? QIcon::fromTheme(QStringLiteral("tag"))
                                                                 : QFileIconProvider().icon(QFileIconProvider::File);
    const std::function<void(QTreeWidgetItem*, const PoolNode&, int)> add = [&](QTreeWidgetItem* item, const PoolNode& node, int depth) {
        item->setText(0, Q(node.text));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        item->setIcon(0, depth == 0 ? category : tag);
        for (const PoolNode& child : node.children) add(new QTreeWidgetItem(item), child, depth + 1);
    };
    for (const PoolNode& node : pool_.roots()) add(new QTreeWidgetItem(poolTree_), node, 0);
}

void MainWindow::fillCategoryBox() {
    categoryBox_->clear();
    for (const std::string& c : pool_.categories()) categoryBox_->addItem(Q(c));
}

fs::path MainWindow::currentFolder() const {
    const QModelIndex index = folderTree_->currentIndex();
    return fs::path(S(index.isValid() ? folderModel_->filePath(index) : rootFolderEdit_->text()));
}

void MainWindow::showFolder(const QString& folder) {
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
        if (name.starts_with("~$")) continue;
        files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        auto* row = new QTreeWidgetItem(fileList_);
        row->setText(0, Q(file.filename().string()));
        row->setIcon(0, KindIcon(Q(file.extension().string()).mid(1)));
        row->setText(1, Q(tables_.TagsOfDoc(file.string()).join()));
        row->setData(0, Qt::UserRole, Q(file.string()));
    }
    fileList_->setUpdatesEnabled(true);
    setStatus(tr("%1 document(s) in folder").arg(count));
}

void MainWindow::showSelection() {
    std::vector<std::string> selected;
    for (QTreeWidgetItem* row : fileList_->selectedItems()) selected.push_back(S(row->data(0, Qt::UserRole).toString()));
    commonTagList_->clear();
    setStatus(tr("%1 document(s) selected").arg(selected.size()));
    if (selected.empty()) return;
    // The index holds what the files hold: after a write it took the values read back from them.
    for (const std::string& tag : CommonTags(tables_, selected).tags()) commonTagList_->addItem(Q(tag));
}

void MainWindow::selectAll() {
    {
        const QSignalBlocker block(fileList_);  // one refresh for the whole selection, not one per row
        fileList_->selectAll();
    }
    showSelection();
    updateFileMenus();
}

void MainWindow::SetRootFolder(const QString& folder) {
    rootFolderEdit_->setText(folder);
    showRoot(folder);
    prompter_.inform(tr("Folimo has to create a search index for the current root directory. This may take some time."));
    folderTree_->setFocus();
    buildIndex(false);
}

void MainWindow::setIndexCommandsEnabled(bool enabled) {
    rebuildIndexButton_->setEnabled(enabled);
    findPage_->setEnabled(enabled);
    optionsPage_->setEnabled(enabled);  // the build runs on a copy of the settings: a change would not reach it
    rootFolderEdit_->setEnabled(enabled);
    chooseRootButton_->setEnabled(enabled);
    cancelBuildButton_->setVisible(!enabled);
}

void MainWindow::buildIndex(bool ask) {
    if (building()) return;
    if (ask && !prompter_.confirm(tr("This will (re)build a search index for the current root directory and "
                                     "subdirectories. Depending on the number of files, it might take a while. Continue?"))) {
        return;
    }
    setIndexCommandsEnabled(false);
    cancelBuild_ = false;
    resultGrid_->clearContents();
    resultGrid_->setRowCount(1);  // the title row and one empty row
    const fs::path root = S(rootFolderEdit_->text());
    // The build thread looks categories up in its own copy of the pool: the pool panel stays
    // usable meanwhile, and every change to the pool rebuilds its lookup map.
    const GroupLookup groupOf = [pool = std::make_shared<const TagPool>(pool_)](std::string_view tag) {
        return pool->GroupOfTag(tag);
    };
    // The build fills fresh tables on its own thread; they take the place of the window's when
    // it ends, so the window keeps answering from the old index meanwhile.
    // The build reads its own copy of the settings: the window's store may change meanwhile.
    buildThread_ = std::thread([this, root, groupOf, options = std::make_shared<const Settings>(settings_.snapshot())] {
        auto built = std::make_unique<IndexTables>();
        BuildResult result;
        std::string failure;
        try {
            auto last = std::chrono::steady_clock::now();
            result = folimo::BuildCatalog(*built, root, *options, groupOf,
                [this, &last](std::size_t handled, std::size_t total, const fs::path& path) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last > std::chrono::milliseconds(100)) {
                        last = now;
                        const QString text = QStringLiteral("%1/%2 %3").arg(handled).arg(total).arg(Q(path.string()));
                        QMetaObject::invokeMethod(this, [this, text] { setStatus(text); }, Qt::QueuedConnection);
                    }
                    return !cancelBuild_;
                });
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(this, [this, result, b = built.release(), failure]() mutable {
            finishBuild(std::move(result), std::unique_ptr<IndexTables>(b), failure);
        }, Qt::QueuedConnection);
    });
}

void MainWindow::finishBuild(BuildResult result, std::unique_ptr<IndexTables> built, std::string failure) {
    if (buildThread_.joinable()) buildThread_.join();
    // A build that failed or was cancelled leaves the index as it was: half an index would answer
    // as if the missing documents had no tags, and would be saved over the good one at close.
    const bool complete = failure.empty() && !result.cancelled;
    if (complete) {
        tables_.swap(*built);
        settings_.write(keys::CatalogExists, true);
    }
    setIndexCommandsEnabled(true);
    // The file list first: listing a folder writes its count to the status bar, which would
    // hide the build's summary.
    showFolder(Q(currentFolder().string()));
    if (!failure.empty()) {
        prompter_.inform(Q(failure));
    } else if (complete) {
        QString text = tr("Index for %1 files built in %2 seconds.")
                           .arg(result.entered)
                           .arg(QLocale().toString(result.seconds, 'f', 4));
        if (!result.unreadable.empty()) text += QStringLiteral(" ") + tr("%1 file(s) could not be read.").arg(result.unreadable.size());
        setStatus(text);
    }
    emit buildFinished();
}

void MainWindow::WaitForBuild() {
    while (building()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void MainWindow::setStatus(const QString& text) { statusText_->setText(text); }

void MainWindow::selectFolder(const QString& folder) {
    const QModelIndex index = folderModel_->indexOf(folder);
    if (index.isValid() && index != folderTree_->currentIndex()) {
        folderTree_->setCurrentIndex(index);  // lists it
        folderTree_->scrollTo(index);
    } else {
        showFolder(QDir::cleanPath(folder));
    }
}

void MainWindow::showRoot(const QString& root) {
    folderModel_->setRoot(root);
    folderTree_->setRootIndex(folderModel_->viewRoot());
    folderTree_->expand(folderModel_->rootNode());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (sawFirstShow_) return;
    sawFirstShow_ = true;
    pages_->setCurrentIndex(0);
    poolTree_->collapseAll();
    // Selecting the root folder's node lists its files.
    folderTree_->setCurrentIndex(folderModel_->rootNode());
    if (!folderTree_->currentIndex().isValid()) showFolder(rootFolderEdit_->text());
    folderTree_->setFocus();
    if (!rootNotice_.isEmpty()) {
        setStatus(rootNotice_.section(QLatin1Char('\n'), 0, 0));
        if (rootNotice_.contains(QLatin1Char('\n')) || !rootNotice_.startsWith(tr("The root folder")))
            prompter_.inform(rootNotice_);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fileList_->setColumnWidth(0, fileList_->viewport()->width() / 2);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    cancelBuild_ = true;
    WaitForBuild();
    // Each save is tried even when one before it failed; failures are told once.
    QStringList failures;
    try {
        pool_.save(configFolder_ / "keywords.dat");
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    try {
        tables_.Save(configFolder_);
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    settings_.write(keys::RootFolder, S(rootFolderEdit_->text()));
    settings_.write(keys::FormWidth, width());
    settings_.write(keys::FormHeight, height());
    try {
        settings_.save();
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    if (!failures.isEmpty()) prompter_.inform(failures.join(QStringLiteral("\n")));
    event->accept();
}

}  // namespace folimo::ui
