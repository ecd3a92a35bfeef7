#pragma once
// The main window: four pages (Organize, Find, Options, About) and the status bar. It owns what
// lives for the whole run — the settings store, the pool of tags and the search index — and
// wires the widgets to the organizer's and the index's functions.
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "index/build.h"
#include "index/tables.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"
#include "ui/prompter.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QToolButton;
class QTranslator;
class QTreeView;
class QTreeWidget;
class QMenu;
class QAction;
class QTreeWidgetItem;

namespace folimo::ui {

class RootFolderModel;
class MetadataDialog;
class FilterDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Runs the start-up sequence on the configuration folder.
    MainWindow(std::filesystem::path configFolder, Prompter& prompter, QWidget* parent = nullptr);
    ~MainWindow() override;

    // "1.2.3": the first three numbers of the program's version.
    static QString FileVersionAsString();

    // For the tests and the other pages.
    QTabWidget* pages() const { return pages_; }
    QString statusText() const;
    Settings& settings() { return settings_; }
    IndexTables& tables() { return tables_; }
    TagPool& pool() { return pool_; }
    QString rootFolder() const;
    QTreeWidget* fileList() const { return fileList_; }
    QListWidget* tagList() const { return commonTagList_; }
    QTreeWidget* poolTree() const { return poolTree_; }
    QTreeView* folderTree() const { return folderTree_; }
    QCheckBox* optionBox(int number) const;
    QSpinBox* backupsField() const { return backupCountSpin_; }
    QRadioButton* separatorButton(int index) const;
    QComboBox* languageBox() const { return languageBox_; }
    QTextBrowser* aboutView() const { return aboutText_; }
    QTableWidget* resultGrid() const { return resultGrid_; }
    bool building() const { return buildThread_.joinable(); }

    // Shows the files of a folder with their tags from the index.
    void showFolder(const QString& folder);
    // Makes the folder the root folder and builds the index for it after the notice.
    void SetRootFolder(const QString& folder);
    // Starts the index build; `ask` puts the rebuild question first. Returns at once: the
    // build runs on its own thread and reports through the status bar.
    void buildIndex(bool ask);
    // Waits for a running build to end (tests, and the close sequence).
    void WaitForBuild();
    // Selects the language by code ("de" or "en").
    void ChangeLanguage(int item);

    // The tagging commands of the tag list, the file list and the pool, as their menu entries,
    // drops and double clicks run them.
    void addTagsToSelection();
    void deleteSelectedTags();
    void copyTags();
    void pasteTags();
    void replaceTagsWithClipboard();
    void dropPoolTagOnFiles(QTreeWidgetItem* poolNode);
    void applyPoolTag();
    QString tagClipboard() const { return tagClipboard_; }

    // The pool commands, and the drops onto the pool.
    void AddCategoryToPool();
    void AddTagToPool();
    void DeleteItemFromPool();
    void backupPool();
    void restorePool();
    void dropTagListEntryOnPool(QTreeWidgetItem* target);
    void movePoolNode(QTreeWidgetItem* moved, QTreeWidgetItem* target);

    // The file list's and the folder tree's commands, and the metadata dialog.
    void showMetadataDialog();
    void openSelectedDocument();
    void renameSelectedFile();
    void cutSelectedFiles();
    void pasteFiles();
    void OpenLocationInFileManager();
    void RenameFolder();
    void AddFolder();
    void DeleteFolder();
    // The selected files dropped onto a folder of the folder tree.
    void dropFilesOnFolder(const QString& folder);
    // Opens a document or folder with its default application; tests put their own here.
    std::function<bool(const QString& path)> openPath;
    // Called with the metadata dialog before it is shown; tests edit and close it here.
    std::function<void(MetadataDialog&)> onMetadataDialog;
    // The rows the metadata dialog showed last.
    int metadataDialogRows() const;

    // The Find page: the search, the category choice, the result grid and its row actions.
    void SearchTag();
    // Opens the filter dialog and shows what it selects.
    void openFilterDialog();
    FilterDialog* filterDialog() const { return filterDialog_; }
    // Called with the filter dialog once it is shown; tests set it up and close it here.
    std::function<void(FilterDialog&)> onFilterDialog;
    void chooseCategory(int index);
    void openResultDocument();
    void openResultLocation();
    void showResultInOrganizer();
    QLineEdit* searchField() const { return searchEdit_; }
    QComboBox* categoryBox() const { return categoryBox_; }

