#pragma once
// The Organize page: the root folder and its folder tree, the file list of the chosen folder,
// the tags the selected files have in common, and the pool of tags. Its commands live in three
// files: tagging the selection with undo, redo and renaming a tag everywhere
// (organize_tagging.cpp), the pool with its tag shortcuts (organize_pool.cpp), and the file and
// folder commands with the metadata dialog (organize_files.cpp).
#include <QCollator>
#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/problem.h"
#include "core/settings.h"
#include "core/taglist.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"
#include "organizer/undo_journal.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressDialog;
class QSplitter;
class QPushButton;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace folimo::ui {

class MainWindow;
class MetadataDialog;
class RootFolderModel;

class OrganizePage : public QWidget {
    Q_OBJECT

public:
    explicit OrganizePage(MainWindow& window);

    // The context menus' entries, each with its shortcut where the menu's control has the focus.
    struct PoolActions {
        QAction* addCategory;
        QAction* addTag;
        QAction* deleteItem;
        QAction* assignShortcut;  // opens the submenu of keys, for a tag
        QAction* backupPool;
        QAction* restorePool;
    };
    struct TagListActions {
        QAction* addTags;
        QAction* deleteTags;
        QAction* copyTags;
        QAction* pasteTags;
        QAction* replaceTags;
        QAction* renameEverywhere;
    };
    // The file list's entries are also those of the menu bar and the toolbar: their keys work
    // while the file list has the focus, the menus and the toolbar reach them from anywhere.
    struct FileListActions {
        QAction* addTags;
        QAction* removeTags;
        QAction* selectAll;
        QAction* openDocument;
        QAction* renameFile;
        QAction* cutFiles;
        QAction* pasteFiles;
        QAction* showMetadata;
        QAction* copyTags;
        QAction* pasteTags;
        QAction* replaceTags;
        QAction* openLocation;
    };
    struct FolderActions {
        QAction* renameFolder;
        QAction* addFolder;
        QAction* deleteFolder;
        QAction* pasteFiles;
        QAction* openLocation;
    };
    const PoolActions& poolActions() const { return poolActions_; }
    const TagListActions& tagListActions() const { return tagListActions_; }
    const FileListActions& fileListActions() const { return fileListActions_; }
    const FolderActions& folderActions() const { return folderActions_; }
    // The entries of the pool's "Assign shortcut" submenu: "No shortcut", then Ctrl+1 ... Ctrl+9.
    const std::vector<QAction*>& shortcutChoices() const { return shortcutChoices_; }

    // The file list's columns, each sorted by a click on its title: names in natural order
    // ("2" before "10"), texts with letter case ignored, dates and sizes by their values.
    enum FileColumn { NameColumn, TagsColumn, TitleColumn, ModifiedColumn, SizeColumn, KindColumn, FileColumns };
    QTreeWidget* fileList() const { return fileList_; }
    QListWidget* tagList() const { return commonTagList_; }
    QTreeWidget* poolTree() const { return poolTree_; }
    QTreeView* folderTree() const { return folderTree_; }
    QString rootFolder() const;

    // Sets every text again in the current language.
    void retranslate();
    // The root folder at start: shown in the tree, no index built.
    void showRootAtStart(const QString& root);
    // Makes the folder the root folder and builds the index for it after the notice.
    void setRootFolder(const QString& folder);
    // Asks for a folder and makes it the root folder.
    void chooseRootFolder();
    // Selects the root folder's node (which lists its files) and collapses the pool.
    void showFirstTime();
    // Shows the files of a folder with their tags from the index.
    void showFolder(const QString& folder);
    // Lists the current folder again, as the files and the index hold it now.
    void showCurrentFolder();
    // After the index changed (a sync, another program): the tags column follows it, and when the
    // folder's files changed too, the folder is listed again with the same files selected. The
    // status bar keeps what it says.
    void refreshFromIndex();
    // Selects the folder in the tree, which lists it.
    void selectFolder(const QString& folder);
    // Makes the listed file of that name the one selected and current, in view, with the focus
    // on the list.
    void selectFile(const QString& name);
    // Fills the pool panel from the window's pool of tags.
    void showPool();
    // The index build's commands on this page, off while a build runs.
    void setIndexCommandsEnabled(bool enabled);
    // The file list's columns share its width the first time it has one, unless the settings
    // held the user's widths.
    void fitColumns();
    // The columns' widths and the panels' sizes, from the settings and into them.
    void restoreLayout(const Settings& settings);
    void saveLayout(Settings& settings) const;

    // The tagging commands of the tag list, the file list and the pool, as their menu entries,
    // drops and double clicks run them.
    void addTagsToSelection();
    void deleteSelectedTags();
    // The file list's Delete: the tags chosen in the tag list, else the tags the user types.
    void removeTagsFromSelection();
    void copyTags();
    void pasteTags();
    void replaceTagsWithClipboard();
    void dropPoolTagOnFiles(QTreeWidgetItem* poolNode);
    void applyPoolTag();
    QString tagClipboard() const { return tagClipboard_; }
    // The common tag list's entry renamed in every indexed document that carries it, to a name
    // the user types.
    void renameSelectedTagEverywhere();
    // Edit > Undo and Edit > Redo: the journal's latest command undone (redone) in the files,
    // through the write path of every command.
    void undoLastCommand();
    void redoLastCommand();
    // The tag shortcuts: the current pool tag bound to a key (0 for Ctrl+1; nothing: no key),
    // and the tag of a key put on or taken off the selected files.
    void assignShortcutToPoolTag(std::optional<std::size_t> key);
    void toggleTagOfShortcut(std::size_t key);
    // Called at every step of a write over many files with its progress dialog and the number of
    // files done; tests press Cancel here.
    std::function<void(QProgressDialog&, std::size_t handled)> onWriteProgress;

