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

TForm1::TForm1(fs::path configFolder, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter) {
    // 1-2: the clipboards start empty; the drop handlers come with the file commands.
    // 3-4: configuration folder and settings store.
    std::error_code ec;
    fs::create_directories(configFolder, ec);
    AppData = configFolder;
    try {
        Ini = Settings(SettingsFile(AppData));
    } catch (const Error& e) {
        rootNotice_ = Q(e.what());  // an unreadable config.ini: defaults for this run
        Ini = Settings();
    }
    createWidgets();
    createMenus();
    // 5-6: language.
    applyLanguage(Q(Ini.read(keys::Language)));
    // 7: status bar.
    StatusPanel1->setText(tr("Folimo Version ") + FileVersionAsString());
    StatusPanel1->setMinimumWidth(QFontMetrics(StatusPanel1->font()).horizontalAdvance(QStringLiteral("Folimo Version 1.0.1")) + 50);
    // 8: window size.
    resize(Ini.read(keys::FormWidth), Ini.read(keys::FormHeight));
    // 9: root folder; one that no longer exists gives the home folder.
    QString root = Q(Ini.read(keys::RootFolder));
    if (!QDir(root).exists()) {
        rootNotice_ = tr("The root folder %1 does not exist.").arg(root);
        root = QDir::homePath();
    }
    Edit1->setText(root);
    showRoot(root);
    // 10: pool of tags.
    loadPool();
    // 11, 14: options.
    CheckBox1->setChecked(Ini.read(keys::ConfirmDeleteTag));
    CheckBox2->setChecked(Ini.read(keys::IncludeSubs));
    CheckBox4->setChecked(Ini.read(keys::ChangeModifyDate));
    CheckBox5->setChecked(Ini.read(keys::Backup));
    SpinEditEx1->setVisible(CheckBox5->isChecked());
    CheckBox6->setChecked(Ini.read(keys::XmlPrio));
    SpinEditEx1->setValue(Ini.read(keys::Backups));
    // 12-13: separator.
    readSeparatorSetting();
    // 15: categories of the Find page.
    fillCategoryBox();
    // 17: the index.
    tables_.Load(AppData);
    // 18: About text.
    retranslateUi();
}

TForm1::~TForm1() {
    cancelBuild_ = true;
    if (buildThread_.joinable()) buildThread_.join();
}

QString TForm1::FileVersionAsString() { return QStringLiteral(FOLIMO_VERSION); }

QString TForm1::statusText() const { return StatusPanel0->text(); }

QString TForm1::rootFolder() const { return Edit1->text(); }

QCheckBox* TForm1::optionBox(int number) const {
    switch (number) {
        case 1: return CheckBox1;
        case 2: return CheckBox2;
        case 4: return CheckBox4;
        case 5: return CheckBox5;
        case 6: return CheckBox6;
        default: return nullptr;
    }
}

QRadioButton* TForm1::separatorButton(int index) const {
    return index == 0 ? RadioButton1 : index == 1 ? RadioButton2 : RadioButton3;
}

