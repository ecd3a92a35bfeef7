#include "index/search.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include "core/separator.h"
#include "formats/document_kinds.h"
#include "index/build.h"

namespace folimo {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(std::string_view s) { return std::string(TrimBlanks(s)); }

// The extension of a path in upper case, without the dot.
std::string Extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return ext;
}

// The digits of a piece as a number; nothing when the piece is empty or holds anything else.
std::optional<int> Number(std::string_view piece) {
    if (piece.empty() || piece.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The day an undated document counts as.
constexpr Day kNoDate{1899, 12, 30};

// A stored date as a day: year from characters 1-4, month from 6-7, day from 9-10. An empty
// field is no date; a field that cannot be read so gives nothing.
std::optional<Day> StoredDay(std::string_view field) {
    if (field.empty()) return kNoDate;
    const auto piece = [&](std::size_t from, std::size_t count) {
        return from < field.size() ? field.substr(from, count) : std::string_view();
    };
    const auto y = Number(piece(0, 4)), m = Number(piece(5, 2)), d = Number(piece(8, 2));
    if (!y || !m || !d) return std::nullopt;
    const Day day{*y, *m, *d};
    if (!IsCalendarDay(day)) return std::nullopt;
    return day;
}

// Keeps the entries of the list that the predicate accepts.
template <typename Keep>
void KeepOnly(TagList& list, Keep keep) {
    std::vector<std::string> kept;
    for (const std::string& entry : list.tags()) {
        if (keep(entry)) kept.push_back(entry);
    }
    list.clear();
    list.addAll(std::move(kept));
}

// The piece that begins with the double quote at text[from]: up to the closing quote, two quotes
// standing for one, or to the end when there is none. Also where the text goes on after it.
std::pair<std::string, std::size_t> QuotedPiece(std::string_view text, std::size_t from) {
    std::string piece;
    std::size_t j = from + 1;
    while (j < text.size()) {
        if (text[j] == '"') {
            if (j + 1 < text.size() && text[j + 1] == '"') {
                piece += '"';
                j += 2;
                continue;
            }
            return {std::move(piece), j + 1};
        }
        piece += text[j++];
    }
    return {std::move(piece), j};
}

// The tags to leave out, trimmed, without those that are empty then.
std::vector<std::string> TagsToLeaveOut(const std::vector<std::string>& excludedTags) {
    std::vector<std::string> tags;
    for (const std::string& tag : excludedTags) {
        if (const std::string_view trimmed = TrimBlanks(tag); !trimmed.empty()) tags.emplace_back(trimmed);
    }
    return tags;
}

// Whether the tag is one of the (trimmed) tags, as tag lists compare them.
bool IsOneOf(std::string_view tag, const std::vector<std::string>& tags) {
    const std::string_view trimmed = TrimBlanks(tag);
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return CompareTags(trimmed, t) == 0; });
}

// The entry of the list equal to the text ignoring letter case; null when there is none.
const std::string* EntryLike(const TagList& list, std::string_view text) {
    const std::vector<std::string>& entries = list.tags();
    const auto it = std::lower_bound(entries.begin(), entries.end(), text,
                                     [](const std::string& x, std::string_view y) { return CompareTags(x, y) < 0; });
    return it != entries.end() && CompareTags(*it, text) == 0 ? &*it : nullptr;
}

}  // namespace

