#pragma once
// The main window: four pages (Organize, Find, Options, About) in tabs, the menu bar, the
// toolbar and the status bar. It owns what lives for the whole run — the settings store, the pool of tags, the
// search index and the undo journal —
// runs the start-up and close sequences, keeps the index up to date (a sync at start, after every
// change the watcher sees under the root folder, and when the user asks) and the language
// switch. Each page is its own class and wires its widgets to the organizer's and the index's
// functions.
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "index/build.h"
#include "index/tables.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"
#include "organizer/undo_journal.h"
#include "ui/prompter.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTranslator;

namespace folimo::ui {

class AboutPage;
class FindPage;
class OptionsPage;
class OrganizePage;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Runs the start-up sequence on the configuration folder.
    MainWindow(std::filesystem::path configFolder, Prompter& prompter, QWidget* parent = nullptr);
    ~MainWindow() override;

    // "1.2.3": the first three numbers of the program's version.
    static QString FileVersionAsString();

    QTabWidget* pages() const { return pages_; }
    OrganizePage& organizePage() const { return *organizePage_; }
    FindPage& findPage() const { return *findPage_; }
    OptionsPage& optionsPage() const { return *optionsPage_; }
    AboutPage& aboutPage() const { return *aboutPage_; }

    // What the pages share.
    Settings& settings() { return settings_; }
    IndexTables& tables() { return tables_; }
    TagPool& pool() { return pool_; }
    Prompter& prompter() { return prompter_; }
    // The category of a tag according to the pool, for the index.
    GroupLookup groupLookup() const {
        return [this](std::string_view tag) { return pool_.GroupOfTag(tag); };
    }
    // Saves the pool of tags into the configuration folder; a failure is told.
    void savePool();

    // The undo journal of the configuration folder, which folimo-cli shares.
    UndoJournal& journal() { return journal_; }
    // Keeps a command that wrote files in the journal, under its label (an English text marked
    // for translation in the context folimo::ui::MainWindow), as many commands back as the
    // UndoSteps setting says. A journal that cannot be written is told as a warning: the files
    // are written all the same, only the command cannot be undone.
    void recordCommand(const char* label, const std::vector<WrittenFile>& changes);
    // Edit > Undo and Edit > Redo, named after what they would undo and redo and disabled when
    // there is nothing; they follow the journal, which another program may change too.
    QAction* undoAction() const { return undoAction_; }
    QToolBar* toolBar() const { return toolBar_; }
    // File > Rebuild Search Index, off while a build or a write runs.
    QAction* rebuildIndexAction() const { return rebuildIndexAction_; }
    // Help > User Guide: the guide in the current language, in a window of its own.
    void showUserGuide();
    QAction* redoAction() const { return redoAction_; }
    void updateUndoActions();
    // Opens a document or folder with its default application; tests put their own here.
    std::function<bool(const QString& path)> openPath;

    QString statusText() const;
    void setStatus(const QString& text);

    // Whether a rebuild the user asked for runs: commands that depend on the settings it read
    // wait meanwhile.
    bool building() const { return buildThread_.joinable() && !quietSync_; }
    // Whether any sync runs, a quiet one too.
    bool syncing() const { return buildThread_.joinable(); }
    // Starts the rebuild the user asked for; `ask` puts the rebuild question first. It reads
    // every file when `readAll` or the "Full_rebuild" setting says so, else only new and changed
    // ones. Returns at once: the sync runs on its own thread, and reports through the status bar.
    void buildIndex(bool ask, bool readAll = false);
    // Starts a quiet sync (the window stays usable; the status bar says the index is being
    // brought up to date); one asked for while a sync runs follows it.
    void syncIndex();
    // Waits for a running sync to end (tests, and the close sequence).
    void WaitForBuild();
    // Brings the views up to date with the index when another program changed it; a timer calls
    // it every second.
    void followIndexChanges();
    // The folders under the root that the watcher watches.
    QStringList watchedFolders() const { return watcher_.directories(); }

    // Selects the language by its place in the language box: 0 German, 1 English.
    void ChangeLanguage(int item);
    // Shows the folder on the Organize page.
    void showInOrganizer(const QString& folder, const QString& file = {});
    // Opens the document in the application the desktop has for its kind (openPath), and says
    // why when that fails.
    void openDocument(const QString& path);

signals:
    void buildFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createWidgets();
    // The menu bar and the toolbar (main_window_menus.cpp), and their texts.
    void createMenus();
    void createFileMenu();
    void createToolBar();
    void setMenuIcons();
    void retranslateMenus();
    void retranslateUi();
    void applyLanguage(const QString& code);
    void loadPool();
    // Opens the configuration folder's index (else one of this run's own); returns what to tell.
    QStringList openIndex(IndexTables::Check check);
    void startSync(bool quiet, bool readAll);
    void finishBuild(BuildResult result, std::string failure, bool damaged);
    // Watches the root folder's tree when the root or "Include_subs" changed since it was set up.
    void watchRoot();
    void watchFolders(const QString& top);
    void setIndexCommandsEnabled(bool enabled);
    // Notices of the start-up, told once the window is shown: in the status bar, and in a message
    // as well unless the only one is a notice the status bar is enough for.
    enum class NoticeWeight { StatusBarEnough, NeedsMessage };
    void tell(const QString& notice, NoticeWeight weight = NoticeWeight::NeedsMessage);

    std::filesystem::path configFolder_;
    Settings settings_;
    UndoJournal journal_;
    Prompter& prompter_;
    TagPool pool_;
    IndexTables tables_;
    QString languageCode_;
    std::unique_ptr<QTranslator> translator_;    // Folimo's texts in the language chosen
    std::unique_ptr<QTranslator> qtTranslator_;  // Qt's
    bool sawFirstShow_ = false;
    QString startNotice_;
    bool noticeNeedsMessage_ = false;

    std::thread buildThread_;
    std::atomic<bool> cancelBuild_{false};
    bool quietSync_ = false;
    int syncGeneration_ = 0;     // counts the syncs started; the end of an earlier one is not this one's
    bool syncAgain_ = false;     // the watcher saw a change while a sync ran
    bool indexChecked_ = false;  // the whole index was checked in this run (by the first sync)
    std::int64_t seenChanges_ = 0;
    std::unique_ptr<QTemporaryDir> fallbackFolder_;  // holds the index when the configuration folder cannot
    QFileSystemWatcher watcher_;
    QString watchedRoot_;
    bool watchingSubfolders_ = false;
    QTimer syncSoon_;      // a change seen: sync once the burst of changes is over
    QTimer periodicSync_;  // where the tree cannot be watched whole
    QTimer changePoll_;    // another program's changes to the index

    QTabWidget* pages_ = nullptr;
    OrganizePage* organizePage_ = nullptr;
    FindPage* findPage_ = nullptr;
    OptionsPage* optionsPage_ = nullptr;
    AboutPage* aboutPage_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QPushButton* cancelBuildButton_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* folderMenu_ = nullptr;
    QAction* chooseRootAction_ = nullptr;
    QAction* rebuildIndexAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QMenu* tagsMenu_ = nullptr;
    QMenu* poolMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QAction* nextPageAction_ = nullptr;
    QAction* previousPageAction_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* userGuideAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QToolBar* toolBar_ = nullptr;
};

}  // namespace folimo::ui