    // The pool commands, and the drops onto the pool.
    void addCategoryToPool();
    void addTagToPool();
    void deleteItemFromPool();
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
    void openLocationInFileManager();
    void renameFolder();
    void addFolder();
    void deleteFolder();
    // The selected files dropped onto a folder of the folder tree.
    void dropFilesOnFolder(const QString& folder);
    // Called with the metadata dialog before it is shown; tests edit and close it here.
    std::function<void(MetadataDialog&)> onMetadataDialog;
    MetadataDialog& metadataDialog() const { return *metadataDialog_; }

signals:
    // The pool of tags changed: its categories may have.
    void poolEdited();

private:
    QWidget* createFolderPanel();
    QWidget* createTagPanels();
    void createFileList();
    void createMenus();
    void wireDrops();
    void wireTaggingCommands();
    void wirePoolCommands();
    void wireFileCommands();
    void showSelection();
    void selectAll();
    // Enables each command that can act on what is selected, copied and cut now.
    void updateCommands();
    // Removes the tags (joined by the separator) from the selected files after asking, when the
    // setting says so.
    void removeTags(const std::string& tags);
    // Shows the rows of the files marked by the cut command greyed, the others as usual.
    void showCutRows();
    void showRoot(const QString& root);
    // The row's columns from the index and the file system, all but its name and kind.
    void fillRow(QTreeWidgetItem* row) const;
    std::filesystem::path currentFolder() const;
    QString shownFolder_;  // the folder whose files the list shows

    // A tagging command over the selected files, kept in the undo journal under `label`.
    void runTagWrite(const TagCommand& command, const char* label);
    // Asks for the password of an encrypted file that needs one, and keeps it for the rest of the
    // run (never saved); `again` after a wrong one. False when the user cancelled.
    bool askPassword(const std::filesystem::path& path, bool again);
    // Asks for the password of each file a command could not open; the files a password was
    // given for, on which the command is to run again.
    std::vector<std::filesystem::path> askPasswords(const std::vector<Problem>& failures);
    // Runs a write over files with the busy cursor, the status, and over more than a few files
    // a progress dialog with Cancel. Returns false, having run nothing, while another write or
    // a rebuild runs, and after an Error, which it told.
    bool writeFiles(const std::function<void(const TagWriteProgress&)>& write);
    // After a write: the folder listed again with the same files selected, and the user told
    // what there is to tell: `done` when not empty, how many files a cancel left untouched, and
    // under `failureHeading` each file not written with its reason.
    void showWriteResult(const TagWriteResult& result, const QStringList& selectedNames, const QString& done,
                         const QString& failureHeading);
    QStringList selectedNames() const;
    // The tags of the pool and of the index, for completing a typed tag.
    std::vector<std::string> knownTags() const;
    using JournalStep = std::optional<UndoneCommand> (UndoJournal::*)(const Settings&, IndexTables&, const GroupLookup&,
                                                                      const TagWriteProgress&);
    void replayJournal(JournalStep step);
    // Puts `newTag` in place of `oldTag` in every indexed document that carries it.
    void renameTagEverywhere(const std::string& oldTag, const std::string& newTag);
    // After a pool node was renamed in place: the rename offered for the documents that carry it.
    void offerRenameInDocuments(const std::string& oldText, const std::string& newText);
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
    void poolNodeRenamed(QTreeWidgetItem* item, int column);
    void createShortcutMenu(QMenu* pool);
    // Each pool tag's key, beside its text.
    void showShortcutsInPool();
    // Tells the problems in one message, an information or a warning; nothing when there are none.
    enum class Severity { Information, Warning };
    void tellProblems(const std::vector<Problem>& problems, Severity severity = Severity::Information);
    // Tells the outcome's problem and warnings; returns whether the command was done.
    bool tell(const Outcome& outcome, Severity severity = Severity::Information);
    // Runs the command when the action is triggered; the action starts enabled or not.
    void wire(QAction* action, void (OrganizePage::*command)(), bool enabled);

    MainWindow& window_;
    QString tagClipboard_;     // the tag clipboard: a tag list joined by the separator
    std::string cutFiles_;     // the files marked by the cut command
    bool writing_ = false;     // a tag write runs: no second one meanwhile
    bool rebuilding_ = false;  // a rebuild the user asked for runs: no tag write meanwhile
    MetadataDialog* metadataDialog_ = nullptr;

    QLabel* rootFolderLabel_ = nullptr;
    QLineEdit* rootFolderEdit_ = nullptr;
    QToolButton* chooseRootButton_ = nullptr;
    RootFolderModel* folderModel_ = nullptr;
    QTreeView* folderTree_ = nullptr;
    QPushButton* rebuildIndexButton_ = nullptr;
    QTreeWidget* fileList_ = nullptr;
    QCollator nameOrder_;             // the file list's order of texts
    bool columnsSized_ = false;       // the file list's widths were restored or fitted once
    QSplitter* panels_ = nullptr;     // folders, files, tags
    QSplitter* tagPanels_ = nullptr;  // the selection's tags above the pool
    QLabel* commonTagsLabel_ = nullptr;
    QListWidget* commonTagList_ = nullptr;
    QLabel* poolLabel_ = nullptr;
    QLabel* poolHint_ = nullptr;
    QTreeWidget* poolTree_ = nullptr;

    PoolActions poolActions_{};
    TagListActions tagListActions_{};
    FileListActions fileListActions_{};
    FolderActions folderActions_{};
    QMenu* shortcutMenu_ = nullptr;
    std::vector<QAction*> shortcutChoices_;
};

}  // namespace folimo::ui
