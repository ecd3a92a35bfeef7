// The Organize page's file and folder commands: opening, renaming, cutting and pasting files,
// files dropped onto a folder, adding, renaming and deleting folders, and the metadata dialog.
#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>

#include "formats/metadata_io.h"
#include "organizer/file_commands.h"
#include "organizer/metadata_edit.h"
#include "ui/main_window.h"
#include "ui/metadata_dialog.h"
#include "ui/organize_page.h"
#include "ui/problem_text.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace fs = std::filesystem;

void OrganizePage::wireFileCommands() {
    metadataDialog_ = new MetadataDialog(this);
    wire(fileListActions_.openDocument, &OrganizePage::openSelectedDocument, true);
    wire(fileListActions_.renameFile, &OrganizePage::renameSelectedFile, true);
    wire(fileListActions_.cutFiles, &OrganizePage::cutSelectedFiles, true);
    wire(fileListActions_.pasteFiles, &OrganizePage::pasteFiles, false);  // until a cut
    wire(fileListActions_.showMetadata, &OrganizePage::showMetadataDialog, true);
    wire(fileListActions_.openLocation, &OrganizePage::openLocationInFileManager, true);
    wire(folderActions_.renameFolder, &OrganizePage::renameFolder, true);
    wire(folderActions_.addFolder, &OrganizePage::addFolder, true);
    wire(folderActions_.deleteFolder, &OrganizePage::deleteFolder, true);
    wire(folderActions_.pasteFiles, &OrganizePage::pasteFiles, false);
    wire(folderActions_.openLocation, &OrganizePage::openLocationInFileManager, true);
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this, [this] { openSelectedDocument(); });
}

void OrganizePage::openSelectedDocument() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() > 1) return;
    if (rows.isEmpty()) return;
    window_.openDocument(rows.front()->data(0, Qt::UserRole).toString());
}

// Opens the folder that is current in the tree, whichever of the two menus the command came from;
// a selected file plays no part.
void OrganizePage::openLocationInFileManager() { window_.openPath(Q(currentFolder().string())); }

void OrganizePage::renameSelectedFile() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() != 1) return;
    const fs::path file = S(rows.front()->data(0, Qt::UserRole).toString());
    const QString shown = rows.front()->text(0);
    // Typing replaces the name and keeps the extension.
    const QString extension = Q(FileNameExtension(S(shown)));
    const int nameLength = extension.isEmpty() ? shown.size() : shown.size() - extension.size() - 1;
    const auto answer =
        window_.prompter().askTextSelecting(QStringLiteral("Folimo"), tr("New name of the file:"), shown, nameLength);
    if (!answer) return;
    const std::string newName = S(*answer);
    if (const auto change = ExtensionChangeOfRename(file.filename().string(), newName)) {
        const QString question =
            change->to.empty()
                ? tr("The new name has no extension; the file would lose its extension .%1. It may then open in "
                     "another program or no longer be listed. Rename anyway?")
                      .arg(Q(change->from))
                : tr("Renaming changes the extension from .%1 to .%2. The file may then open in another program or "
                     "no longer be listed. Rename anyway?")
                      .arg(Q(change->from), Q(change->to));
        if (!window_.prompter().confirm(question)) return;
    }
    IndexUpkeep upkeep{window_.tables(), window_.settings(), window_.groupLookup()};
    tell(folimo::RenameFile(file, newName, upkeep));
    showCurrentFolder();
}

void OrganizePage::cutSelectedFiles() {
    std::vector<fs::path> marked;
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        if (row->isSelected()) marked.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    }
    cutFiles_ = folimo::MarkFilesToMove(marked);
    showCutRows();
    updateCommands();
}

void OrganizePage::showCutRows() {
    const std::vector<fs::path> marked = MarkedFiles(cutFiles_);
    const QBrush greyed = fileList_->palette().brush(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        const fs::path file = S(row->data(0, Qt::UserRole).toString());
        const bool cut = std::find(marked.begin(), marked.end(), file) != marked.end();
        // The others in the style's colours, selected rows' too.
        for (int c = 0; c < fileList_->columnCount(); ++c)
            row->setData(c, Qt::ForegroundRole, cut ? QVariant(greyed) : QVariant());
    }
}

void OrganizePage::pasteFiles() {
    if (!cutFiles_.empty()) {
        IndexUpkeep upkeep{window_.tables(), window_.settings(), window_.groupLookup()};
        const MoveReport report = MoveFilesInto(MarkedFiles(cutFiles_), currentFolder(), upkeep);
        tellProblems(report.problems);
    }
    cutFiles_.clear();
    showCurrentFolder();
    updateCommands();
}

