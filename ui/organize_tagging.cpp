// The Organize page's tagging commands: tags typed, deleted, copied and pasted, pool tags
// dropped onto the selected files and toggled by their shortcuts, a tag renamed in every
// document, and undo and redo of what these commands wrote.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "core/error.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "organizer/tag_rename.h"
#include "organizer/tag_shortcuts.h"
#include "organizer/tagging.h"
#include "organizer/undo_journal.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"
#include "ui/problem_text.h"
#include "ui/qt_text.h"
#include "ui/write_progress.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {

// While it lives, the mouse shows that the program is busy.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so each set needs its restore; leaving that to the
    // destructor covers early returns and exceptions.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The labels the commands are kept under in the undo journal, translated where the Edit menu
// shows them.
constexpr const char* kAddTags = QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add tags");
constexpr const char* kDeleteTags = QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Delete tags");
constexpr const char* kPasteTags = QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Paste tags");
constexpr const char* kReplaceTags = QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Replace tags");
constexpr const char* kRenameTag = QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Rename tag");

// The result of a command run again on the files it could not open at first, taken into the
// first run's result.
void TakeRetry(TagWriteResult& result, TagWriteResult&& again, const std::vector<fs::path>& retried) {
    // The first failures of the retried files go before the second run is added, or a file written
    // at last would still be reported. With 3 files written and 2 locked, a retry that writes one
    // of them ends at written 4 and failures 1.
    std::erase_if(result.failures, [&](const Problem& failure) {
        return std::find(retried.begin(), retried.end(), failure.path) != retried.end();
    });
    result.written += again.written;
    result.untouched += again.untouched;
    for (Problem& failure : again.failures) result.failures.push_back(std::move(failure));
    for (WrittenFile& change : again.changes) result.changes.push_back(std::move(change));
}

}  // namespace

// The menus of the tag list and the file list share the handlers for adding, copying, pasting and
// replacing, but not for deletion: the tag list deletes what is chosen in it, while the file list
// asks for the tags if nothing is chosen.
void OrganizePage::wireTaggingCommands() {
    wire(tagListActions_.addTags, &OrganizePage::addTagsToSelection, false);  // until a selection
    wire(tagListActions_.deleteTags, &OrganizePage::deleteSelectedTags, false);
    wire(tagListActions_.copyTags, &OrganizePage::copyTags, false);
    wire(tagListActions_.pasteTags, &OrganizePage::pasteTags, false);  // until a copy
    wire(tagListActions_.replaceTags, &OrganizePage::replaceTagsWithClipboard, false);
    wire(fileListActions_.addTags, &OrganizePage::addTagsToSelection, false);
    wire(fileListActions_.removeTags, &OrganizePage::removeTagsFromSelection, false);
    wire(fileListActions_.copyTags, &OrganizePage::copyTags, false);
    wire(fileListActions_.pasteTags, &OrganizePage::pasteTags, false);
    wire(fileListActions_.replaceTags, &OrganizePage::replaceTagsWithClipboard, false);
    wire(tagListActions_.renameEverywhere, &OrganizePage::renameSelectedTagEverywhere, false);  // until a tag
    // The file list's selection updates them through showSelection, once the tag list follows it.
    connect(commonTagList_, &QListWidget::itemSelectionChanged, this, [this] { updateCommands(); });
}

// Derives the enabled state of the commands from the lists, the clipboards and the busy flags.
// Nothing here watches those flags and clipboards, so code that changes one has to call this
// afterwards, as writeFiles and copyTags do.
void OrganizePage::updateCommands() {
    const qsizetype files = fileList_->selectedItems().size();
    const bool tagged = commonTagList_->count() > 0;
    const bool tagsChosen = !commonTagList_->selectedItems().isEmpty();
    const bool copied = !tagClipboard_.isEmpty();
    const bool idle = !writing_ && !rebuilding_;
    tagListActions_.addTags->setEnabled(idle && files > 0);
    tagListActions_.deleteTags->setEnabled(idle && files > 0 && tagsChosen);
    // Copying writes to no file, so it stays available while a write or a rebuild is running.
    tagListActions_.copyTags->setEnabled(files > 0 && tagged);
    tagListActions_.pasteTags->setEnabled(idle && files > 0 && copied);
    tagListActions_.replaceTags->setEnabled(idle && files > 0 && copied);
    tagListActions_.renameEverywhere->setEnabled(idle && commonTagList_->selectedItems().size() == 1);
    fileListActions_.addTags->setEnabled(idle && files > 0);
    // Files without a common tag may still carry tags of their own, which the user can type.
    fileListActions_.removeTags->setEnabled(idle && files > 0);
    fileListActions_.copyTags->setEnabled(files > 0 && tagged);
    fileListActions_.pasteTags->setEnabled(idle && files > 0 && copied);
    fileListActions_.replaceTags->setEnabled(idle && files > 0 && copied);
    fileListActions_.selectAll->setEnabled(fileList_->topLevelItemCount() > 0);
    for (QAction* single : {fileListActions_.renameFile, fileListActions_.showMetadata, fileListActions_.openDocument})
        single->setEnabled(files == 1);
    fileListActions_.cutFiles->setEnabled(files > 0);
    fileListActions_.pasteFiles->setEnabled(!cutFiles_.empty());
    folderActions_.pasteFiles->setEnabled(!cutFiles_.empty());
}