    // A context menu's entry by its English text (0: pool, 2: tag list, 4: file list).
    QAction* menuAction(int menu, const char* english) const;

signals:
    void buildFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createWidgets();
    void createMenus();
    void wireOrganizeCommands();
    void wireFileCommands();
    void wireFindPage();
    void showResults(const TagList& files);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void retranslateUi();
    void applyLanguage(const QString& code);
    void setLanguageTexts();
    void loadPool();
    void fillPoolTree();
    void fillCategoryBox();
    void readSeparatorSetting();
    void ChangeSeparator(int index);
    void showSelection();
    void selectAll();
    void finishBuild(BuildResult result, std::unique_ptr<IndexTables> built, std::string failure);
    void setIndexCommandsEnabled(bool enabled);
    void setStatus(const QString& text);
    void runTagWrite(const TagCommand& command);
    // Tells the user and returns true when a typed tag would be split into several once stored.
    bool refuseSplittingTag(std::string_view typed);
    // Tells the user why a pool text holding a character that separates tags was refused.
    void refusePoolText(const QString& text);
    void showTagList(const TagList& tags);
    TagList shownTags() const;
    std::vector<std::filesystem::path> selectedFiles();
    void reselect(const QStringList& names);
    PoolPath pathOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemAt(const PoolPath& path) const;
    void poolChanged(const PoolPath& select, bool save);
    void poolSelectionChanged();
    void updateFileMenus();
    void showRoot(const QString& root);
    void selectFolder(const QString& folder);
    std::filesystem::path currentFolder() const;
    // The category of a tag according to the pool, for the index.
    GroupLookup groupLookup() const {
        return [this](std::string_view tag) { return pool_.GroupOfTag(tag); };
    }

    std::filesystem::path configFolder_;
    Settings settings_;
    Prompter& prompter_;
    TagPool pool_;
    IndexTables tables_;
    QString languageCode_;
    std::unique_ptr<QTranslator> translator_;
    bool sawFirstShow_ = false;
    QString rootNotice_;  // told once the window is shown

    QString tagClipboard_;  // the tag clipboard: a tag list joined by the separator
    std::string cutFiles_;  // the files marked by the cut command
    MetadataDialog* metadataDialog_ = nullptr;
    FilterDialog* filterDialog_ = nullptr;
    bool writing_ = false;   // a tag write runs: no second one meanwhile

    std::thread buildThread_;
    std::atomic<bool> cancelBuild_{false};

    QTabWidget* pages_ = nullptr;
    QWidget* organizePage_ = nullptr;
    QWidget* findPage_ = nullptr;
    QWidget* optionsPage_ = nullptr;
    QWidget* aboutPage_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QPushButton* cancelBuildButton_ = nullptr;

    // Organize
    QLabel* rootFolderLabel_ = nullptr;
    QLineEdit* rootFolderEdit_ = nullptr;
    QToolButton* chooseRootButton_ = nullptr;
    RootFolderModel* folderModel_ = nullptr;
    QTreeView* folderTree_ = nullptr;
    QTreeWidget* fileList_ = nullptr;
    QLabel* commonTagsLabel_ = nullptr;
    QListWidget* commonTagList_ = nullptr;  // a DropListWidget
    QLabel* poolLabel_ = nullptr;
    QTreeWidget* poolTree_ = nullptr;  // a DropTreeWidget
    QPushButton* rebuildIndexButton_ = nullptr;
    QMenu* poolMenu_ = nullptr;
    QMenu* tagListMenu_ = nullptr;
    QMenu* fileListMenu_ = nullptr;
    QMenu* folderMenu_ = nullptr;

    // Find
    QLabel* findLabel_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QLabel* categoryLabel_ = nullptr;
    QComboBox* categoryBox_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    bool typedNotBackspace_ = false;  // the last key in the search field was not Backspace
    QTableWidget* resultGrid_ = nullptr;
    QMenu* resultMenu_ = nullptr;

    // Options
    QCheckBox* confirmDeleteBox_ = nullptr;
    QCheckBox* includeSubfoldersBox_ = nullptr;
    QCheckBox* changeModifyDateBox_ = nullptr;
    QCheckBox* backupBox_ = nullptr;
    QSpinBox* backupCountSpin_ = nullptr;
    QCheckBox* xmpFirstBox_ = nullptr;
    QLabel* separatorLabel_ = nullptr;
    QRadioButton* commaButton_ = nullptr;
    QRadioButton* semicolonButton_ = nullptr;
    QRadioButton* blankButton_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QLabel* feedbackLink_ = nullptr;

    // About
    QTextBrowser* aboutText_ = nullptr;
};

}  // namespace folimo::ui
