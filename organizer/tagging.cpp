/*
 * Turns edits of the displayed tag list into a text of tags to remove and a text of tags to add,
 * and applies such a pair to files. The command builders touch no file: they return a TagCommand,
 * whose two texts then serve as the delTags and newTags of ApplyTagChange. That function wraps
 * them in a change run on each file's own record, and ApplyRecordChange passes it to the
 * DocumentWriter, collecting results and updating the index as files finish. Both sides must use
 * the same current separator, since the tags travel between them as joined text.
 */
#include "organizer/tagging.h"

#include <algorithm>

#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/document_write.h"

namespace folimo {
namespace {

std::string Trimmed(std::string_view s) { return std::string(TrimBlanks(s)); }

// A list of the current separator holding the entries of a text joined by it.
TagList SplitAtSeparator(std::string_view text) {
    TagList list = TagList(CurrentSeparator());
    list.split(text);
    return list;
}

// Blank entries are not filtered out here, which is why ApplyTagChange tests for an empty tag
// before adding.
TagList Trimmed(const TagList& list) {
    TagList out = TagList(CurrentSeparator());
    for (const std::string& tag : list.tags()) out.add(Trimmed(tag));
    return out;
}

}  // namespace

// Two lists are needed because a list splits and joins by the separator it was made with: raw
// takes the delimiter found in the text, while tags takes the current one, so a later join writes
// the current separator.
TagList StoredTags(std::string_view keywords) {
    const std::string text = Trimmed(keywords);
    TagList raw = TagList(RealDelimiter(text));
    raw.split(text);
    TagList tags = TagList(CurrentSeparator());
    for (const std::string& tag : raw.tags()) {
        if (std::string t = Trimmed(tag); !t.empty()) tags.add(std::move(t));
    }
    return tags;
}

// Narrows the result list by list. {Red, Blue} followed by {blue, Green} leaves {blue}: the kept
// entries are copied from the later list, so its spelling and order win. No lists at all give an
// empty result.
TagList CommonTagLists(const std::vector<TagList>& lists) {
    TagList common = TagList(CurrentSeparator());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // The first list has to seed the result; intersecting it with the initially empty list
        // would leave nothing for good.
        if (i == 0) {
            common = Trimmed(lists[0]);
            continue;
        }
        TagList kept = TagList(CurrentSeparator());
        const TagList trimmed = Trimmed(lists[i]);
        for (const std::string& tag : trimmed.tags()) {
            if (common.contains(tag)) kept.add(tag);
        }
        common = std::move(kept);
    }
    return common;
}

TagList CommonTags(const IndexTables& tables, const std::vector<std::string>& selectedPaths) {
    std::vector<TagList> lists;
    for (const std::string& path : selectedPaths) lists.push_back(tables.TagsOfDoc(path));
    return CommonTagLists(lists);
}

TagWriteResult ApplyRecordChange(const std::vector<std::filesystem::path>& files, const FileChange& change,
                                 const Settings& settings, IndexTables& tables, const GroupLookup& groupOf,
                                 const TagWriteProgress& progress) {
    TagWriteResult result;
    const std::size_t n = files.size();
    std::size_t finished = 0, started = 0;
    // started counts the files let through, finished those reported back by done; the two can
    // differ because files are completed in groups. If progress refuses at index 2 of 5 files,
    // started stays 2 and untouched becomes 3. Without a progress callback nothing is cancelled
    // here.
    const auto goOn = [&](std::size_t i) {
        started = i;
        if (progress && !progress(finished, n, files[i])) return false;
        started = i + 1;
        return true;
    };
    const auto done = [&](std::size_t i, DocumentWrite& write) {
        ++finished;
        const std::filesystem::path& path = files[i];
        // A file neither written nor unchanged leaves its index entry alone and adds only its
        // problem. For a written file the index must be updated first, because the next statement
        // moves both records into the result.
        if (write.written()) {
            ++result.written;
            IndexFollowsFile(tables, path.string(), write.after, groupOf);  // what the file holds now
            result.changes.push_back({path, std::move(write.before), std::move(write.after)});
        } else if (write.unchanged) {
            IndexFollowsFile(tables, path.string(), write.before, groupOf);
        }
        if (write.outcome.problem) result.failures.push_back(*write.outcome.problem);
        for (const Problem& warning : write.outcome.warnings) result.failures.push_back(warning);
    };
    DocumentWriter(settings).writeAll(files, change, goOn, done);
    result.untouched = n - started;
    // This closing call also comes after a cancellation; its return value is ignored, as there is
    // nothing left to stop.
    if (progress) progress(finished, n, {});
    return result;
}