TagList OrganizePage::shownTags() const {
    TagList tags = TagList(CurrentSeparator());
    for (int i = 0; i < commonTagList_->count(); ++i) tags.add(S(commonTagList_->item(i)->text()));
    return tags;
}

// The tagging commands call this with the expected tags before they write. showWriteResult later
// has the list filled again from what the files hold, which corrects it for files that failed.
void OrganizePage::showTagList(const TagList& tags) {
    commonTagList_->setUpdatesEnabled(false);
    commonTagList_->clear();
    for (const std::string& tag : tags.tags()) commonTagList_->addItem(Q(tag));
    commonTagList_->setUpdatesEnabled(true);
}

// Returns the paths in the order of the list. It may change the selection, so selectedNames has to
// be called after it if the names are to include the row selected here.
std::vector<fs::path> OrganizePage::selectedFiles() {
    std::vector<fs::path> files;
    // With nothing selected the first file of the list is the one changed.
    if (fileList_->selectedItems().isEmpty() && fileList_->topLevelItemCount() > 0) {
        const QSignalBlocker block(fileList_);
        fileList_->topLevelItem(0)->setSelected(true);
    }
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        if (row->isSelected()) files.emplace_back(S(row->data(0, Qt::UserRole).toString()));
    }
    return files;
}

void OrganizePage::reselect(const QStringList& names) {
    // The same files as before, by name: rows may have moved.
    const QSignalBlocker block(fileList_);
    for (int i = 0; i < fileList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = fileList_->topLevelItem(i);
        row->setSelected(names.contains(row->text(0)));
        // If the list has no current row, the first match becomes it, and NoUpdate keeps that from
        // altering the selection just restored.
        if (row->isSelected() && !fileList_->currentItem())
            fileList_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    }
    showSelection();  // the common tags and the status of the selection, as the files hold them now
}

QStringList OrganizePage::selectedNames() const {
    QStringList names;
    for (const QTreeWidgetItem* row : fileList_->selectedItems()) names << row->text(0);
    return names;
}

// Wraps a writing command: refuses a second one, shows the program as busy and turns an Error into
// a message. False means that the command was refused or stopped by an Error; files that failed
// one by one are in the command's own result and still give true.
bool OrganizePage::writeFiles(const std::function<void(const TagWriteProgress&)>& write) {
    if (writing_ || window_.building()) return false;
    writing_ = true;
    updateCommands();
    bool ran = true;
    {
        const BusyCursor busy;
        // Rebuilding can be started from the page and from the window, so both ways are closed
        // while files are written.
        rebuildIndexButton_->setEnabled(false);
        window_.rebuildIndexAction()->setEnabled(false);
        WriteProgress progress(window_, onWriteProgress);
        bool started = false;
        try {
            write([&](std::size_t handled, std::size_t total, const fs::path& current) {
                // The total is known at the first report, so the status waits for it; a command
                // that reports no file leaves the status unchanged.
                if (!started) window_.setStatus(tr("%n file(s) are being updated...", nullptr, Count(total)));
                started = true;
                return progress.report(handled, total, current);
            });
        } catch (const Error& e) {
            // Each file's own problem is in the result; an Error stopped the command itself (the
            // journal unreadable, the index failing). A file is written whole or not at all.
            window_.prompter().warn(ProblemText(e.problem()));
            ran = false;
        }
        rebuildIndexButton_->setEnabled(true);
        window_.rebuildIndexAction()->setEnabled(true);
    }
    writing_ = false;
    updateCommands();
    return ran;
}

