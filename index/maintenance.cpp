/*
 * Turns the metadata read from a document into rows and links of the index, and takes back what no
 * longer applies. Keywords text is split into cleaned tags and dates are brought to one form
 * before either reaches the tables. The functions that change the index do their work inside a
 * Batch and commit it as their last step; since some call one another, a Batch may be opened while
 * the caller's is still open.
 */
#include "index/maintenance.h"

#include <vector>

#include "core/file_ops.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"

namespace folimo {
namespace {

// The text from 1-based position `from`, at most `count` bytes; nothing beyond the end.
std::string_view Piece(std::string_view s, std::size_t from, std::size_t count) {
    // substr throws when its start lies beyond the end, so a short text must be caught here. A
    // `from` of 0 wraps to the largest size and gives empty text too.
    if (from - 1 >= s.size()) return {};
    return s.substr(from - 1, count);
}

}  // namespace

// "D:20210304101500" gives "2021" from position 3, "03" from 7 and "04" from 9, joined as
// "2021-03-04". Other text is cut to its first ten characters, which drops the time of day.
std::string NormaliseDate(std::string_view raw) {
    std::string built;
    if (raw.find("D:") != std::string_view::npos) {
        // Counted from the start of the text, wherever the "D:" stands.
        built.append(Piece(raw, 3, 4)).append("-").append(Piece(raw, 7, 2)).append("-").append(Piece(raw, 9, 2));
    } else {
        built = raw.substr(0, 10);
        // EXIF writes a date as "YYYY:MM:DD HH:MM:SS".
        if (built.size() == 10 && built[4] == ':' && built[7] == ':') built[4] = built[7] = '-';
    }
    // One foreign character discards the whole date: "4 March 2021" is cut to "4 March 20" and
    // ends as empty text.
    for (const char c : built) {
        if ((c < '0' || c > '9') && c != '-') return {};
    }
    return built;
}

namespace {

// The tags of a Keywords text as the index enters them.
std::vector<std::string> IndexedTags(std::string_view text) {
    const std::string_view keywords = TrimBlanks(text);
    TagList entries = TagList(RealDelimiter(keywords));
    entries.split(keywords);
    std::vector<std::string> tags;
    for (const std::string& entry : entries.tags()) {
        // Splitting uses one delimiter, so the other may still stand inside an entry: "a,b"
        // becomes "ab".
        const std::string cleaned = RemoveChar(RemoveChar(entry, ','), ';');
        // A stray delimiter ("a;;b") leaves an empty entry; it is no tag.
        if (const std::string_view tag = TrimBlanks(cleaned); !tag.empty()) tags.emplace_back(tag);
    }
    return tags;
}

std::string StoredDate(const std::string& raw) { return raw.empty() ? std::string() : NormaliseDate(raw); }

// A hit in knownTags skips both the pool and the tables, so a cached ID must not outlive its tag's
// row. A group of -1 enters the tag without a category.
RowId EnterTagOnce(IndexTables& tables, const std::string& tag, const GroupLookup& groupOf, KnownTags* knownTags) {
    if (knownTags) {
        if (const auto known = knownTags->find(tag); known != knownTags->end()) return known->second;
    }
    RowId group = -1;
    if (const std::string name = groupOf ? groupOf(tag) : std::string(); !name.empty()) group = tables.EnterGroup(name);
    const RowId id = tables.EnterTag(tag, group);
    if (knownTags) knownTags->emplace(tag, id);
    return id;
}

}  // namespace

void IndexTags(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf) {
    IndexTables::Batch batch(tables);
    RowId doc = tables.DocId(path);
    if (doc < 0) {
        doc = tables.AddDoc(path, StoredDate(info.CreationDate), StoredDate(info.ModDate), info.Title,
                            info.snapshot.file);
    }
    for (const std::string& tag : IndexedTags(info.Keywords))
        tables.Link(EnterTagOnce(tables, tag, groupOf, nullptr), doc);
    batch.commit();
}

void EnterDocument(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf,
                   KnownTags* knownTags) {
    IndexTables::Batch batch(tables);
    const std::vector<std::string> tags = IndexedTags(info.Keywords);
    const std::optional<DocRow> row = tables.FindDoc(path);
    RowId doc = -1;
    if (row) {
        doc = row->ID;
        tables.UpdateDoc(doc, StoredDate(info.CreationDate), StoredDate(info.ModDate), info.Title, info.snapshot.file);
        // The difference is taken first: with a and b in the index and b and c in the file, only a
        // is gone, and the linking below then covers b and c.
        TagList held = TagList(';');
        held.addAll(tags);
        TagList gone = TagList(';');
        for (const std::string& tag : tables.TagsOfDoc(path).tags()) {
            if (!held.contains(tag)) gone.add(tag);
        }
        if (!gone.empty()) {
            UnindexTags(tables, path, gone, groupOf);
            if (knownTags) knownTags->clear();  // a tag taken off may have left the index
        }
    } else {
        doc = tables.AddDoc(path, StoredDate(info.CreationDate), StoredDate(info.ModDate), info.Title,
                            info.snapshot.file);
    }
    // Must follow the removal above, which may have deleted tags or categories that are entered
    // afresh here.
    for (const std::string& tag : tags) tables.Link(EnterTagOnce(tables, tag, groupOf, knownTags), doc);
    batch.commit();
}

void IndexFollowsFile(IndexTables& tables, std::string_view path, const Info& now, const GroupLookup& groupOf) {
    EnterDocument(tables, path, now, groupOf);
}

void UnindexTags(IndexTables& tables, std::string_view path, const TagList& tags, const GroupLookup& groupOf) {
    IndexTables::Batch batch(tables);
    for (const std::string& entry : tags.tags()) {
        const std::string_view tag = TrimBlanks(entry);
        const RowId tagId = tables.TagId(tag);
        // A tag or document the index does not know is passed over, not an error.
        if (tagId < 0) continue;
        const RowId doc = tables.DocId(path);
        if (doc < 0) continue;
        tables.Unlink(tagId, doc);
        // The order matters: the link goes before the tag is tested for links, and the tag before
        // its category is tested for use, or each would keep the next alive.
        if (!tables.TagHasLinks(tagId)) tables.DeleteTag(tagId);
        const std::string group = groupOf ? groupOf(tag) : std::string();
        if (group.empty()) continue;
        const RowId groupId = tables.CategoryId(group);
        if (groupId >= 0 && !tables.GroupInUse(groupId)) tables.DeleteGroup(groupId);
    }
    batch.commit();
}

void MoveInIndex(IndexTables& tables, const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                 const Settings& settings, const GroupLookup& groupOf) {
    IndexTables::Batch batch(tables);
    if (tables.RenameDoc(oldPath.string(), newPath.string())) {
        // A move to another volume is a copy: a new file, whose stamp the row takes.
        if (const std::optional<DocRow> row = tables.FindDoc(newPath.string()); row && row->stamp) {
            const FileState now = StateOf(newPath);
            // The row's own dates and title are handed back, so only the stamp changes.
            if (now != *row->stamp) tables.UpdateDoc(row->ID, row->created, row->modified, row->title, now);
        }
    } else {
        Info info;
        // If reading raises, the commit below is never reached.
        ReadMetadata(newPath, info, settings);
        EnterDocument(tables, newPath.string(), info, groupOf);
    }
    batch.commit();
}

}  // namespace folimo