TagWriteResult ApplyTagChange(const std::vector<std::filesystem::path>& files, std::string_view delTags,
                              std::string_view newTags, const Settings& settings, IndexTables& tables,
                              const GroupLookup& groupOf, const TagWriteProgress& progress) {
    const TagList toRemove = Trimmed(SplitAtSeparator(delTags));
    const TagList toAdd = Trimmed(SplitAtSeparator(Trimmed(newTags)));
    const std::string given = Trimmed(newTags);
    // The change is applied to the tags each file holds when it is read for the write, not to
    // what the window showed: a tag another program or command added meanwhile stays.
    const auto change = [toRemove, toAdd, given](const std::filesystem::path&, Info& record) {
        TagList tags = StoredTags(record.Keywords);
        bool changed = false;
        // remove stands before the || on purpose: with changed first, short-circuiting would skip
        // the remaining removals after the first success. Removing before adding also lets a tag
        // in both texts come back in its new spelling: a file with a, b, given delTags a and
        // newTags A, ends with b, A.
        for (const std::string& tag : toRemove.tags()) changed = tags.remove(tag) || changed;
        if (tags.empty()) {
            // An empty list means the file had no tags or the removal took the last one. Only the
            // first case with nothing to add is skipped; after a removal an empty text is still
            // written, to clear the field.
            if (!changed && given.empty()) throw NothingToWrite();
            record.Keywords = given;  // nothing left to merge with: the list as given
            return;
        }
        for (const std::string& tag : toAdd.tags()) {
            if (!tag.empty()) changed = tags.add(tag) || changed;  // a tag already there stays as it is
        }
        // A file that carries every tag added and none removed is not rewritten for nothing.
        if (!changed) throw NothingToWrite();
        record.Keywords = tags.join();
    };
    return ApplyRecordChange(files, change, settings, tables, groupOf, progress);
}

std::string FailureMessage(const TagWriteResult& result) {
    if (result.failures.empty()) return {};
    return "An error occurred while updating tags. " + std::to_string(result.failures.size()) +
           " file(s) were not written:";
}

std::optional<SplitTag> TagThatWouldSplit(std::string_view typed) {
    const char separator = CurrentSeparator();
    // With ';' as the current separator, "red; a,b" gives the pieces red and a,b; the first passes
    // and the second is returned with ','.
    for (const std::string& piece : SplitAtSeparator(typed).tags()) {
        const std::string tag = Trimmed(piece);
        if (const auto character = SplittingCharacter(tag, separator)) return SplitTag{tag, *character};
    }
    return std::nullopt;
}

std::optional<TagCommand> AddTagsCommand(const TagList& shown, std::string_view typed) {
    if (typed.empty()) return std::nullopt;
    TagCommand command;
    command.shown = shown;
    bool added = false;
    const TagList typedTags = SplitAtSeparator(typed);
    for (const std::string& piece : typedTags.tags()) {
        std::string tag = Trimmed(piece);
        // A typed tag already listed is skipped; the whole tag counts, not a part of it.
        if (!tag.empty() && command.shown.add(std::move(tag))) added = true;
    }
    // Catches what the empty test at the top does not: text made only of blanks or of tags already
    // listed.
    if (!added) return std::nullopt;
    // The whole list is sent, not just the new tags; those a file already holds are left alone by
    // ApplyTagChange.
    command.newTags = command.shown.join();
    return command;
}

