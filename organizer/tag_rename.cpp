#include "organizer/tag_rename.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/separator.h"
#include "core/taglist.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// The tags a Keywords text holds, in the order stored, trimmed, stray empty entries left out.
std::vector<std::string> TagsInOrder(std::string_view keywords) {
    const std::string_view text = TrimBlanks(keywords);
    std::vector<std::string> tags;
    for (const std::string& entry : SplitTagsInOrder(text, RealDelimiter(text))) {
        if (const std::string_view tag = TrimBlanks(entry); !tag.empty()) tags.emplace_back(tag);
    }
    return tags;
}

// The tags with `to` in place of the first tag equal to `from` or to `to`, and the later ones
// equal to either left out; nothing when none equals `from`.
std::optional<std::vector<std::string>> Renamed(const std::vector<std::string>& tags, std::string_view from,
                                                const std::string& to) {
    std::vector<std::string> renamed;
    bool carried = false, placed = false;
    for (const std::string& tag : tags) {
        const bool old = CompareTags(tag, from) == 0;
        carried = carried || old;
        if (!old && CompareTags(tag, to) != 0) {
            renamed.push_back(tag);
        } else if (!placed) {
            renamed.push_back(to);
            placed = true;
        }
    }
    if (!carried) return std::nullopt;
    return renamed;
}

}  // namespace

std::vector<std::string> DocumentsCarrying(const IndexTables& tables, std::string_view tag) {
    return tables.DocsWithTagAnySpelling(tag);
}

TagWriteResult RenameTagEverywhere(std::string_view oldTag, std::string_view newTag, const Settings& settings,
                                   IndexTables& tables, const GroupLookup& groupOf, const TagWriteProgress& progress) {
    const std::string from(TrimBlanks(oldTag));
    const std::string to(TrimBlanks(newTag));
    if (from.empty()) throw Error("Give the tag to rename.");
    if (to.empty()) throw Error("The new name of the tag '" + from + "' is empty.");
    if (const auto character = SplittingCharacter(to, CurrentSeparator())) {
        throw Error("'" + to + "' cannot be a tag: it holds '" + std::string(1, *character) +
                    "', at which tag lists are split.");
    }
    const std::vector<std::string> carrying = DocumentsCarrying(tables, from);
    const std::vector<fs::path> files(carrying.begin(), carrying.end());
    const char separator = CurrentSeparator();
    // Applied to the tags each file holds when it is read for the write: the index may be behind.
    const auto change = [from, to, separator](const fs::path&, Info& record) {
        const std::vector<std::string> tags = TagsInOrder(record.Keywords);
        const std::optional<std::vector<std::string>> renamed = Renamed(tags, from, to);
        if (!renamed || *renamed == tags) throw NothingToWrite();
        record.Keywords = JoinTagsToReadBack(*renamed, separator);
    };
    return ApplyRecordChange(files, change, settings, tables, groupOf, progress);
}

}  // namespace folimo