void TForm1::createWidgets() {
    setWindowTitle(QStringLiteral("Folimo"));
    PageControl1 = new QTabWidget(this);
    setCentralWidget(PageControl1);
    StatusPanel0 = new QLabel(this);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setAlignment(Qt::AlignCenter);
    CancelBuild = new QPushButton(this);
    CancelBuild->hide();
    statusBar()->addWidget(StatusPanel0, 1);
    statusBar()->addPermanentWidget(CancelBuild);
    statusBar()->addPermanentWidget(StatusPanel1);
    connect(CancelBuild, &QPushButton::clicked, this, [this] { cancelBuild_ = true; });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { setStatus(QString()); });

    // Organize: root folder and folder tree | file list | tag list over pool tree.
    TabSheet1 = new QWidget;
    auto* organize = new QHBoxLayout(TabSheet1);
    auto* split = new QSplitter(Qt::Horizontal);
    organize->addWidget(split);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Label3 = new QLabel;
    Edit1 = new QLineEdit;
    SpeedButton1 = new QToolButton;
    SpeedButton1->setIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(Edit1);
    rootRow->addWidget(SpeedButton1);
    folderModel_ = new RootFolderModel(this);
    auto* folderTree = new DropTarget<QTreeView>;
    ShellTreeView1 = folderTree;
    ShellTreeView1->setAcceptDrops(true);
    ShellTreeView1->setDragDropMode(QAbstractItemView::DropOnly);
    // Files of the file list dropped onto a folder move there.
    folderTree->accepts = [this, folderTree](QDropEvent* e) {
        return e->source() == ListView1 && ListView1->currentItem() &&
               folderTree->indexAt(e->position().toPoint()).isValid();
    };
    folderTree->dropped = [this, folderTree](QDropEvent* e) {
        dropFilesOnFolder(folderModel_->filePath(folderTree->indexAt(e->position().toPoint())));
    };
    ShellTreeView1->setModel(folderModel_);
    for (int c = 1; c < 4; ++c) ShellTreeView1->hideColumn(c);
    ShellTreeView1->setHeaderHidden(true);
    BitBtn2 = new QPushButton;
    leftLayout->addWidget(Label3);
    leftLayout->addLayout(rootRow);
    leftLayout->addWidget(ShellTreeView1);
    leftLayout->addWidget(BitBtn2);
    ListView1 = new QTreeWidget;
    ListView1->setColumnCount(2);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSortingEnabled(false);
    ListView1->setDragEnabled(true);
    ListView1->setDragDropMode(QAbstractItemView::DragOnly);
    auto* right = new QSplitter(Qt::Vertical);
    auto* tagsPart = new QWidget;
    auto* tagsLayout = new QVBoxLayout(tagsPart);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel;
    auto* tagList = new DropListWidget;
    ListBox1 = tagList;
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setSortingEnabled(true);
    ListBox1->setDragEnabled(true);
    ListBox1->setAcceptDrops(true);
    ListBox1->setDragDropMode(QAbstractItemView::DragDrop);
    tagsLayout->addWidget(Label1);
    tagsLayout->addWidget(ListBox1);
    auto* poolPart = new QWidget;
    auto* poolLayout = new QVBoxLayout(poolPart);
    poolLayout->setContentsMargins(0, 0, 0, 0);
    Label2 = new QLabel;
    auto* poolTree = new DropTreeWidget;
    TreeView1 = poolTree;
    TreeView1->setHeaderHidden(true);
    TreeView1->setDragEnabled(true);
    TreeView1->setAcceptDrops(true);
    TreeView1->setDragDropMode(QAbstractItemView::DragDrop);
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Only pool nodes land on the tag list; onto the pool go pool nodes and tag list entries
    // whose text no node has yet.
    tagList->accepts = [this](QDropEvent* e) { return e->source() == TreeView1 && TreeView1->currentItem(); };
    tagList->dropped = [this](QDropEvent*) { ListBox1DragDrop(TreeView1->currentItem()); };
    poolTree->accepts = [this](QDropEvent* e) {
        if (e->source() == TreeView1) return true;
        if (e->source() != ListBox1 || !ListBox1->currentItem()) return false;
        const std::string text = S(ListBox1->currentItem()->text());
        return pool_.canDropFromTagList(std::string_view(text));
    };
    poolTree->dropped = [this](QDropEvent* e) {
        QTreeWidgetItem* target = TreeView1->itemAt(e->position().toPoint());
        if (e->source() == TreeView1) movePoolNode(TreeView1->currentItem(), target);
        else dropTagListEntryOnPool(target);
    };
    poolLayout->addWidget(Label2);
    poolLayout->addWidget(TreeView1);
    right->addWidget(tagsPart);
    right->addWidget(poolPart);
    split->addWidget(left);
    split->addWidget(ListView1);
    split->addWidget(right);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    split->setStretchFactor(2, 2);
    PageControl1->addTab(TabSheet1, QString());

    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        if (QDir(Edit1->text()).exists()) SetRootFolder(Edit1->text());
    });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        if (const auto folder = prompter_.chooseFolder(Edit1->text())) SetRootFolder(*folder);
    });
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { ShellTreeView1SelectionChanged(folderModel_->filePath(index)); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1SelectItem(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BuildCatalog(true); });
    auto* selectAllKey = new QShortcut(QKeySequence::SelectAll, ListView1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(selectAllKey, &QShortcut::activated, this, [this] { selectAll(); });

    // Find: the search controls; the search and the filter come with their own step.
    TabSheet2 = new QWidget;
    auto* find = new QVBoxLayout(TabSheet2);
    auto* bar = new QHBoxLayout;
    findLabel_ = new QLabel;
    Edit2 = new QLineEdit;
    categoryLabel_ = new QLabel;
    ComboBox1 = new QComboBox;
    findLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    categoryLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bar->addWidget(findLabel_);
    bar->addWidget(Edit2, 1);
    bar->addWidget(categoryLabel_);
    bar->addWidget(ComboBox1, 1);
    SpeedButton2 = new QToolButton;
    SpeedButton2->setIcon(QIcon::hasThemeIcon(QStringLiteral("edit-find")) ? QIcon::fromTheme(QStringLiteral("edit-find"))
                                                                         : style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BitBtn4 = new QToolButton;
    BitBtn4->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->insertWidget(2, SpeedButton2);
    bar->addWidget(BitBtn4);
    find->addLayout(bar);
    StringGrid1 = new QTableWidget(1, 6);  // the title row and one empty row until a search
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setWordWrap(false);
    find->addWidget(StringGrid1, 1);
    PageControl1->addTab(TabSheet2, QString());

    // Options.
    TabSheet3 = new QWidget;
    auto* options = new QVBoxLayout(TabSheet3);
    CheckBox1 = new QCheckBox;
    CheckBox2 = new QCheckBox;
    CheckBox4 = new QCheckBox;
    CheckBox5 = new QCheckBox;
    SpinEditEx1 = new QSpinBox;
    SpinEditEx1->setRange(0, 5);
    CheckBox6 = new QCheckBox;
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(CheckBox5);
    backupRow->addWidget(SpinEditEx1);
    backupRow->addStretch(1);
    Label9 = new QLabel;
    RadioButton1 = new QRadioButton;
    RadioButton2 = new QRadioButton;
    RadioButton3 = new QRadioButton;
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(Label9);
    separatorRow->addWidget(RadioButton1);
    separatorRow->addWidget(RadioButton2);
    separatorRow->addWidget(RadioButton3);
    separatorRow->addStretch(1);
    ComboBox2 = new QComboBox;
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(ComboBox2);
    languageRow->addStretch(1);
    options->addWidget(CheckBox1);
    options->addWidget(CheckBox2);
    options->addWidget(CheckBox4);
    options->addLayout(backupRow);
    options->addWidget(CheckBox6);
    options->addLayout(separatorRow);
    options->addLayout(languageRow);
    options->addStretch(1);
    // A new message in the user's mail program; the user chooses where it goes.
    feedbackLink_ = new QLabel;
    feedbackLink_->setOpenExternalLinks(true);
    options->addWidget(feedbackLink_);
    PageControl1->addTab(TabSheet3, QString());
    const auto bind = [this](QCheckBox* box, const BoolKey& key) {
        connect(box, &QCheckBox::toggled, this, [this, &key](bool on) { Ini.write(key, on); });
    };
    bind(CheckBox1, keys::ConfirmDeleteTag);
    bind(CheckBox2, keys::IncludeSubs);
    bind(CheckBox4, keys::ChangeModifyDate);
    bind(CheckBox5, keys::Backup);
    bind(CheckBox6, keys::XmlPrio);
    connect(CheckBox5, &QCheckBox::toggled, SpinEditEx1, &QWidget::setVisible);
    connect(SpinEditEx1, &QSpinBox::valueChanged, this, [this](int n) { Ini.write(keys::Backups, n); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { ChangeSeparator(0); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { ChangeSeparator(1); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { ChangeSeparator(2); });
    connect(ComboBox2, &QComboBox::activated, this, [this](int item) { ChangeLanguage(item); });

    // About.
    TabSheet4 = new QWidget;
    auto* about = new QVBoxLayout(TabSheet4);
    MyFormattedText = new QTextBrowser;
    MyFormattedText->setOpenExternalLinks(true);
    about->addWidget(MyFormattedText);
    PageControl1->addTab(TabSheet4, QString());
}

void TForm1::createMenus() {
    // The commands behind these entries come with the organizer's commands; until then the
    // entries are there and disabled.
    const auto menu = [this](QWidget* owner) {
        auto* m = new QMenu(owner);
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, m, [m, owner](const QPoint& at) { m->popup(owner->mapToGlobal(at)); });
        return m;
    };
    const auto item = [](QMenu* m, const char* text, const QKeySequence& key = {}) {
        QAction* a = m->addAction(QCoreApplication::translate("folimo::ui::TForm1", text));
        a->setShortcut(key);
        a->setEnabled(false);
        a->setProperty("source", QByteArray(text));
        // The shortcut works while the menu's own control has the focus.
        a->setShortcutContext(Qt::WidgetShortcut);
        m->parentWidget()->addAction(a);
        return a;
    };
    PopupMenu1 = menu(TreeView1);
    item(PopupMenu1, QT_TR_NOOP("Add category"));
    item(PopupMenu1, QT_TR_NOOP("Add tag"));
    item(PopupMenu1, QT_TR_NOOP("Delete item"));
    PopupMenu1->addSeparator();
    item(PopupMenu1, QT_TR_NOOP("Backup Pool of Tags"));
    item(PopupMenu1, QT_TR_NOOP("Restore Pool of Tags"));
    PopupMenu2 = menu(ListBox1);
    item(PopupMenu2, QT_TR_NOOP("Add tag(s) (separate with ';')"), QKeySequence(Qt::Key_Insert));
    item(PopupMenu2, QT_TR_NOOP("Delete selected tag(s)"), QKeySequence(Qt::Key_Delete));
    PopupMenu2->addSeparator();
    item(PopupMenu2, QT_TR_NOOP("Copy tag(s) to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(PopupMenu2, QT_TR_NOOP("Paste tag(s) from clipboard"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(PopupMenu2, QT_TR_NOOP("Replace tag(s) with clipboard"), QKeySequence(Qt::CTRL | Qt::Key_R));
    PopupMenu4 = menu(ListView1);
    item(PopupMenu4, QT_TR_NOOP("Open PDF (double click)"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    item(PopupMenu4, QT_TR_NOOP("Rename file"), QKeySequence(Qt::Key_F2));
    item(PopupMenu4, QT_TR_NOOP("Cut File(s)"), QKeySequence(Qt::CTRL | Qt::Key_X));
    item(PopupMenu4, QT_TR_NOOP("Paste File(s)"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    item(PopupMenu4, QT_TR_NOOP("Show / edit full meta data"), QKeySequence(Qt::Key_F3));
    PopupMenu4->addSeparator();
    item(PopupMenu4, QT_TR_NOOP("Copy tag(s) to clipboard"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(PopupMenu4, QT_TR_NOOP("Paste tag(s) from Clipboard"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(PopupMenu4, QT_TR_NOOP("Replace tag(s) with clipboard"), QKeySequence(Qt::CTRL | Qt::Key_R));
    PopupMenu4->addSeparator();
    item(PopupMenu4, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    PopupMenu3 = menu(StringGrid1);
    item(PopupMenu3, QT_TR_NOOP("Open Document (double click)"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    item(PopupMenu3, QT_TR_NOOP("Navigate to organizer"), QKeySequence(Qt::CTRL | Qt::Key_O));
    PopupMenu3->addSeparator();
    item(PopupMenu3, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    PopupMenu5 = menu(ShellTreeView1);
    item(PopupMenu5, QT_TR_NOOP("Rename folder"));
    item(PopupMenu5, QT_TR_NOOP("Add folder"));
    item(PopupMenu5, QT_TR_NOOP("Delete folder"));
    PopupMenu5->addSeparator();
    item(PopupMenu5, QT_TR_NOOP("Paste File(s)"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    PopupMenu5->addSeparator();
    item(PopupMenu5, QT_TR_NOOP("Open location in file manager"), QKeySequence(Qt::Key_F5));
    wireOrganizeCommands();
    wireFileCommands();
    wireFindPage();
}

void TForm1::retranslateUi() {
    PageControl1->setTabText(0, tr("Organize"));
    PageControl1->setTabText(1, tr("Find"));
    PageControl1->setTabText(2, tr("Options"));
    PageControl1->setTabText(3, tr("About"));
    StatusPanel1->setText(tr("Folimo Version ") + FileVersionAsString());
    CancelBuild->setText(tr("Cancel"));
    Label3->setText(tr("Root folder:"));
    Label1->setText(tr("Tag(s) of file(s) selected:"));
    Label2->setText(tr("My pool of tags:"));
    BitBtn2->setText(tr("Rebuild search index"));
    ListView1->setHeaderLabels({tr("Name"), tr("Tags")});
    findLabel_->setText(tr("Tag or part of file name:"));
    categoryLabel_->setText(tr("Category:"));
    CheckBox1->setText(tr("Prompt for confirmation before deleting "));
    CheckBox2->setText(tr("Include subdirectories when building index"));
    CheckBox4->setText(tr("Change \"ModifyDate\" to current date when updating metadata (does not apply to music and picture files)"));
    CheckBox5->setText(tr("Backups to hidden folder '.backup': "));
    CheckBox6->setText(tr("Prioritize XML tags in PDF (if exist)"));
    Label9->setText(tr("Tag separator"));
    feedbackLink_->setText(QStringLiteral("<a href=\"mailto:?subject=Folimo%20") + FileVersionAsString() +
                           QStringLiteral("\">") + tr("Send feedback").toHtmlEscaped() + QStringLiteral("</a>"));
    RadioButton1->setText(tr("comma (,)"));
    RadioButton2->setText(tr("semicolon (;)"));
    RadioButton3->setText(tr("space ( )"));
    for (QMenu* m : {PopupMenu1, PopupMenu2, PopupMenu3, PopupMenu4, PopupMenu5}) {
        for (QAction* a : m->actions()) {
            const QByteArray source = a->property("source").toByteArray();
            if (!source.isEmpty()) a->setText(QCoreApplication::translate("folimo::ui::TForm1", source.constData()));
        }
    }
    setLanguageTexts();
    if (form3_) form3_->retranslate();
    const QPalette palette = QApplication::palette();
    const QColor bg = palette.color(QPalette::Window), fg = palette.color(QPalette::WindowText);
    const bool dark = IsDarkTheme({bg.red(), bg.green(), bg.blue()}, {fg.red(), fg.green(), fg.blue()});
    MyFormattedText->setHtml(Q(BuildAboutText(dark, [](const char* english) {
        return S(QCoreApplication::translate("folimo::ui::TForm1", english));
    })));
}

void TForm1::setLanguageTexts() {
    // These few texts are set by code for each language, not taken from the catalogue.
    const bool german = Sprache == QStringLiteral("de");
    ComboBox2->clear();
    ComboBox2->addItem(german ? QStringLiteral("Deutsch") : QStringLiteral("German"));
    ComboBox2->addItem(german ? QStringLiteral("Englisch") : QStringLiteral("English"));
    ComboBox2->setPlaceholderText(german ? QStringLiteral("Sprache ändern") : QStringLiteral("Toggle language"));
    ComboBox2->setCurrentIndex(-1);
    StringGrid1->setHorizontalHeaderLabels(
        {german ? QStringLiteral("Dateiname") : QStringLiteral("Filename"),
         german ? QStringLiteral("Ablageort") : QStringLiteral("Location"),
         german ? QStringLiteral("Kategorien") : QStringLiteral("Categories"), tr("Tags"), tr("CreateDate"),
         tr("ModifyDate")});
}

void TForm1::applyLanguage(const QString& code) {
    // Any code but "de" gives the built-in English texts; the box still offers both languages.
    Sprache = code == QStringLiteral("de") ? code : QStringLiteral("en");
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (Sprache == QStringLiteral("de")) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("folimo_de"), LanguagesFolder())) {
            QCoreApplication::installTranslator(translator.get());
            translator_ = std::move(translator);
        }
    }
}

void TForm1::ChangeLanguage(int item) {
    if (item < 0 || item > 1) return;
    applyLanguage(item == 0 ? QStringLiteral("de") : QStringLiteral("en"));
    retranslateUi();
    Ini.write(keys::Language, S(Sprache));
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
}

void TForm1::readSeparatorSetting() {
    const int value = Ini.read(keys::Separator);
    if (value < 0 || value > 2) return;
    SetCurrentSeparator(SeparatorFromSetting(value));
    // Checked without the click handler: start-up never asks the separator question.
    const QSignalBlocker b1(RadioButton1), b2(RadioButton2), b3(RadioButton3);
    separatorButton(value)->setChecked(true);
}

void TForm1::ChangeSeparator(int index) {
    if (building()) {
        readSeparatorSetting();
        return;
    }
    if (!prompter_.confirm(tr("This will (re)build a search index for the current root directory and subdirectories. "
                              "Depending on the number of files, it might take a while. Continue?"))) {
        readSeparatorSetting();
        return;
    }
    Ini.write(keys::Separator, index);
    SetCurrentSeparator(SeparatorFromSetting(index));
    BuildCatalog(false);
}

void TForm1::loadPool() {
    const fs::path file = AppData / "keywords.dat";
    std::error_code ec;
    try {
        if (fs::exists(file, ec)) {
            pool_.load(file);
        } else {
            // A sample pool: in the folder of the last pool backup (absent: the working folder),
            // else the one installed with the program.
            fs::path sample = fs::path(Ini.read(keys::BackupPath, fs::current_path(ec).string())) / "Example.dat";
            if (!fs::exists(sample, ec)) sample = fs::path(S(DataFolder())) / "Example.dat";
            if (fs::exists(sample, ec)) pool_.load(sample);
        }
    } catch (const Error& e) {
        // A malformed pool: start empty and tell once. The pool is saved at close, so the
        // rejected file is first kept beside it, for the user to mend by hand.
        pool_ = TagPool();
        rootNotice_ += (rootNotice_.isEmpty() ? QString() : QStringLiteral("\n")) + Q(e.what());
        if (fs::exists(file, ec)) {
            const fs::path kept = AppData / "keywords.dat.rejected";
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

void TForm1::fillPoolTree() {
    const QSignalBlocker block(TreeView1);  // filling is no renaming
    TreeView1->clear();
    const QIcon category = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon tag = QIcon::hasThemeIcon(QStringLiteral("tag")) ? QIcon::fromTheme(QStringLiteral("tag"))
                                                                 : QFileIconProvider().icon(QFileIconProvider::File);
    const std::function<void(QTreeWidgetItem*, const PoolNode&, int)> add = [&](QTreeWidgetItem* item, const PoolNode& node, int depth) {
        item->setText(0, Q(node.text));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        item->setIcon(0, depth == 0 ? category : tag);
        for (const PoolNode& child : node.children) add(new QTreeWidgetItem(item), child, depth + 1);
    };
    for (const PoolNode& node : pool_.roots()) add(new QTreeWidgetItem(TreeView1), node, 0);
}

void TForm1::fillCategoryBox() {
    ComboBox1->clear();
    for (const std::string& c : pool_.categories()) ComboBox1->addItem(Q(c));
}

fs::path TForm1::currentFolder() const {
    const QModelIndex index = ShellTreeView1->currentIndex();
    return fs::path(S(index.isValid() ? folderModel_->filePath(index) : Edit1->text()));
}

void TForm1::ShellTreeView1SelectionChanged(const QString& folder) {
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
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
        auto* row = new QTreeWidgetItem(ListView1);
        row->setText(0, Q(file.filename().string()));
        row->setIcon(0, KindIcon(Q(file.extension().string()).mid(1)));
        row->setText(1, Q(tables_.TagsOfDoc(file.string()).join()));
        row->setData(0, Qt::UserRole, Q(file.string()));
    }
    ListView1->setUpdatesEnabled(true);
    setStatus(tr("%1 document(s) in folder").arg(count));
}

void TForm1::ListView1SelectItem() {
    std::vector<std::string> selected;
    for (QTreeWidgetItem* row : ListView1->selectedItems()) selected.push_back(S(row->data(0, Qt::UserRole).toString()));
    ListBox1->clear();
    setStatus(tr("%1 document(s) selected").arg(selected.size()));
    if (selected.empty()) return;
    // The index holds what the files hold: after a write it took the values read back from them.
    for (const std::string& tag : CommonTags(tables_, selected).tags()) ListBox1->addItem(Q(tag));
}

void TForm1::selectAll() {
    {
        const QSignalBlocker block(ListView1);  // one refresh for the whole selection, not one per row
        ListView1->selectAll();
    }
    ListView1SelectItem();
    updateFileMenus();
}

void TForm1::SetRootFolder(const QString& folder) {
    Edit1->setText(folder);
    showRoot(folder);
    prompter_.inform(tr("Folimo has to create a search index for the current root directory. This may take some time."));
    ShellTreeView1->setFocus();
    BuildCatalog(false);
}

void TForm1::setIndexCommandsEnabled(bool enabled) {
    BitBtn2->setEnabled(enabled);
    TabSheet2->setEnabled(enabled);
    TabSheet3->setEnabled(enabled);  // the build runs on a copy of the settings: a change would not reach it
    Edit1->setEnabled(enabled);
    SpeedButton1->setEnabled(enabled);
    CancelBuild->setVisible(!enabled);
}

void TForm1::BuildCatalog(bool ask) {
    if (building()) return;
    if (ask && !prompter_.confirm(tr("This will (re)build a search index for the current root directory and "
                                     "subdirectories. Depending on the number of files, it might take a while. Continue?"))) {
        return;
    }
    setIndexCommandsEnabled(false);
    cancelBuild_ = false;
    StringGrid1->clearContents();
    StringGrid1->setRowCount(1);  // the title row and one empty row
    const fs::path root = S(Edit1->text());
    // The build thread looks categories up in its own copy of the pool: the pool panel stays
    // usable meanwhile, and every change to the pool rebuilds its lookup map.
    const GroupLookup groupOf = [pool = std::make_shared<const TagPool>(pool_)](std::string_view tag) {
        return pool->GroupOfTag(tag);
    };
    // The build fills fresh tables on its own thread; they take the place of the window's when
    // it ends, so the window keeps answering from the old index meanwhile.
    // The build reads its own copy of the settings: the window's store may change meanwhile.
    buildThread_ = std::thread([this, root, groupOf, options = std::make_shared<const Settings>(Ini.snapshot())] {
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

void TForm1::finishBuild(BuildResult result, std::unique_ptr<IndexTables> built, std::string failure) {
    if (buildThread_.joinable()) buildThread_.join();
    // A build that failed or was cancelled leaves the index as it was: half an index would answer
    // as if the missing documents had no tags, and would be saved over the good one at close.
    const bool complete = failure.empty() && !result.cancelled;
    if (complete) {
        tables_.swap(*built);
        Ini.write(keys::CatalogExists, true);
    }
    setIndexCommandsEnabled(true);
    // The file list first: listing a folder writes its count to the status bar, which would
    // hide the build's summary.
    ShellTreeView1SelectionChanged(Q(currentFolder().string()));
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

void TForm1::WaitForBuild() {
    while (building()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void TForm1::setStatus(const QString& text) { StatusPanel0->setText(text); }

void TForm1::selectFolder(const QString& folder) {
    const QModelIndex index = folderModel_->indexOf(folder);
    if (index.isValid() && index != ShellTreeView1->currentIndex()) {
        ShellTreeView1->setCurrentIndex(index);  // lists it
        ShellTreeView1->scrollTo(index);
    } else {
        ShellTreeView1SelectionChanged(QDir::cleanPath(folder));
    }
}

void TForm1::showRoot(const QString& root) {
    folderModel_->setRoot(root);
    ShellTreeView1->setRootIndex(folderModel_->viewRoot());
    ShellTreeView1->expand(folderModel_->rootNode());
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (sawFirstShow_) return;
    sawFirstShow_ = true;
    PageControl1->setCurrentIndex(0);
    TreeView1->collapseAll();
    // Selecting the root folder's node lists its files.
    ShellTreeView1->setCurrentIndex(folderModel_->rootNode());
    if (!ShellTreeView1->currentIndex().isValid()) ShellTreeView1SelectionChanged(Edit1->text());
    ShellTreeView1->setFocus();
    if (!rootNotice_.isEmpty()) {
        setStatus(rootNotice_.section(QLatin1Char('\n'), 0, 0));
        if (rootNotice_.contains(QLatin1Char('\n')) || !rootNotice_.startsWith(tr("The root folder")))
            prompter_.inform(rootNotice_);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ListView1->setColumnWidth(0, ListView1->viewport()->width() / 2);
}

void TForm1::closeEvent(QCloseEvent* event) {
    cancelBuild_ = true;
    WaitForBuild();
    // Each save is tried even when one before it failed; failures are told once.
    QStringList failures;
    try {
        pool_.save(AppData / "keywords.dat");
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    try {
        tables_.Save(AppData);
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    Ini.write(keys::RootFolder, S(Edit1->text()));
    Ini.write(keys::FormWidth, width());
    Ini.write(keys::FormHeight, height());
    try {
        Ini.save();
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    if (!failures.isEmpty()) prompter_.inform(failures.join(QStringLiteral("\n")));
    event->accept();
}

}  // namespace folimo::ui