std::optional<TagCommand> DeleteTagsCommand(const TagList& shown, const std::vector<std::size_t>& selected) {
    TagList gone = TagList(CurrentSeparator()), rest = TagList(CurrentSeparator());
    // Walking the list rather than the selection keeps the order of both halves and ignores
    // repeated or out-of-range indices. For a, b, c with index 1 selected, delTags is b and
    // newTags is a, c.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool picked = std::find(selected.begin(), selected.end(), i) != selected.end();
        (picked ? gone : rest).add(shown[i]);
    }
    if (gone.empty()) return std::nullopt;
    TagCommand command;
    command.delTags = gone.join();
    command.newTags = rest.join();
    command.shown = rest;
    return command;
}

std::optional<TagCommand> DeleteNamedTagsCommand(const TagList& shown, std::string_view typed) {
    TagList gone = TagList(CurrentSeparator());
    for (const std::string& piece : SplitAtSeparator(typed).tags()) {
        if (std::string tag = Trimmed(piece); !tag.empty()) gone.add(std::move(tag));
    }
    if (gone.empty()) return std::nullopt;
    TagList rest = shown;
    // A named tag missing from the displayed list changes nothing here but stays in delTags, so
    // files carrying it still lose it. With a, b shown and "B; x" typed under ';', delTags holds B
    // and x, and a remains.
    for (const std::string& tag : gone.tags()) rest.remove(tag);
    TagCommand command;
    command.delTags = gone.join();
    command.newTags = rest.join();
    command.shown = rest;
    return command;
}

std::string TagsForClipboard(const TagList& shown) {
    // The entries are copied into a fresh list because the given one may have been made with
    // another separator, which its own join would use.
    TagList copy = TagList(CurrentSeparator());
    copy.addAll(shown.tags());
    return copy.join();
}

// Unlike AddTagsCommand, this returns a command even when the list already holds all the pasted
// tags; files that need no change are then skipped during the write.
std::optional<TagCommand> PasteTagsCommand(const TagList& shown, std::string_view clipboard) {
    if (clipboard.empty()) return std::nullopt;
    TagCommand command;
    command.shown = shown;
    const TagList pasted = SplitAtSeparator(clipboard);
    for (const std::string& tag : pasted.tags()) {
        if (std::string t = Trimmed(tag); !t.empty()) command.shown.add(std::move(t));
    }
    command.newTags = command.shown.join();
    return command;
}

std::optional<TagCommand> ReplaceTagsCommand(const TagList& shown, std::string_view clipboard) {
    if (clipboard.empty()) return std::nullopt;
    TagCommand command;
    // Only the displayed tags are removed, so a tag carried by just some of the selected files
    // survives the replacement.
    command.delTags = TagsForClipboard(shown);
    command.newTags = std::string(clipboard);
    command.shown = TagList(CurrentSeparator());
    const TagList pasted = SplitAtSeparator(clipboard);
    for (const std::string& tag : pasted.tags()) {
        if (std::string t = Trimmed(tag); !t.empty()) command.shown.add(std::move(t));
    }
    return command;
}

PoolTagCommand AddPoolTagCommand(const TagList& shown, std::string_view poolText) {
    PoolTagCommand result;
    TagList list = Trimmed(shown);
    std::string tag = Trimmed(poolText);
    // Blank text yields neither command nor refusal, so a caller must test both members. The pool
    // text is taken as one tag and not split at the separator.
    if (tag.empty()) return result;
    if (list.contains(tag)) {
        result.refusal = kAlreadyTagged;
        return result;
    }
    list.add(std::move(tag));
    TagCommand command;
    // The join has to come before the list is moved into shown.
    command.newTags = list.join();
    command.shown = std::move(list);
    result.command = std::move(command);
    return result;
}

}  // namespace folimo
