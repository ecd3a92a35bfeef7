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
class TForm2;
class TForm3;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Runs the start-up sequence on the configuration folder.
    TForm1(std::filesystem::path configFolder, Prompter& prompter, QWidget* parent = nullptr);
    ~TForm1() override;

    // "1.2.3": the first three numbers of the program's version.
    static QString FileVersionAsString();

    // For the tests and the other pages.
    QTabWidget* pages() const { return PageControl1; }
    QString statusText() const;
    Settings& settings() { return Ini; }
    IndexTables& tables() { return tables_; }
    TagPool& pool() { return pool_; }
    QString rootFolder() const;
    QTreeWidget* fileList() const { return ListView1; }
    QListWidget* tagList() const { return ListBox1; }
    QTreeWidget* poolTree() const { return TreeView1; }
    QTreeView* folderTree() const { return ShellTreeView1; }
    QCheckBox* optionBox(int number) const;
    QSpinBox* backupsField() const { return SpinEditEx1; }
    QRadioButton* separatorButton(int index) const;
    QComboBox* languageBox() const { return ComboBox2; }
    QTextBrowser* aboutView() const { return MyFormattedText; }
    QTableWidget* resultGrid() const { return StringGrid1; }
    bool building() const { return buildThread_.joinable(); }

    // Shows the files of a folder with their tags from the index.
    void ShellTreeView1SelectionChanged(const QString& folder);
    // Makes the folder the root folder and builds the index for it after the notice.
    void SetRootFolder(const QString& folder);
    // Starts the index build; `ask` puts the rebuild question first. Returns at once: the
    // build runs on its own thread and reports through the status bar.
    void BuildCatalog(bool ask);
    // Waits for a running build to end (tests, and the close sequence).
    void WaitForBuild();
    // Selects the language by code ("de" or "en").
    void ChangeLanguage(int item);

    // The tagging commands of the tag list, the file list and the pool, as their menu entries,
    // drops and double clicks run them.
    void AddTagToFile();
    void DeleteTagsFromFile();
    void CopyToClipbrdClick();
    void AddFromClipbrdClick();
    void ReplaceWithClipbrdClick();
    void ListBox1DragDrop(QTreeWidgetItem* poolNode);
    void TreeView1DblClick();
    QString tagClipboard() const { return Zwischenablage; }

    // The pool commands, and the drops onto the pool.
    void AddCategoryToPool();
    void AddTagToPool();
    void DeleteItemFromPool();
    void BackupPoolClick();
    void RestorePoolClick();
    void dropTagListEntryOnPool(QTreeWidgetItem* target);
    void movePoolNode(QTreeWidgetItem* moved, QTreeWidgetItem* target);

    // The file list's and the folder tree's commands, and the metadata dialog.
    void ShowFullMetaData();
    void OpenDocumentFromListView();
    void RenameFileFromListView();
    void CutFileClick();
    void PasteFileClick();
    void OpenLocationInFileManager();
    void RenameFolder();
    void AddFolder();
    void DeleteFolder();
    // The selected files dropped onto a folder of the folder tree.
    void dropFilesOnFolder(const QString& folder);
    // Opens a document or folder with its default application; tests put their own here.
    std::function<bool(const QString& path)> openPath;
    // Called with the metadata dialog before it is shown; tests edit and close it here.
    std::function<void(TForm2&)> onMetadataDialog;
    // The rows the metadata dialog showed last.
    int metadataDialogRows() const;

    // The Find page: the search, the category choice, the result grid and its row actions.
    void SearchTag();
    // Opens the filter dialog and shows what it selects.
    void FilterResults();
    TForm3* filterDialog() const { return form3_; }
    // Called with the filter dialog once it is shown; tests set it up and close it here.
    std::function<void(TForm3&)> onFilterDialog;
    void ComboBox1Change(int index);
    void OpenDocumentFromResultList();
    void OpenLocationFromResultList();
    void NavigateFromResultListToOrganizer();
    QLineEdit* searchField() const { return Edit2; }
    QComboBox* categoryBox() const { return ComboBox1; }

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
    void Ergebnisliste(const TagList& files);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void retranslateUi();
    void applyLanguage(const QString& code);
    void setLanguageTexts();
    void loadPool();
    void fillPoolTree();
    void fillCategoryBox();
    void readSeparatorSetting();
    void ChangeSeparator(int index);
    void ListView1SelectItem();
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
    void TreeView1Change();
    void updateFileMenus();
    void showRoot(const QString& root);
    void selectFolder(const QString& folder);
    std::filesystem::path currentFolder() const;
    // The category of a tag according to the pool, for the index.
    GroupLookup groupLookup() const {
        return [this](std::string_view tag) { return pool_.GroupOfTag(tag); };
    }

    std::filesystem::path AppData;
    Settings Ini;
    Prompter& prompter_;
    TagPool pool_;
    IndexTables tables_;
    QString Sprache;
    std::unique_ptr<QTranslator> translator_;
    bool sawFirstShow_ = false;
    QString rootNotice_;  // told once the window is shown

    QString Zwischenablage;  // the tag clipboard: a tag list joined by the separator
    std::string Cut_Paste_Dateinamen;  // the files marked by the cut command
    TForm2* form2_ = nullptr;
    TForm3* form3_ = nullptr;
    bool writing_ = false;   // a tag write runs: no second one meanwhile

    std::thread buildThread_;
    std::atomic<bool> cancelBuild_{false};

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QPushButton* CancelBuild = nullptr;

    // Organize
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    RootFolderModel* folderModel_ = nullptr;
    QTreeView* ShellTreeView1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;  // a DropListWidget
    QLabel* Label2 = nullptr;
    QTreeWidget* TreeView1 = nullptr;  // a DropTreeWidget
    QPushButton* BitBtn2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* PopupMenu4 = nullptr;
    QMenu* PopupMenu5 = nullptr;

    // Find
    QLabel* findLabel_ = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* categoryLabel_ = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* BitBtn4 = nullptr;
    bool typedNotBackspace_ = false;  // the last key in the search field was not Backspace
    QTableWidget* StringGrid1 = nullptr;
    QMenu* PopupMenu3 = nullptr;

    // Options
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QSpinBox* SpinEditEx1 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QLabel* Label9 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* feedbackLink_ = nullptr;

    // About
    QTextBrowser* MyFormattedText = nullptr;
};

}  // namespace folimo::ui
