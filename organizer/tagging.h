#pragma once
// Changing the tags of the selected files. The window's tag list (the tags all selected files
// have in common) is a TagList; each tagging command works out from it the tags to remove and
// the tags to add, and one write path, ApplyTagChange, applies them to every selected file:
// read, compute the file's new tag list, back up, write, and keep the search index in step.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"
#include "core/taglist.h"
#include "index/maintenance.h"
#include "index/tables.h"
#include "organizer/document_write.h"

namespace folimo {

// The tags that all the files have in common according to the index, compared without regard to
// letter case and outer blanks. One file gives all its tags; a file without tags (or one the
// index does not know) makes the list empty.
TagList CommonTags(const IndexTables& tables, const std::vector<std::string>& selectedPaths);
// The same over tag lists: the tags of the first list that every other list holds too, in the
// spelling of the last list.
TagList CommonTagLists(const std::vector<TagList>& lists);

// The tags a file stores in its Keywords text, split at the delimiter the text really uses and
// trimmed, as a list of the current separator.
TagList StoredTags(std::string_view keywords);

// A file a command wrote: its record as read just before the write and as read back after it
// (what the undo journal keeps).
struct WrittenFile {
    std::filesystem::path path;
    Info before;
    Info after;
};

struct TagWriteResult {
    std::size_t written = 0;
    // Files left unchanged, and files written whose read-back failed, each with its problem.
    std::vector<Problem> failures;
    // Every file written, in the order the writes were made durable.
    std::vector<WrittenFile> changes;
    // Files the command did not get to because it was cancelled; they are as they were.
    std::size_t untouched = 0;
};

// Called as the write goes on: `handled` files of `total` are done (written or refused) and
// `current` is the file now being worked on (empty at the end). Returning false cancels the
// command: files already written stay written, the rest are left untouched.
using TagWriteProgress =
    std::function<bool(std::size_t handled, std::size_t total, const std::filesystem::path& current)>;

// The write path of every command over many files: through the one write sequence
// (organizer/document_write.h), `change` is applied to the record each file holds when it is
// read for the write; the index follows what each file holds after its write. A file whose
// change raises NothingToWrite is not written and is no failure; the index takes what it holds
// (the index may have been behind the file). The files are
// written in groups made durable together; a file counts as written only once its group is.
TagWriteResult ApplyRecordChange(const std::vector<std::filesystem::path>& files, const FileChange& change,
                                 const Settings& settings, IndexTables& tables, const GroupLookup& groupOf,
                                 const TagWriteProgress& progress = {});

// The tagging commands' use of it. For every file, in the given order, through the one write sequence
// (organizer/document_write.h: lock, read, backup copies, write, read back): the tags of delTags
// are taken off the tags the file holds at that moment, then the tags of newTags put on (both
// texts are tag lists joined by the current separator). Tags are compared as tags (trimmed,
// ignoring letter case), whatever delimiter the file stores them with, and written back joined
// by the current separator; a file left without tags by the removal gets newTags as given; a
// file whose tags the change leaves as they are is not rewritten. So a
// tag that another program or command added to a file since the window showed its tags stays.
// The index follows what each file holds after its write.
TagWriteResult ApplyTagChange(const std::vector<std::filesystem::path>& files, std::string_view delTags,
                              std::string_view newTags, const Settings& settings, IndexTables& tables,
                              const GroupLookup& groupOf, const TagWriteProgress& progress = {});

// "An error occurred while updating tags. %s file(s) were not written:", to be followed by one
// line per failure; empty text when every file was written.
std::string FailureMessage(const TagWriteResult& result);

// What a tagging command hands to the write path, and what the tag list shows afterwards.
struct TagCommand {
    std::string delTags;
    std::string newTags;
    TagList shown{';'};
};

// A typed tag that would be split once stored: the first piece of the text (split at the current
// separator) holding ';' or ',', with that character. Nothing when every piece can be a tag.
struct SplitTag {
    std::string tag;
    char character = ';';
};
std::optional<SplitTag> TagThatWouldSplit(std::string_view typed);

// Typed tags (separated by the current separator) added to the list. Tags already there are
// skipped; nothing when none is new.
std::optional<TagCommand> AddTagsCommand(const TagList& shown, std::string_view typed);
// The selected entries (by their index in the list) taken off.
std::optional<TagCommand> DeleteTagsCommand(const TagList& shown, const std::vector<std::size_t>& selected);
// Typed tags (separated by the current separator, blanks at their ends and letter case aside)
// taken off the files, also those that only some of the files carry; nothing when no tag is named.
std::optional<TagCommand> DeleteNamedTagsCommand(const TagList& shown, std::string_view typed);
// The text the tag clipboard holds after a copy: the list joined by the current separator, tags
// holding the separator quoted. Empty for an empty list.
std::string TagsForClipboard(const TagList& shown);
// The clipboard's tags added to the list; nothing when the clipboard is empty.
std::optional<TagCommand> PasteTagsCommand(const TagList& shown, std::string_view clipboard);
// The list replaced by the clipboard's tags; nothing when the clipboard is empty.
std::optional<TagCommand> ReplaceTagsCommand(const TagList& shown, std::string_view clipboard);

// A pool entry dropped on the tag list (or a pool tag double-clicked): its text, trimmed, added.
// Refused with "The file is already tagged with this tag." when the list holds it.
struct PoolTagCommand {
    std::optional<TagCommand> command;
    std::string refusal;
};
PoolTagCommand AddPoolTagCommand(const TagList& shown, std::string_view poolText);

inline constexpr const char* kAlreadyTagged = "The file is already tagged with this tag.";

}  // namespace folimo
