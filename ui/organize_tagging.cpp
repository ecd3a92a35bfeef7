// The Organize page's tagging commands: tags typed, deleted, copied and pasted, and pool tags
// dropped onto the selected files.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "core/separator.h"
#include "core/taglist.h"
#include "organizer/tagging.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"
#include "ui/problem_text.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace fs = std::filesystem;

namespace {

// While it lives, the mouse shows that the program is busy.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void OrganizePage::wireTaggingCommands() {
    wire(tagListActions_.addTags, &OrganizePage::addTagsToSelection, false);  // until a selection
    wire(tagListActions_.deleteTags, &OrganizePage::deleteSelectedTags, false);
    wire(tagListActions_.copyTags, &OrganizePage::copyTags, true);
    wire(tagListActions_.pasteTags, &OrganizePage::pasteTags, true);
    wire(tagListActions_.replaceTags, &OrganizePage::replaceTagsWithClipboard, true);
    wire(fileListActions_.copyTags, &OrganizePage::copyTags, true);
    wire(fileListActions_.pasteTags, &OrganizePage::pasteTags, false);  // until a copy
    wire(fileListActions_.replaceTags, &OrganizePage::replaceTagsWithClipboard, true);
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] { updateFileMenus(); });
}

void OrganizePage::updateFileMenus() {
    const bool any = !fileList_->selectedItems().isEmpty();
    tagListActions_.addTags->setEnabled(any);
    tagListActions_.deleteTags->setEnabled(any);
}

TagList OrganizePage::shownTags() const {
    TagList tags = TagList(CurrentSeparator());
    for (int i = 0; i < commonTagList_->count(); ++i) tags.add(S(commonTagList_->item(i)->text()));
    return tags;
}

void OrganizePage::showTagList(const TagList& tags) {
    commonTagList_->setUpdatesEnabled(false);
    commonTagList_->clear();
    for (const std::string& tag : tags.tags()) commonTagList_->addItem(Q(tag));
    commonTagList_->setUpdatesEnabled(true);
}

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
        if (row->isSelected() && !fileList_->currentItem())
            fileList_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    }
    updateFileMenus();
    showSelection();  // the common tags and the status of the selection, as the files hold them now
}

void OrganizePage::runTagWrite(const TagCommand& command) {
    if (writing_ || window_.building()) return;
    const std::vector<fs::path> files = selectedFiles();
    if (files.empty()) return;
    QStringList names;
    for (const fs::path& f : files) names << Q(f.filename().string());
    writing_ = true;
    TagWriteResult result;
    {
        const BusyCursor busy;
        window_.setStatus(tr("%1 files are being updated...").arg(files.size()));
        rebuildIndexButton_->setEnabled(false);
        result = ApplyTagChange(
            files, command.delTags, command.newTags, window_.settings(), window_.tables(), window_.groupLookup(),
            [](std::size_t, std::size_t) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        rebuildIndexButton_->setEnabled(true);
    }
    writing_ = false;
    showCurrentFolder();
    reselect(names);
    if (!result.failures.empty()) {
        QStringList lines{
            tr("An error occurred while updating tags. %1 file(s) were not written:").arg(result.failures.size())};
        for (const Problem& failure : result.failures) lines << ProblemText(failure);
        window_.prompter().warn(lines.join(QStringLiteral("\n")));
    }
}

bool OrganizePage::refuseSplittingTag(std::string_view typed) {
    const auto split = TagThatWouldSplit(typed);
    if (!split) return false;
    window_.prompter().warn(tr("'%1' cannot be a tag: it holds '%2', at which tag lists are split.")
                                .arg(Q(split->tag), QString(QLatin1Char(split->character))));
    return true;
}

void OrganizePage::addTagsToSelection() {
    if (fileList_->selectedItems().isEmpty()) return;
    const auto typed =
        window_.prompter().askText(QStringLiteral("Folimo"), tr("Add a tag to selected files"), QString());
    if (!typed || typed->isEmpty() || refuseSplittingTag(S(*typed))) return;
    const auto command = folimo::AddTagsCommand(shownTags(), S(*typed));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

void OrganizePage::deleteSelectedTags() {
    if (fileList_->selectedItems().isEmpty()) return;
    if (window_.settings().read(keys::ConfirmDeleteTag) &&
        !window_.prompter().confirm(tr("This will delete tag(s) from the file(s) selected. Continue?"))) {
        return;
    }
    std::vector<std::size_t> picked;
    const TagList shown = shownTags();
    for (QListWidgetItem* entry : commonTagList_->selectedItems()) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (Q(shown[i]) == entry->text()) picked.push_back(i);
        }
    }
    const auto command = folimo::DeleteTagsCommand(shown, picked);
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
}

void OrganizePage::copyTags() {
    if (commonTagList_->count() == 0) return;
    tagClipboard_ = Q(folimo::TagsForClipboard(shownTags()));
    fileListActions_.pasteTags->setEnabled(true);
}

void OrganizePage::pasteTags() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::PasteTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    fileListActions_.pasteTags->setEnabled(false);
    tagClipboard_.clear();
}

void OrganizePage::replaceTagsWithClipboard() {
    if (refuseSplittingTag(S(tagClipboard_))) return;
    const auto command = folimo::ReplaceTagsCommand(shownTags(), S(tagClipboard_));
    if (!command) return;
    showTagList(command->shown);
    runTagWrite(*command);
    tagClipboard_.clear();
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
    const PoolTagCommand result = folimo::AddPoolTagCommand(shownTags(), poolText);
    if (!result.refusal.empty()) {
        window_.prompter().inform(tr("The file is already tagged with this tag."));
        return;
    }
    if (!result.command) return;
    showTagList(result.command->shown);
    runTagWrite(*result.command);
}

void OrganizePage::applyPoolTag() {
    QTreeWidgetItem* node = poolTree_->currentItem();
    // Only a tag (not a category) applies, and only to selected files.
    if (!node || !node->parent() || fileList_->selectedItems().isEmpty()) return;
    dropPoolTagOnFiles(node);
}

}  // namespace folimo::ui