// The target comes from the drop position and need not be the tree's current folder, so it is
// passed in rather than taken from currentFolder(). The list goes on showing the folder the files
// came from.
void OrganizePage::dropFilesOnFolder(const QString& folder) {
    std::vector<fs::path> files;
    for (QTreeWidgetItem* row : fileList_->selectedItems())
        files.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    IndexUpkeep upkeep{window_.tables(), window_.settings(), window_.groupLookup()};
    const MoveReport report = MoveFilesInto(files, S(folder), upkeep);
    // The moved rows go from the list; the list is not listed anew.
    for (const fs::path& moved : report.moved) {
        for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
            // Rows hold the path from before the move, so report.moved is matched as the list of
            // source paths, spelled exactly as the rows spell them.
            if (fileList_->topLevelItem(i)->data(0, Qt::UserRole).toString() == Q(moved.string())) {
                // takeTopLevelItem() hands the row over to the caller, so it has to be deleted
                // here. Taking it shifts the rows below up by one, hence the break and a fresh
                // search from 0 for the next file.
                delete fileList_->takeTopLevelItem(i);
                break;
            }
        }
    }
    tellProblems(report.problems);
}

// Joins all problems into one message, a line for each, so a move with five problems shows one
// message and not five. An empty list shows nothing, which lets callers pass their report without
// looking at it first.
void OrganizePage::tellProblems(const std::vector<Problem>& problems, Severity severity) {
    if (problems.empty()) return;
    QStringList lines;
    for (const Problem& problem : problems) lines << ProblemText(problem);
    if (severity == Severity::Warning)
        window_.prompter().warn(lines.join(QStringLiteral("\n")));
    else
        window_.prompter().inform(lines.join(QStringLiteral("\n")));
}

// The result is that of outcome.ok() and does not depend on whether a message was shown, so
// callers can go on after mere warnings.
bool OrganizePage::tell(const Outcome& outcome, Severity severity) {
    std::vector<Problem> told = outcome.warnings;
    // The problem itself goes ahead of the warnings: problem P with warnings A and B is told as P,
    // A, B.
    if (outcome.problem) told.insert(told.begin(), *outcome.problem);
    tellProblems(told, severity);
    return outcome.ok();
}

void OrganizePage::wire(QAction* action, void (OrganizePage::*command)(), bool enabled) {
    action->setEnabled(enabled);
    // From the menu bar or the toolbar a command acts on this page's selection: the page shows it.
    connect(action, &QAction::triggered, this, [this, command] {
        window_.pages()->setCurrentWidget(this);
        (this->*command)();
    });
}

void OrganizePage::renameFolder() {
    if (window_.building()) return;
    if (!window_.prompter().confirm(tr("The index must be rebuilt after renaming folders. Do you want to continue?")))
        return;
    const fs::path folder = currentFolder();
    const auto answer =
        window_.prompter().askText(tr("Rename Folder"), tr("New name of the folder:"), Q(folder.filename().string()));
    if (!answer || answer->isEmpty()) return;
    if (!tell(folimo::RenameFolder(folder, S(*answer)))) return;  // nothing changed: no rebuild
    // A renamed root folder is the root under its new name.
    if (QDir::cleanPath(Q(folder.string())) == QDir::cleanPath(rootFolderEdit_->text())) {
        rootFolderEdit_->setText(Q((folder.parent_path() / S(*answer)).string()));
    }
    showRoot(rootFolderEdit_->text());
    window_.buildIndex(false);
}

void OrganizePage::addFolder() {
    const auto answer = window_.prompter().askText(tr("New Folder"), tr("Name of the new folder:"), QString());
    if (!answer || answer->isEmpty()) return;
    tell(folimo::AddFolder(currentFolder(), S(*answer)));
    showRoot(rootFolderEdit_->text());
}

// The current folder is read before the deletion, and the tree is then set up again from the root,
// since the node that was current may be gone.
void OrganizePage::deleteFolder() {
    tell(folimo::DeleteFolder(currentFolder()));
    showRoot(rootFolderEdit_->text());
}

void OrganizePage::showMetadataDialog() {
    const auto rows = fileList_->selectedItems();
    if (rows.size() != 1 || writing_) return;
    const fs::path path = S(rows.front()->data(0, Qt::UserRole).toString());
    Info before;
    try {
        ReadMetadata(path, before, window_.settings());
        // An encrypted file that needs a password shows its values once it is given.
        for (bool again = false; before.DocType == DocKind::Pdf && before.snapshot.pdf.needsPassword; again = true) {
            if (!askPassword(path, again)) return;
            ReadMetadata(path, before, window_.settings());
        }
    } catch (const std::exception& e) {
        window_.prompter().inform(Q(e.what()));
        return;
    }
    Info edited = before;
    if (onMetadataDialog)
        QMetaObject::invokeMethod(
            this, [this] { onMetadataDialog(*metadataDialog_); }, Qt::QueuedConnection);
    // Only OK writes; Cancel, Escape and closing the dialog leave the file as it is.
    if (!metadataDialog_->Execute(edited, Q(path.filename().string()))) return;
    const MetadataWrite result =
        folimo::WriteMetadataChanges(path, before, edited, window_.settings(), window_.tables(), window_.groupLookup());
    tell(result.outcome, Severity::Warning);
    if (result.written) {
        window_.recordCommand(QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Edit metadata"),
                              {WrittenFile{path, result.before, result.after}});
        const QString name = rows.front()->text(0);
        showCurrentFolder();
        reselect({name});
    }
}

}  // namespace folimo::ui