// The folder is shown again first, then the selection by name, so the page behind the message
// already has the new state. With an empty done, no untouched files and no failures there is no
// message: a plain success stays quiet.
void OrganizePage::showWriteResult(const TagWriteResult& result, const QStringList& names, const QString& done,
                                   const QString& failureHeading) {
    showCurrentFolder();
    reselect(names);
    QStringList lines;
    if (!done.isEmpty()) lines << done;
    if (result.untouched > 0) {
        lines << tr("The command was cancelled; %n file(s) left untouched.", nullptr, Count(result.untouched));
    }
    if (!result.failures.empty()) {
        lines << failureHeading;
        for (const Problem& failure : result.failures) lines << ProblemText(failure);
    }
    if (lines.isEmpty()) return;
    if (result.failures.empty())
        window_.prompter().inform(lines.join(QStringLiteral("\n")));
    else
        window_.prompter().warn(lines.join(QStringLiteral("\n")));
}

// Runs a tag command on the selected files, asks for missing passwords and tries those files once
// more, then records the result for undo and shows it. The command is one change for the whole
// selection.
void OrganizePage::runTagWrite(const TagCommand& command, const char* label) {
    if (writing_ || window_.building()) return;
    const std::vector<fs::path> files = selectedFiles();
    if (files.empty()) return;
    // After selectedFiles: with nothing selected, that call selects the first row, and its name
    // has to be among those selected again later.
    const QStringList names = selectedNames();
    const auto write = [&](const std::vector<fs::path>& these, TagWriteResult& result) {
        return writeFiles([&](const TagWriteProgress& progress) {
            result = ApplyTagChange(these, command.delTags, command.newTags, window_.settings(), window_.tables(),
                                    window_.groupLookup(), progress);
        });
    };
    TagWriteResult result;
    if (!write(files, result)) return;
    // Encrypted files that need a password: asked for, and written with it as one command.
    if (const std::vector<fs::path> opened = askPasswords(result.failures); !opened.empty()) {
        TagWriteResult again;
        // If the second run does not take place, the first result stands, with its password
        // failures still in it.
        if (write(opened, again)) TakeRetry(result, std::move(again), opened);
    }
    // Recorded after the retry is taken in, so that one undo covers the files of both runs.
    window_.recordCommand(label, result.changes);
    showWriteResult(result, names, QString(),
                    tr("An error occurred while updating tags. %n file(s) were not written:", nullptr,
                       Count(result.failures.size())));
}

// Stores what was typed without trying it; whether it opens the file shows when the command runs
// again. False means that the user cancelled.
bool OrganizePage::askPassword(const fs::path& path, bool again) {
    const QString name = Q(path.filename().string());
    const QString prompt =
        again ? tr("The password was wrong. Password of %1:").arg(name)
              : tr("%1 is protected by a password. Password to open it (kept only until Folimo is closed):").arg(name);
    const auto typed = window_.prompter().askPassword(tr("Password"), prompt);
    if (!typed) return false;
    window_.settings().passwords().Add(path, S(*typed));
    return true;
}

// Returns the files for which a password was typed. With three locked files, a password for the
// first and a cancel at the second, the first alone is tried again and the other two stay
// failures.
std::vector<fs::path> OrganizePage::askPasswords(const std::vector<Problem>& failures) {
    std::vector<fs::path> opened;
    for (const Problem& failure : failures) {
        if (failure.code != ProblemCode::PasswordNeeded) continue;
        // If a password is already stored for a file that still fails, it is taken to be wrong,
        // and the question says so.
        const bool again = window_.settings().passwords().For(failure.path).has_value();
        if (!askPassword(failure.path, again)) break;  // cancelled: no more questions
        opened.push_back(failure.path);
    }
    return opened;
}

void OrganizePage::undoLastCommand() { replayJournal(&UndoJournal::undo); }

void OrganizePage::redoLastCommand() { replayJournal(&UndoJournal::redo); }

// Undo and redo differ in the journal method called; step points to it. The replay is not passed
// to recordCommand as a command of its own.
void OrganizePage::replayJournal(JournalStep step) {
    const QStringList names = selectedNames();
    std::optional<UndoneCommand> done;
    const bool ran = writeFiles([&](const TagWriteProgress& progress) {
        done = (window_.journal().*step)(window_.settings(), window_.tables(), window_.groupLookup(), progress);
    });
    // Before the return below, so that the menu is brought up to date even if the step failed or
    // found nothing to replay.
    window_.updateUndoActions();
    if (!ran || !done) return;
    showWriteResult(done->result, names, QString(),
                    tr("%n file(s) were left as they are:", nullptr, Count(done->result.failures.size())));
}

