#pragma once
// The main window: four pages (Organize, Find, Options, About) in tabs, and the status bar. It
// owns what lives for the whole run — the settings store, the pool of tags and the search index —
// runs the start-up and close sequences, the index build and the language switch. Each page is
// its own class and wires its widgets to the organizer's and the index's functions.
#include <QMainWindow>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "index/build.h"
#include "index/tables.h"
#include "organizer/pool.h"
#include "ui/prompter.h"

class QLabel;
class QPushButton;
class QTabWidget;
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
    // Opens a document or folder with its default application; tests put their own here.
    std::function<bool(const QString& path)> openPath;

    QString statusText() const;
    void setStatus(const QString& text);

    bool building() const { return buildThread_.joinable(); }
    // Starts the index build; `ask` puts the rebuild question first. Returns at once: the
    // build runs on its own thread and reports through the status bar.
    void buildIndex(bool ask);
    // Waits for a running build to end (tests, and the close sequence).
    void WaitForBuild();

    // Selects the language by its place in the language box: 0 German, 1 English.
    void ChangeLanguage(int item);
    // Shows the folder on the Organize page.
    void showInOrganizer(const QString& folder);

signals:
    void buildFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createWidgets();
    void retranslateUi();
    void applyLanguage(const QString& code);
    void loadPool();
    void finishBuild(BuildResult result, std::unique_ptr<IndexTables> built, std::string failure);
    void setIndexCommandsEnabled(bool enabled);
    // Notices of the start-up, told once the window is shown: in the status bar, and in a message
    // as well unless the only one is a notice the status bar is enough for.
    enum class NoticeWeight { StatusBarEnough, NeedsMessage };
    void tell(const QString& notice, NoticeWeight weight = NoticeWeight::NeedsMessage);

    std::filesystem::path configFolder_;
    Settings settings_;
    Prompter& prompter_;
    TagPool pool_;
    IndexTables tables_;
    QString languageCode_;
    std::unique_ptr<QTranslator> translator_;
    bool sawFirstShow_ = false;
    QString startNotice_;
    bool noticeNeedsMessage_ = false;

    std::thread buildThread_;
    std::atomic<bool> cancelBuild_{false};

    QTabWidget* pages_ = nullptr;
    OrganizePage* organizePage_ = nullptr;
    FindPage* findPage_ = nullptr;
    OptionsPage* optionsPage_ = nullptr;
    AboutPage* aboutPage_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QPushButton* cancelBuildButton_ = nullptr;
};

}  // namespace folimo::ui
