#include "ui/main_window.h"

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTranslator>
#include <QUrl>

#include "core/config_folder.h"
#include "core/error.h"
#include "core/file_ops.h"
#include "index/index_file.h"
#include "ui/about_page.h"
#include "ui/find_page.h"
#include "ui/options_page.h"
#include "ui/organize_page.h"
#include "ui/problem_text.h"
#include "ui/qt_text.h"
#include "ui/theme_icon.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {

// Where the program's own data (catalogues, sample pool) lie: beside the program in a build
// folder, under ../share/folimo once installed, in the bundle's Resources folder on macOS.
QString DataFolder() {
    const QString beside = QCoreApplication::applicationDirPath();
    for (const QString& folder :
         {beside, beside + QStringLiteral("/../share/folimo"), beside + QStringLiteral("/../Resources")}) {
        if (QDir(folder + QStringLiteral("/languages")).exists()) return QDir::cleanPath(folder);
    }
    return beside;
}

// Whether the folder lies on a file system whose changes may come from other machines (NFS,
// SMB, 9P, FUSE mounts such as sshfs): notifications see none of those.
bool OnNetworkFileSystem(const std::string& folder) {
#ifndef __linux__
    (void)folder;
    return false;  // the kinds below are Linux's numbers
#else
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x01021997UL:  // 9P
        case 0x65735546UL:  // FUSE
            return true;
        default: return false;
    }
#endif
}

// The folder of the translation catalogues.
QString LanguagesFolder() { return DataFolder() + QStringLiteral("/languages"); }

// The root folder of a first start: the platform's folder for the user's documents, else home.
QString FirstRootFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

}  // namespace

MainWindow::MainWindow(fs::path configFolder, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), journal_(configFolder), prompter_(prompter) {
    openPath = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    std::error_code ec;
    fs::create_directories(configFolder, ec);
    configFolder_ = configFolder;
    try {
        settings_ = Settings(SettingsFile(configFolder_));
    } catch (const Error& e) {
        tell(Q(e.what()));  // an unreadable config.ini: defaults for this run
        settings_ = Settings();
    }
    createWidgets();
    applyLanguage(Q(settings_.read(keys::Language)));
    versionLabel_->setText(tr("Folimo Version ") + FileVersionAsString());
    versionLabel_->setMinimumWidth(
        QFontMetrics(versionLabel_->font()).horizontalAdvance(QStringLiteral("Folimo Version 1.0.1")) + 50);
    resize(settings_.read(keys::FormWidth), settings_.read(keys::FormHeight));
    organizePage_->restoreLayout(settings_);
    // At the first start the user's documents are proposed; a root folder that no longer exists
    // gives the home folder.
    QString root = Q(settings_.read(keys::RootFolder, S(FirstRootFolder())));
    if (!QDir(root).exists()) {
        tell(tr("The root folder %1 does not exist.").arg(root), NoticeWeight::StatusBarEnough);
        root = QDir::homePath();
    }
    organizePage_->showRootAtStart(root);
    loadPool();
    optionsPage_->showSettings();
    findPage_->fillCategories();
    // Only the schema here, for a quick start: the first sync checks the whole index.
    for (const QString& notice : openIndex(IndexTables::Check::Schema)) tell(notice);
    retranslateUi();
    syncSoon_.setSingleShot(true);
    syncSoon_.setInterval(700);
    connect(&syncSoon_, &QTimer::timeout, this, &MainWindow::syncIndex);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        watchFolders(folder);  // a folder made or copied in is watched from now on
        syncSoon_.start();
    });
    periodicSync_.setInterval(60000);
    connect(&periodicSync_, &QTimer::timeout, this, &MainWindow::syncIndex);
    changePoll_.setInterval(1000);
    connect(&changePoll_, &QTimer::timeout, this, &MainWindow::followIndexChanges);
    changePoll_.start();
}

QStringList MainWindow::openIndex(IndexTables::Check check) {
    QStringList notices;
    try {
        OpenedIndex opened = OpenIndex(configFolder_, check);
        tables_ = std::move(opened.tables);
        for (const Problem& notice : opened.notices) notices << ProblemText(notice);
    } catch (const Error& e) {
        // The index is a cache: this run keeps one of its own, made anew from the files.
        notices << ProblemText(e.problem());
        fallbackFolder_ = std::make_unique<QTemporaryDir>();
        tables_ = IndexTables(fs::path(S(fallbackFolder_->path())) / IndexFile({}).filename());
    }
    seenChanges_ = tables_.ChangeCount();
    return notices;
}

MainWindow::~MainWindow() {
    cancelBuild_ = true;
    if (buildThread_.joinable()) buildThread_.join();
}

QString MainWindow::FileVersionAsString() { return QStringLiteral(FOLIMO_VERSION); }