bool IsCalendarDay(const Day& d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

TagList SearchTag(const IndexTables& tables, std::string_view text) {
    TagList found = TagList(CurrentSeparator());
    if (text.empty()) return found;
    std::vector<std::string> matches = tables.DocsWithTagAnySpelling(text);
    for (std::string& path : tables.AllDocPaths()) {
        if (HoldsIgnoringCase(path, text)) matches.push_back(std::move(path));
    }
    found.addAll(std::move(matches));  // one sort, not one sorted insertion per document
    return found;
}

void DropDocsWithTags(const IndexTables& tables, const std::vector<std::string>& excludedTags, TagList& files) {
    const std::vector<std::string> leftOut = TagsToLeaveOut(excludedTags);
    if (leftOut.empty() || files.empty()) return;
    // The index compares tags exactly, so every spelling it holds of a left-out tag counts.
    TagList carriers = TagList(CurrentSeparator());
    for (const std::string& name : tables.AllTagNames()) {
        if (IsOneOf(name, leftOut)) carriers.addAll(tables.DocsWithTag(name).tags());
    }
    // A path list keeps one of two paths that differ only in letter case, so a carrier spelt
    // otherwise only says that the document may carry such a tag: its own tags decide.
    KeepOnly(files, [&](const std::string& path) {
        const std::string* carrier = EntryLike(carriers, path);
        if (carrier == nullptr) return true;
        if (*carrier == path) return false;
        const TagList own = tables.TagsOfDoc(path);
        return std::none_of(own.tags().begin(), own.tags().end(),
                            [&](const std::string& tag) { return IsOneOf(tag, leftOut); });
    });
}

TagList SearchTagWithout(const IndexTables& tables, std::string_view text,
                         const std::vector<std::string>& excludedTags) {
    TagList found = TagList(CurrentSeparator());
    if (!text.empty())
        found = SearchTag(tables, text);
    else if (!TagsToLeaveOut(excludedTags).empty())
        found.addAll(tables.AllDocPaths());
    DropDocsWithTags(tables, excludedTags, found);
    return found;
}

TypedSearch ParseSearchField(std::string_view typed) {
    TypedSearch search;
    std::vector<std::string_view> words;  // those that are not exclusions
    std::size_t i = 0;
    while (i < typed.size()) {
        if (IsBlankOrControl(typed[i])) {
            ++i;
            continue;
        }
        const bool leavesOut = typed[i] == '-' && i + 1 < typed.size() && !IsBlankOrControl(typed[i + 1]);
        std::size_t end = leavesOut ? i + 1 : i;
        std::string tag;
        if (leavesOut && typed[end] == '"') std::tie(tag, end) = QuotedPiece(typed, end);
        const std::size_t rest = end;
        while (end < typed.size() && !IsBlankOrControl(typed[end])) ++end;
        if (leavesOut)
            search.excludedTags.push_back(tag.append(typed.substr(rest, end - rest)));
        else
            words.push_back(typed.substr(i, end - i));
        i = end;
    }
    if (search.excludedTags.empty()) {
        search.text = typed;  // searched for as typed, blanks and all
        return search;
    }
    for (const std::string_view word : words) search.text.append(search.text.empty() ? "" : " ").append(word);
    return search;
}

TagList SearchTyped(const IndexTables& tables, std::string_view typed) {
    const TypedSearch search = ParseSearchField(typed);
    return SearchTagWithout(tables, search.text, search.excludedTags);
}

TagList SearchCategory(const IndexTables& tables, std::string_view category) {
    if (category.empty()) return TagList(CurrentSeparator());
    return tables.DocsInCategory(category);
}

ResultList MakeResultList(const IndexTables& tables, const std::vector<std::string>& files) {
    const auto start = Clock::now();
    ResultList list;
    list.rows.reserve(files.size());
    for (const std::string& path : files) {
        ResultRow row;
        const std::size_t slash = path.rfind('/');
        row.fileName =
            Trimmed(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
        row.location =
            Trimmed(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1));
        const TagList tags = tables.TagsOfDoc(path);
        row.tags = Trimmed(tags.join());
        TagList groups = TagList(CurrentSeparator());
        for (const std::string& tag : tags.tags()) {
            if (std::string group = tables.CategoryOfTag(tag); !group.empty()) groups.add(std::move(group));
        }
        row.categories = Trimmed(groups.join());
        if (const auto doc = tables.FindDoc(path)) {
            row.created = doc->created;
            row.modified = doc->modified;
        }
        list.rows.push_back(std::move(row));
    }
    list.seconds = SecondsSince(start);
    return list;
}

std::string FoundSummary(std::size_t count, double seconds) {
    return std::to_string(count) + " document(s) found in " + FormatSeconds(seconds, 3) + " seconds.";
}

FilterOptions::FilterOptions() : docTypes(FilterTypes()) {}

namespace {

// Whether the document's type is one of the ticked ones.
bool TypeTicked(const FilterOptions& options, const std::string& path) {
    const std::string ext = FilterTypeOf(Extension(path));
    for (const std::string& type : options.docTypes) {
        if (type == ext) return true;
    }
    return false;
}

// The documents carrying the tag in any spelling, as the Find page's search finds them.
TagList Carriers(const IndexTables& tables, std::string_view tag) {
    TagList carriers = TagList(CurrentSeparator());
    carriers.addAll(tables.DocsWithTagAnySpelling(tag));
    return carriers;
}

// The filter under AND logic: the documents that carry every chosen tag (every document when
// none is chosen) and are of a ticked type, narrowed to the chosen categories. Returns how many
// documents the index holds when no tag was chosen (0 otherwise), to tell later whether the
// other conditions removed any.
std::size_t MatchAllChosen(const IndexTables& tables, const FilterOptions& options, const TagList& chosen,
                           TagList& result) {
    std::size_t fullCount = 0;
    if (chosen.empty()) {
        result.addAll(tables.AllDocPaths());
        fullCount = result.size();
    } else {
        result = Carriers(tables, chosen[0]);
    }
    KeepOnly(result, [&](const std::string& path) { return TypeTicked(options, path); });
    // A further tag that no document carries does not narrow the result.
    for (std::size_t i = 1; i < chosen.size() && !result.empty(); ++i) {
        const TagList carriers = Carriers(tables, chosen[i]);
        if (!carriers.empty()) KeepOnly(result, [&](const std::string& path) { return carriers.contains(path); });
    }
    // One of the chosen categories is enough.
    if (!options.chosenGroups.empty() && !result.empty()) {
        TagList inGroups = TagList(CurrentSeparator());
        for (const std::string& group : options.chosenGroups) inGroups.addAll(tables.DocsInCategory(group).tags());
        KeepOnly(result, [&](const std::string& path) { return inGroups.contains(path); });
    }
    return fullCount;
}

// The filter under OR logic: the documents that carry any chosen tag or any tag of a chosen
// category, of a ticked type.
void MatchAnyChosen(const IndexTables& tables, const FilterOptions& options, const TagList& chosen, TagList& result) {
    for (const std::string& tag : chosen.tags()) result.addAll(Carriers(tables, tag).tags());
    for (const std::string& group : options.chosenGroups) result.addAll(tables.DocsInCategory(group).tags());
    // The ticked document types restrict the result under OR logic as well: a user who
    // unticks "PDF" does not expect PDF files.
    KeepOnly(result, [&](const std::string& path) { return TypeTicked(options, path); });
}

bool HasDateLimits(const FilterOptions& options) {
    return options.createFrom || options.createTo || options.modFrom || options.modTo;
}

// Whether the document's stored dates lie within the filter's limits.
bool DatesWithinLimits(const IndexTables& tables, const FilterOptions& options, const std::string& path) {
    const auto doc = tables.FindDoc(path);
    auto created = StoredDay(doc ? doc->created : std::string());
    auto modified = StoredDay(doc ? doc->modified : std::string());
    // One unreadable date makes the document undated for both tests.
    if (!created || !modified) created = modified = kNoDate;
    if (options.createFrom && *created < *options.createFrom) return false;
    if (options.createTo && *created > *options.createTo) return false;
    if (options.modFrom && *modified < *options.modFrom) return false;
    if (options.modTo && *modified > *options.modTo) return false;
    return true;
}

}  // namespace

FilterOutcome FilterResults(const IndexTables& tables, const FilterOptions& options) {
    const auto start = Clock::now();
    FilterOutcome outcome;
    TagList chosen = TagList(CurrentSeparator());
    chosen.addAll(options.chosenTags);
    TagList& result = outcome.files = TagList(CurrentSeparator());
    std::size_t fullCount = 0;
    if (options.andLogic)
        fullCount = MatchAllChosen(tables, options, chosen, result);
    else
        MatchAnyChosen(tables, options, chosen, result);
    if (HasDateLimits(options)) {
        KeepOnly(result, [&](const std::string& path) { return DatesWithinLimits(tables, options, path); });
    }
    DropDocsWithTags(tables, options.excludedTags, result);
    // Leaving tags out is asking for the documents without them, even when none carries them.
    const bool leavesOut = !TagsToLeaveOut(options.excludedTags).empty();
    outcome.show = !(options.andLogic && chosen.empty() && !leavesOut) || result.size() < fullCount;
    outcome.seconds = SecondsSince(start);
    return outcome;
}

std::vector<std::string> SplitFilterTags(std::string_view text) {
    if (text.empty()) return {};
    if (text.find(';') == std::string_view::npos) return {std::string(text)};
    std::vector<std::string> pieces;
    std::size_t i = 0;
    bool first = true;
    while (i < text.size()) {
        if (!first && text[i] == ';') ++i;
        while (i < text.size() && IsBlankOrControl(text[i])) ++i;
        if (i < text.size()) {
            if (text[i] == '"') {
                std::string piece;
                std::tie(piece, i) = QuotedPiece(text, i);
                pieces.push_back(std::move(piece));
            } else {
                std::size_t j = i;
                while (j < text.size() && !IsBlankOrControl(text[j]) && text[j] != ';') ++j;
                pieces.emplace_back(text.substr(i, j - i));
                i = j;
            }
        } else {
            pieces.emplace_back();  // a ';' at the very end
        }
        while (i < text.size() && IsBlankOrControl(text[i])) ++i;
        first = false;
    }
    return pieces;
}

}  // namespace folimo