void OrganizePage::renameSelectedTagEverywhere() {
    const auto entries = commonTagList_->selectedItems();
    if (entries.size() != 1) return;
    const QString oldTag = entries.front()->text();
    const auto typed = window_.prompter().askText(
        QStringLiteral("Folimo"), tr("New name of the tag '%1' in every document that carries it:").arg(oldTag),
        oldTag);
    if (!typed) return;
    const QString newTag = typed->trimmed();
    // Blanks around the typed name do not count, so ' Work ' typed for 'Work' changes nothing.
    if (newTag.isEmpty() || newTag == oldTag) return;
    // The new name is one tag: a separator in it is refused, not taken as a list of tags.
    if (SplittingCharacter(S(newTag), CurrentSeparator())) {
        refusePoolText(newTag);
        return;
    }
    renameTagEverywhere(S(oldTag), S(newTag));
}

// The rename is given no file list, so the selection does not limit it; the names serve to select
// the same rows again. A run that was carried out gets a message even if no document was renamed,
// since its first line states the number.
void OrganizePage::renameTagEverywhere(const std::string& oldTag, const std::string& newTag) {
    const QStringList names = selectedNames();
    TagWriteResult result;
    const bool ran = writeFiles([&](const TagWriteProgress& progress) {
        result =
            RenameTagEverywhere(oldTag, newTag, window_.settings(), window_.tables(), window_.groupLookup(), progress);
    });
    if (!ran) return;
    window_.recordCommand(kRenameTag, result.changes);
    showWriteResult(result, names, tr("The tag was renamed in %n document(s).", nullptr, Count(result.written)),
                    tr("An error occurred while updating tags. %n file(s) were not written:", nullptr,
                       Count(result.failures.size())));
}

// Reached from poolNodeRenamed when the pool already has the new text, so declining leaves the
// pool renamed and the documents as they are. Texts that differ in outer blanks alone, such as
// 'Work' and 'Work ', raise no question, nor does a blank new text.
void OrganizePage::offerRenameInDocuments(const std::string& oldText, const std::string& newText) {
    if (TrimBlanks(oldText) == TrimBlanks(newText) || TrimBlanks(newText).empty()) return;
    if (writing_ || window_.building()) return;  // no question whose answer could not be carried out
    const std::size_t carrying = DocumentsCarrying(window_.tables(), oldText).size();
    if (carrying == 0) return;
    const QString question = tr("'%1' is now '%2' in the pool. Also rename it in the %n document(s) that carry it?",
                                nullptr, static_cast<int>(carrying))
                                 .arg(Q(oldText), Q(newText));
    if (!window_.prompter().confirmAction(question, tr("Rename in Documents"), tr("Only in the Pool"))) return;
    renameTagEverywhere(oldText, newText);
}

void OrganizePage::toggleTagOfShortcut(std::size_t key) {
    // Without this, runTagWrite would fall back on the first file of the list, and a key press
    // would tag a file that was not selected.
    if (fileList_->selectedItems().isEmpty()) return;
    const auto tag = TagOfKey(ReadTagShortcuts(window_.settings()), key, window_.pool());
    if (!tag) return;
    // A pool file from before the rule may hold such a text: it is one tag there, several in a file.
    if (SplittingCharacter(*tag, CurrentSeparator())) {
        refusePoolText(Q(*tag));
        return;
    }
    // One direction for the whole selection, decided from the common tags rather than file by
    // file; adds tells which it was and picks the label for undo.
    const auto toggle = ToggleTagCommand(shownTags(), *tag);
    if (!toggle) return;
    showTagList(toggle->command.shown);
    runTagWrite(toggle->command, toggle->adds ? kAddTags : kDeleteTags);
}

// True means that the text was refused and the user told, so the caller just returns. Unlike
// refusePoolText it takes a list of tags as typed, and names the tag that cannot be used.
bool OrganizePage::refuseSplittingTag(std::string_view typed) {
    const auto split = TagThatWouldSplit(typed);
    if (!split) return false;
    window_.prompter().warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                                .arg(Q(split->tag), QString(QLatin1Char(split->character))));
    return true;
}

void OrganizePage::addTagsToSelection() {
    if (fileList_->selectedItems().isEmpty()) return;
    const int count = static_cast<int>(fileList_->selectedItems().size());
    const auto typed = window_.prompter().askTextCompleting(
        QStringLiteral("Folimo"),
        tr("Tags to add to the %n selected file(s), separated by '%1':", nullptr, count).arg(CurrentSeparator()),
        QString(), knownTags());
    // The order matters: the splitting check shows its own warning, so it comes last, when there
    // is text to check.
    if (!typed || typed->isEmpty() || refuseSplittingTag(S(*typed))) return;
    const auto command = folimo::AddTagsCommand(shownTags(), S(*typed));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command, kAddTags);
}

