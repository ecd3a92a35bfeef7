#include "index/maintenance.h"

#include <vector>

#include "core/taglist.h"
#include "formats/metadata_io.h"

namespace folimo {
namespace {

// The text from 1-based position `from`, at most `count` bytes; nothing beyond the end.
std::string_view Piece(std::string_view s, std::size_t from, std::size_t count) {
    if (from - 1 >= s.size()) return {};
    return s.substr(from - 1, count);
}

}  // namespace

std::string NormaliseDate(std::string_view raw) {
    std::string built;
    if (raw.find("D:") != std::string_view::npos) {
        // Counted from the start of the text, wherever the "D:" stands.
        built.append(Piece(raw, 3, 4)).append("-").append(Piece(raw, 7, 2)).append("-").append(Piece(raw, 9, 2));
    } else {
        built = raw.substr(0, 10);
    }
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
        const std::string cleaned = RemoveChar(RemoveChar(entry, ','), ';');
        // A stray delimiter ("a;;b") leaves an empty entry; it is no tag.
        if (const std::string_view tag = TrimBlanks(cleaned); !tag.empty()) tags.emplace_back(tag);
    }
    return tags;
}

}  // namespace

void IndexTags(IndexTables& tables, std::string_view path, const Info& info, const GroupLookup& groupOf) {
    RowId doc = tables.DocId(path);
    if (doc < 0) {
        const std::string created = info.CreationDate.empty() ? std::string() : NormaliseDate(info.CreationDate);
        const std::string modified = info.ModDate.empty() ? std::string() : NormaliseDate(info.ModDate);
        doc = tables.AddDoc(path, created, modified);
    }
    for (const std::string& tag : IndexedTags(info.Keywords)) {
        RowId group = -1;
        if (const std::string name = groupOf ? groupOf(tag) : std::string(); !name.empty()) {
            group = tables.EnterGroup(name);
        }
        const RowId tagId = tables.EnterTag(tag, group);
        tables.Link(tagId, doc);
    }
}

void IndexFollowsFile(IndexTables& tables, std::string_view path, const Info& now, const GroupLookup& groupOf) {
    TagList held = TagList(';');
    held.addAll(IndexedTags(now.Keywords));
    TagList gone = TagList(';');
    for (const std::string& tag : tables.TagsOfDoc(path).tags()) {
        if (!held.contains(tag)) gone.add(tag);
    }
    UnindexTags(tables, path, gone, groupOf);
    IndexTags(tables, path, now, groupOf);
}

void UnindexTags(IndexTables& tables, std::string_view path, const TagList& tags, const GroupLookup& groupOf) {
    for (const std::string& entry : tags.tags()) {
        const std::string_view tag = TrimBlanks(entry);
        const RowId tagId = tables.TagId(tag);
        if (tagId < 0) continue;
        const RowId doc = tables.DocId(path);
        if (doc < 0) continue;
        tables.Unlink(tagId, doc);
        if (!tables.TagHasLinks(tagId)) tables.DeleteTag(tagId);
        const std::string group = groupOf ? groupOf(tag) : std::string();
        if (group.empty()) continue;
        const RowId groupId = tables.CategoryId(group);
        if (groupId >= 0 && !tables.GroupInUse(groupId)) tables.DeleteGroup(groupId);
    }
}

void MoveInIndex(IndexTables& tables, const std::filesystem::path& oldPath, const std::filesystem::path& newPath,
                 const Settings& settings, const GroupLookup& groupOf) {
    if (tables.RenameDoc(oldPath.string(), newPath.string())) return;
    Info info;
    ReadMetadata(newPath, info, settings);
    IndexTags(tables, newPath.string(), info, groupOf);
}

}  // namespace folimo