void MainWindow::createWidgets() {
    setWindowTitle(QStringLiteral("Folimo"));
    ChooseFallbackIconTheme();
    setWindowIcon(ApplicationIcon());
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

    organizePage_ = new OrganizePage(*this);
    findPage_ = new FindPage(*this);
    optionsPage_ = new OptionsPage(*this);
    aboutPage_ = new AboutPage;
    for (QWidget* page : std::initializer_list<QWidget*>{organizePage_, findPage_, optionsPage_, aboutPage_}) {
        pages_->addTab(page, QString());
    }
    connect(organizePage_, &OrganizePage::poolEdited, findPage_, &FindPage::fillCategories);
    createMenus();
    createToolBar();
}

void MainWindow::updateUndoActions() {
    // The labels are English texts the commands marked for translation in this class's context.
    const auto translated = [](const std::string& label) {
        return QCoreApplication::translate("folimo::ui::MainWindow", label.c_str());
    };
    const std::optional<std::string> undo = journal_.undoLabel();
    const std::optional<std::string> redo = journal_.redoLabel();
    undoAction_->setText(undo ? tr("&Undo %1").arg(translated(*undo)) : tr("&Undo"));
    undoAction_->setEnabled(undo.has_value());
    redoAction_->setText(redo ? tr("&Redo %1").arg(translated(*redo)) : tr("&Redo"));
    redoAction_->setEnabled(redo.has_value());
}

void MainWindow::recordCommand(const char* label, const std::vector<WrittenFile>& changes) {
    if (const auto problem = RecordForUndo(configFolder_, settings_, label, changes)) {
        prompter_.warn(tr("The files were written, but the command cannot be undone: %1").arg(ProblemText(*problem)));
    }
    updateUndoActions();
}

void MainWindow::retranslateUi() {
    const bool german = languageCode_ == QStringLiteral("de");
    // Alt and the letter choose a page; the letters differ from those of the menus.
    pages_->setTabText(0, tr("&Organize"));
    pages_->setTabText(1, tr("F&ind"));
    pages_->setTabText(2, tr("O&ptions"));
    pages_->setTabText(3, tr("&About"));
    versionLabel_->setText(tr("Folimo Version ") + FileVersionAsString());
    cancelBuildButton_->setText(tr("Cancel"));
    retranslateMenus();
    organizePage_->retranslate();
    findPage_->retranslate(german);
    optionsPage_->retranslate(german);
    aboutPage_->retranslate();
}

void MainWindow::applyLanguage(const QString& code) {
    // Any code but "de" gives the built-in English texts; the box still offers both languages.
    languageCode_ = code == QStringLiteral("de") ? code : QStringLiteral("en");
    for (std::unique_ptr<QTranslator>* translator : {&translator_, &qtTranslator_}) {
        if (!*translator) continue;
        QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
    if (languageCode_ == QStringLiteral("de")) {
        // Qt's own texts too: standard buttons, key names in shortcuts ("Strg", "Entf").
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            qtTranslator_ = std::move(qt);
        }
    }
    // Ours after Qt's, so that it is asked first: it names the keys Qt's leaves in English
    // ("Return"). English's catalogue holds only the singular and plural of the texts with a number.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("folimo_") + languageCode_, LanguagesFolder())) {
        QCoreApplication::installTranslator(translator.get());
        translator_ = std::move(translator);
    }
}

void MainWindow::ChangeLanguage(int item) {
    if (item < 0 || item > 1) return;
    applyLanguage(item == 0 ? QStringLiteral("de") : QStringLiteral("en"));
    retranslateUi();
    settings_.write(keys::Language, S(languageCode_));
}

void MainWindow::tell(const QString& notice, NoticeWeight weight) {
    startNotice_ += (startNotice_.isEmpty() ? QString() : QStringLiteral("\n")) + notice;
    // Several notices, or one that needs more than the status bar, are shown in a message too.
    noticeNeedsMessage_ =
        noticeNeedsMessage_ || weight == NoticeWeight::NeedsMessage || startNotice_.contains(QLatin1Char('\n'));
}

void MainWindow::loadPool() {
    const fs::path file = PoolFile(configFolder_);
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
        tell(Q(e.what()));
        if (fs::exists(file, ec)) {
            fs::path kept = file;
            kept += ".rejected";
            try {
                CopyFileKeepTime(file, kept);
                tell(tr("The pool file was kept as %1.").arg(Q(kept.string())));
            } catch (const Error& copy) {
                tell(Q(copy.what()));
            }
        }
    }
    organizePage_->showPool();
}

void MainWindow::savePool() {
    try {
        pool_.save(PoolFile(configFolder_));
    } catch (const std::exception& e) {
        prompter_.inform(Q(e.what()));
    }
}

QString MainWindow::statusText() const { return statusText_->text(); }