// Joins the chosen entries into one text, the form in which removeTags also takes what the user
// typed.
void OrganizePage::deleteSelectedTags() {
    TagList chosen = TagList(CurrentSeparator());
    for (const QListWidgetItem* entry : commonTagList_->selectedItems()) chosen.add(S(entry->text()));
    removeTags(chosen.join());
}

void OrganizePage::removeTagsFromSelection() {
    if (fileList_->selectedItems().isEmpty()) return;
    if (!commonTagList_->selectedItems().isEmpty()) {
        deleteSelectedTags();
        return;
    }
    // Nothing chosen in the tag list: the user names the tags, from those the selected files carry.
    TagList carried = TagList(CurrentSeparator());
    // Collected over the selected files, so tags carried by just some of them are offered too,
    // which the common list does not show.
    for (const QTreeWidgetItem* row : fileList_->selectedItems())
        carried.addAll(window_.tables().TagsOfDoc(S(row->data(0, Qt::UserRole).toString())).tags());
    const int count = static_cast<int>(fileList_->selectedItems().size());
    const auto typed = window_.prompter().askTextCompleting(
        QStringLiteral("Folimo"),
        tr("Tags to remove from the %n selected file(s), separated by '%1':", nullptr, count).arg(CurrentSeparator()),
        QString(), carried.tags());
    if (typed) removeTags(S(*typed));
}

void OrganizePage::removeTags(const std::string& tags) {
    const int files = static_cast<int>(fileList_->selectedItems().size());
    if (files == 0 || writing_ || window_.building()) return;
    const auto command = folimo::DeleteNamedTagsCommand(shownTags(), tags);
    if (!command) return;
    TagList gone = TagList(CurrentSeparator());
    gone.split(command->delTags);
    // The question says what goes, and its buttons what they do.
    if (window_.settings().read(keys::ConfirmDeleteTag) &&
        !window_.prompter().confirmAction(
            tr("Delete %n tag(s) from %1?", nullptr, Count(gone.size())).arg(tr("%n selected file(s)", nullptr, files)),
            tr("Delete"), tr("Cancel"))) {
        return;
    }
    // After the question, so that cancelling leaves the shown tags as they were.
    showTagList(command->shown);
    runTagWrite(*command, kDeleteTags);
}

// Fills the page's own clipboard text, not that of the system; updateCommands can then enable
// pasting and replacing.
void OrganizePage::copyTags() {
    if (commonTagList_->count() == 0) return;
    tagClipboard_ = Q(folimo::TagsForClipboard(shownTags()));
    updateCommands();
}

void OrganizePage::pasteTags() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::PasteTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command, kPasteTags);
    // One copy serves one paste or replacement: the emptied text disables both until tags are
    // copied again.
    tagClipboard_.clear();
    updateCommands();
}

void OrganizePage::replaceTagsWithClipboard() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::ReplaceTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command, kReplaceTags);
    tagClipboard_.clear();
    updateCommands();
}

void OrganizePage::dropPoolTagOnFiles(QTreeWidgetItem* poolNode) {
    if (!poolNode || fileList_->topLevelItemCount() == 0) return;
    // A pool file from before the rule may hold such a text: it is one tag there, several in a file.
    const std::string poolText = S(poolNode->text(0));
    if (const auto character = SplittingCharacter(poolText, CurrentSeparator())) {
        window_.prompter().warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                                    .arg(Q(poolText), QString(QLatin1Char(*character))));
        return;
    }
    // There are three results: a refusal gets a message, a missing command ends quietly, and
    // otherwise the tag is shown and written like a typed one.
    const PoolTagCommand result = folimo::AddPoolTagCommand(shownTags(), poolText);
    if (!result.refusal.empty()) {
        window_.prompter().inform(tr("The file is already tagged with this tag."));
        return;
    }
    if (!result.command) return;
    showTagList(result.command->shown);
    runTagWrite(*result.command, kAddTags);
}

// Stricter than dropPoolTagOnFiles, which accepts a call with nothing selected and lets
// runTagWrite take the first file.
void OrganizePage::applyPoolTag() {
    QTreeWidgetItem* node = poolTree_->currentItem();
    // Only a tag (not a category) applies, and only to selected files.
    if (!node || !node->parent() || fileList_->selectedItems().isEmpty()) return;
    dropPoolTagOnFiles(node);
}

}  // namespace folimo::ui
