// The file list's and the folder tree's commands, and the full metadata dialog.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>

#include "formats/metadata_io.h"
#include "organizer/file_commands.h"
#include "organizer/metadata_edit.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/metadata_dialog.h"

namespace folimo::ui {
namespace fs = std::filesystem;

// Links the entries of menu 4, for the file list, and menu 5, for the folder tree, to their
// handlers. An entry is found by its English text through menuAction, so a changed text has to
// change in every call that names it, such as those in cutSelectedFiles and pasteFiles.
void MainWindow::wireFileCommands() {
    metadataDialog_ = new MetadataDialog(this);
    // A replaceable function. A false result means the path could not be opened, which
    // openSelectedDocument reports to the user.
    openPath = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    const auto on = [this](int menu, const char* english, void (MainWindow::*handler)(), bool enabled = true) {
        QAction* a = menuAction(menu, english);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, handler);
    };
    on(4, "Open PDF (double click)", &MainWindow::openSelectedDocument);
    on(4, "Rename file", &MainWindow::renameSelectedFile);
    on(4, "Cut File(s)", &MainWindow::cutSelectedFiles);
    on(4, "Paste File(s)", &MainWindow::pasteFiles, false);  // until a cut
    on(4, "Show / edit full meta data", &MainWindow::showMetadataDialog);
    on(4, "Open location in file manager", &MainWindow::OpenLocationInFileManager);
    on(5, "Rename folder", &MainWindow::RenameFolder);
    on(5, "Add folder", &MainWindow::AddFolder);
    on(5, "Delete folder", &MainWindow::DeleteFolder);
    on(5, "Paste File(s)", &MainWindow::pasteFiles, false);
    on(5, "Open location in file manager", &MainWindow::OpenLocationInFileManager);
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this, [this] { openSelectedDocument(); });
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The single-file commands apply to fewer than two selected rows.
        const bool single = fileList_->selectedItems().size() < 2;
        // With no row selected these entries stay enabled, so each handler checks the selection
        // again for itself.
        for (const char* english : {"Rename file", "Show / edit full meta data", "Open PDF (double click)"}) {
            menuAction(4, english)->setEnabled(single);
        }
    });
}

// Several rows do nothing. No row gives the same message as a failed open; the isEmpty test has to
// stand first, because front() needs at least one row.
void MainWindow::openSelectedDocument() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() > 1) return;
    if (rows.isEmpty() || !openPath(rows.front()->data(0, Qt::UserRole).toString())) {
        prompter_.inform(tr("Error while trying to open the document."));
    }
}

void MainWindow::OpenLocationInFileManager() { openPath(Q(currentFolder().string())); }

void MainWindow::renameSelectedFile() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() != 1) return;
    const fs::path file = S(rows.front()->data(0, Qt::UserRole).toString());
    const QString shown = rows.front()->text(0);
    // Typing replaces the name and keeps the extension.
    const QString extension = Q(FileNameExtension(S(shown)));
    // The extension comes without its dot, hence the extra 1: "report.pdf" has 10 characters, and
    // 10 - 3 - 1 = 6 selects "report". Without an extension the whole name is selected.
    const int nameLength = extension.isEmpty() ? shown.size() : shown.size() - extension.size() - 1;
    const auto answer = prompter_.askTextSelecting(QStringLiteral("Folimo"), tr("Enter new filename"), shown, nameLength);
    if (!answer) return;
    const std::string newName = S(*answer);
    // The question comes before the file is touched, so answering No leaves everything as it was.
    // A change without a new extension has its own wording, as there is no second extension to
    // name.
    if (const auto change = ExtensionChangeOfRename(file.filename().string(), newName)) {
        const QString question =
            change->to.empty()
                ? tr("The new name has no extension; the file would lose its extension .%1. It may then open in "
                     "another program or no longer be listed. Rename anyway?")
                      .arg(Q(change->from))
                : tr("Renaming changes the extension from .%1 to .%2. The file may then open in another program or "
                     "no longer be listed. Rename anyway?")
                      .arg(Q(change->from), Q(change->to));
        if (!prompter_.confirm(question)) return;
    }
    IndexUpkeep upkeep{tables_, settings_, groupLookup()};
    const std::string problem = folimo::RenameFile(file, newName, upkeep);
    // This compares with the exact English text that RenameFile returns, so that it can be shown
    // translated. If that text changes there and not here, the message appears in English. Other
    // problems are shown as they come.
    if (problem == "File could not be renamed.") prompter_.inform(tr("File could not be renamed."));
    else if (!problem.empty()) prompter_.inform(Q(problem));
    showFolder(Q(currentFolder().string()));
}

// Only marks the files; they move when pasteFiles runs. Going through the rows by index keeps the
// marked files in the order of the list.
void MainWindow::cutSelectedFiles() {
    std::vector<fs::path> marked;
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        if (row->isSelected()) marked.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    }
    cutFiles_ = folimo::MarkFilesToMove(marked);
    menuAction(4, "Paste File(s)")->setEnabled(true);
    menuAction(5, "Paste File(s)")->setEnabled(true);
}

// Moves the marked files into the folder that is current at the time of pasting, not the one that
// was current at the cut.
void MainWindow::pasteFiles() {
    if (!cutFiles_.empty()) {
        IndexUpkeep upkeep{tables_, settings_, groupLookup()};
        const MoveReport report = MoveFilesInto(MarkedFiles(cutFiles_), currentFolder(), upkeep);
        if (!report.problems.empty()) {
            QStringList lines;
            for (const auto& [path, problem] : report.problems) lines << Q(path.string() + ": " + problem);
            prompter_.inform(lines.join(QStringLiteral("\n")));
        }
    }
    showFolder(Q(currentFolder().string()));
    // The marks go even if some files could not be moved, so one cut serves one paste. The
    // disabled entries match the empty marks until the next cut.
    cutFiles_.clear();
    menuAction(4, "Paste File(s)")->setEnabled(false);
    menuAction(5, "Paste File(s)")->setEnabled(false);
}