void MainWindow::setStatus(const QString& text) { statusText_->setText(text); }

void MainWindow::openDocument(const QString& path) {
    if (openPath(path)) return;
    prompter_.warn(tr("%1 could not be opened: no application is set up for documents of the kind '%2', or it "
                      "could not be started.")
                       .arg(QDir::toNativeSeparators(path), QMimeDatabase().mimeTypeForFile(path).comment()));
}

void MainWindow::showInOrganizer(const QString& folder, const QString& file) {
    pages_->setCurrentIndex(0);
    organizePage_->selectFolder(folder);
    if (!file.isEmpty()) organizePage_->selectFile(file);
}

void MainWindow::setIndexCommandsEnabled(bool enabled) {
    organizePage_->setIndexCommandsEnabled(enabled);
    rebuildIndexAction_->setEnabled(enabled);
    chooseRootAction_->setEnabled(enabled);
    findPage_->setEnabled(enabled);
    optionsPage_->setEnabled(enabled);  // the build runs on a copy of the settings: a change would not reach it
    cancelBuildButton_->setVisible(!enabled);
}

void MainWindow::buildIndex(bool ask, bool readAll) {
    if (building()) return;
    if (ask && !prompter_.confirmAction(
                   tr("This will (re)build a search index for the current root directory and "
                      "subdirectories. Depending on the number of files, it might take a while. Continue?"),
                   tr("Build Index"), tr("Cancel"))) {
        return;
    }
    if (syncing()) {  // a quiet sync gives way; what it entered stays
        cancelBuild_ = true;
        buildThread_.join();
    }
    startSync(false, readAll || settings_.read(keys::FullRebuild));
}

void MainWindow::syncIndex() {
    if (syncing()) {
        syncAgain_ = true;
        return;
    }
    if (!QDir(organizePage_->rootFolder()).exists()) return;
    startSync(true, false);
}