// Moves the selected files at once, without the marks of cutSelectedFiles. The target is the
// folder given, which need not be the current one.
void MainWindow::dropFilesOnFolder(const QString& folder) {
    std::vector<fs::path> files;
    for (QTreeWidgetItem* row : fileList_->selectedItems()) files.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    IndexUpkeep upkeep{tables_, settings_, groupLookup()};
    const MoveReport report = MoveFilesInto(files, S(folder), upkeep);
    // The moved rows go from the list; the list is not listed anew.
    for (const fs::path& moved : report.moved) {
        for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
            // Rows are matched by the path stored in them, which is where the file was before the
            // move. A file that was not moved keeps its row.
            if (fileList_->topLevelItem(i)->data(0, Qt::UserRole).toString() == Q(moved.string())) {
                // takeTopLevelItem hands the row over to the caller, so it must be deleted here.
                // Later rows move up by one, and the loop ends rather than go on with a shifted
                // index.
                delete fileList_->takeTopLevelItem(i);
                break;
            }
        }
    }
    if (!report.problems.empty()) {
        QStringList lines;
        for (const auto& [path, problem] : report.problems) lines << Q(path.string() + ": " + problem);
        prompter_.inform(lines.join(QStringLiteral("\n")));
    }
}

// Refused while an index is being built, because a successful rename starts a build of its own.
// The user agrees to the rebuild before being asked for the name.
void MainWindow::RenameFolder() {
    if (building()) return;
    if (!prompter_.confirm(tr("The index must be rebuilt after renaming folders. Do you want to continue?"))) return;
    const fs::path folder = currentFolder();
    const auto answer = prompter_.askText(tr("Rename"), tr("New directory name:"), Q(folder.filename().string()));
    if (!answer || answer->isEmpty()) return;
    // The namespace is needed: inside the class the bare name means this method. The same holds
    // for the other folder commands.
    const std::string problem = folimo::RenameFolder(folder, S(*answer));
    if (!problem.empty()) {
        prompter_.inform(tr("Folder could not be renamed."));
        return;  // nothing changed: no rebuild
    }
    // A renamed root folder is the root under its new name.
    if (QDir::cleanPath(Q(folder.string())) == QDir::cleanPath(rootFolderEdit_->text())) {
        // With the root /docs/old and the answer "new", the field becomes /docs/new. cleanPath in
        // the test lets a root typed with a trailing slash match too.
        rootFolderEdit_->setText(Q((folder.parent_path() / S(*answer)).string()));
    }
    // Runs after the field is updated, since it reads the root from there; the old path no longer
    // exists.
    showRoot(rootFolderEdit_->text());
    buildIndex(false);
}

// Cancel and an empty name both end here without a message. The tree is shown again even after a
// problem, and no index build follows, as a new folder holds no files yet.
void MainWindow::AddFolder() {
    const auto answer = prompter_.askText(tr("Add directory"), tr("New directory name:"), QString());
    if (!answer || answer->isEmpty()) return;
    const std::string problem = folimo::AddFolder(currentFolder(), S(*answer));
    if (!problem.empty()) prompter_.inform(Q(problem));
    showRoot(rootFolderEdit_->text());
}

void MainWindow::DeleteFolder() {
    if (!folimo::DeleteFolder(currentFolder()).empty()) prompter_.inform(tr("Directory does not seem to be empty."));
    showRoot(rootFolderEdit_->text());
}

int MainWindow::metadataDialogRows() const { return metadataDialog_->grid()->rowCount(); }

// Needs exactly one selected row and no write in progress.
void MainWindow::showMetadataDialog() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() != 1 || writing_) return;
    const fs::path path = S(rows.front()->data(0, Qt::UserRole).toString());
    if (QFileInfo(Q(path.string())).suffix().toUpper() == QStringLiteral("JPG")) {
        prompter_.inform(tr("This function is not available for JPG files."));
        return;
    }
    // Kept unchanged beside the edited copy, so that WriteMetadataChanges receives both states and
    // can tell what the user changed.
    Info before;
    try {
        ReadMetadata(path, before, settings_);
    } catch (const std::exception& e) {
        prompter_.inform(Q(e.what()));
        return;
    }
    Info edited = before;
    // Execute returns only when the dialog is closed, so the hook is queued and runs from the
    // event loop while the dialog is open. A direct call would come before the dialog is filled
    // and shown.
    if (onMetadataDialog) QMetaObject::invokeMethod(this, [this] { onMetadataDialog(*metadataDialog_); }, Qt::QueuedConnection);
    // Only OK writes; Cancel, Escape and closing the dialog leave the file as it is.
    if (!metadataDialog_->Execute(edited, Q(path.filename().string()))) return;
    const MetadataWrite result = folimo::WriteMetadataChanges(path, before, edited, settings_, tables_,
                                                          groupLookup());
    // The error and the written flag are looked at separately, so a write that also reports a
    // problem still refreshes the list.
    if (!result.error.empty()) prompter_.warn(Q(result.error));  // it names the file
    if (result.written) {
        // The name is copied before showFolder lists the folder again, because the row pointers
        // may not outlive that. The row is then found again by its name.
        const QString name = rows.front()->text(0);
        showFolder(Q(currentFolder().string()));
        reselect({name});
    }
}

}  // namespace folimo::ui