void MainWindow::startSync(bool quiet, bool readAll) {
    quietSync_ = quiet;
    syncAgain_ = false;
    cancelBuild_ = false;
    if (!quiet) {
        setIndexCommandsEnabled(false);
        findPage_->clearResults();
    } else {
        setStatus(tr("The search index is being brought up to date..."));
    }
    watchRoot();
    const fs::path root = S(organizePage_->rootFolder());
    // The sync looks categories up in its own copy of the pool: the pool panel stays usable
    // meanwhile, and every change to the pool rebuilds its lookup map.
    const GroupLookup groupOf = [pool = std::make_shared<const TagPool>(pool_)](std::string_view tag) {
        return pool->GroupOfTag(tag);
    };
    // The sync has a connection of its own to the index: the window keeps answering from it
    // meanwhile, and sees each part the sync commits. It reads its own copy of the settings.
    const bool checkFirst = !indexChecked_;
    const BuildProgress progress = [this, quiet](std::size_t handled, std::size_t total, const fs::path& path) {
        if (!quiet) {
            const QString text = QStringLiteral("%1/%2 %3").arg(handled).arg(total).arg(Q(path.string()));
            QMetaObject::invokeMethod(
                this, [this, text] { setStatus(text); }, Qt::QueuedConnection);
        }
        return !cancelBuild_;
    };
    const int generation = ++syncGeneration_;
    buildThread_ = std::thread([this, root, groupOf, progress, checkFirst, generation, file = tables_.file(),
                                scope = readAll ? SyncScope::All : SyncScope::Changed,
                                options = std::make_shared<const Settings>(settings_.snapshot())] {
        BuildResult result;
        std::string failure;
        bool damaged = false;
        try {
            IndexTables index(file);
            damaged = checkFirst && index.Unsound(IndexTables::Check::Whole);
            if (!damaged) result = folimo::BuildCatalog(index, root, *options, groupOf, progress, scope);
        } catch (const Error& e) {
            damaged = e.problem().code == ProblemCode::IndexDamaged;  // a damaged page met
            if (!damaged) failure = e.what();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, result, failure, damaged]() mutable {
                // A sync that gave way to a rebuild was joined already; the rebuild's own end counts.
                if (generation == syncGeneration_) finishBuild(std::move(result), failure, damaged);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::finishBuild(BuildResult result, std::string failure, bool damaged) {
    if (buildThread_.joinable()) buildThread_.join();
    const bool quiet = quietSync_;
    quietSync_ = false;
    if (damaged) {
        // Set aside (the notice says where to) and replaced by a new index, which the next
        // sync fills.
        tables_ = IndexTables();
        const QStringList notices = openIndex(IndexTables::Check::Whole);
        if (!notices.isEmpty()) prompter_.inform(notices.join(QLatin1Char('\n')));
    }
    indexChecked_ = indexChecked_ || failure.empty();
    if (damaged) {
        if (!quiet) setIndexCommandsEnabled(true);
        startSync(quiet, true);
        return;
    }
    if (!quiet) {
        setIndexCommandsEnabled(true);
        settings_.write(keys::CatalogExists, true);
    }
    seenChanges_ = tables_.ChangeCount();
    findPage_->updateCompletions();
    findPage_->refreshResults();
    // The file list first: listing a folder writes its count to the status bar, which would
    // hide the sync's summary.
    organizePage_->refreshFromIndex();
    if (!failure.empty()) {
        if (quiet)
            setStatus(Q(failure));
        else
            prompter_.inform(Q(failure));
    } else if (!quiet && !result.cancelled) {
        QString text = tr("Index for %n file(s) built in %1 seconds.", nullptr, Count(result.entered))
                           .arg(QLocale().toString(result.seconds, 'f', 4));
        if (!result.unreadable.empty())
            text += QStringLiteral(" ") + tr("%n file(s) could not be read.", nullptr, Count(result.unreadable.size()));
        if (!result.damaged.empty()) {
            text += QStringLiteral(" ") + tr("%n file(s) are damaged; what could be read was indexed.", nullptr,
                                             Count(result.damaged.size()));
        }
        setStatus(text);
    } else if (quiet && statusText() == tr("The search index is being brought up to date...")) {
        setStatus(result.read + result.moved + result.removed == 0
                      ? QString()
                      : tr("The search index is up to date: %n file(s) read, %1 moved, %2 removed.", nullptr,
                           Count(result.read))
                            .arg(result.moved)
                            .arg(result.removed));
    }
    emit buildFinished();
    if (syncAgain_) syncIndex();
}

void MainWindow::followIndexChanges() {
    // A running sync changes the index all the time; the views follow once it ends.
    if (syncing()) return;
    const std::int64_t now = tables_.ChangeCount();
    if (now == seenChanges_) return;
    seenChanges_ = now;
    updateUndoActions();  // a change made by folimo-cli may have reached the journal too
    findPage_->updateCompletions();
    findPage_->refreshResults();
    organizePage_->refreshFromIndex();
}

void MainWindow::watchRoot() {
    const QString root = organizePage_->rootFolder();
    const bool subfolders = settings_.read(keys::IncludeSubs);
    if (root == watchedRoot_ && subfolders == watchingSubfolders_) return;
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    watchedRoot_ = root;
    watchingSubfolders_ = subfolders;
    periodicSync_.stop();
    // A network file system tells of its own changes only, not of those other machines make.
    if (OnNetworkFileSystem(S(root))) periodicSync_.start();
    watchFolders(root);
}

void MainWindow::watchFolders(const QString& top) {
    // Every folder of the tree below top not watched yet, as far as the system lets us; where it
    // does not (too many folders, a file system without notifications), a sync every minute
    // stands in.
    const QStringList watched = watcher_.directories();
    const QSet<QString> known(watched.begin(), watched.end());
    QStringList folders;
    if (!known.contains(top)) folders << top;
    if (watchingSubfolders_) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(S(top), fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code kindError;
            if (!it->is_directory(kindError) || it->is_symlink(kindError)) continue;
            if (it->path().filename().string().find(".backup") != std::string::npos) {
                it.disable_recursion_pending();
                continue;
            }
            const QString folder = Q(it->path().string());
            if (!known.contains(folder)) folders << folder;
        }
    }
    if (folders.isEmpty()) return;
    if (!watcher_.addPaths(folders).isEmpty()) periodicSync_.start();
}

void MainWindow::WaitForBuild() {
    while (syncing()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (sawFirstShow_) return;
    sawFirstShow_ = true;
    pages_->setCurrentIndex(0);
    organizePage_->showFirstTime();
    syncIndex();  // files may have changed while the window was closed
    if (!startNotice_.isEmpty()) {
        setStatus(startNotice_.section(QLatin1Char('\n'), 0, 0));
        if (noticeNeedsMessage_) prompter_.inform(startNotice_);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    organizePage_->fitColumns();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    cancelBuild_ = true;
    syncAgain_ = false;
    syncSoon_.stop();
    WaitForBuild();
    // Each save is tried even when one before it failed; failures are told once.
    QStringList failures;
    try {
        pool_.save(PoolFile(configFolder_));
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    settings_.write(keys::RootFolder, S(organizePage_->rootFolder()));
    settings_.write(keys::FormWidth, width());
    settings_.write(keys::FormHeight, height());
    organizePage_->saveLayout(settings_);
    try {
        settings_.save();
    } catch (const std::exception& e) {
        failures << Q(e.what());
    }
    if (!failures.isEmpty()) prompter_.inform(failures.join(QStringLiteral("\n")));
    event->accept();
}

}  // namespace folimo::ui
