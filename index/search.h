#pragma once
// What the Find page and the filter ask of the index: documents by tag or part of the path, by
// category, and through the filter's conditions; and the rows of the result list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/taglist.h"
#include "index/tables.h"

namespace folimo {

// The documents that carry the text as a tag, and those whose full path holds the text, letter
// case ignored in both as tag lists ignore it ('invoice' finds 'Invoice 0815.pdf' and the tag
// 'INVOICE'); the blanks at the ends of the text do not count for the tag. An empty text finds
// nothing.
TagList SearchTag(const IndexTables& tables, std::string_view text);

// Tags are left out as tag lists compare them: without the blanks and control characters at
// their ends, ignoring letter case. An entry that is empty once trimmed leaves out nothing.

// Takes out of the list the documents that carry any of the tags.
void DropDocsWithTags(const IndexTables& tables, const std::vector<std::string>& excludedTags, TagList& files);

// What SearchTag finds for the text, less the documents that carry any excluded tag; for an
// empty text every indexed document without them. Nothing when the text is empty and no tag
// is left out.
TagList SearchTagWithout(const IndexTables& tables, std::string_view text,
                         const std::vector<std::string>& excludedTags);

// The Find page's search field read as a search: a word that begins with '-' followed by more
// leaves out that tag ('-paid'; '-"New York"' for a tag with a blank, two double quotes inside
// standing for one, an unclosed quote running to the end). A lone '-' and a '-' inside a word
// are text. The text is the field as typed when it holds no such word; otherwise its other
// words, separated by one blank.
struct TypedSearch {
    std::string text;
    std::vector<std::string> excludedTags;  // in the order typed
};
TypedSearch ParseSearchField(std::string_view typed);

// The documents the search field asks for: SearchTagWithout on what ParseSearchField reads.
TagList SearchTyped(const IndexTables& tables, std::string_view typed);

// The documents that carry any tag of the category.
TagList SearchCategory(const IndexTables& tables, std::string_view category);

// One row of the result list.
struct ResultRow {
    std::string fileName;    // after the last '/'
    std::string location;    // up to and including the last '/'
    std::string categories;  // the categories of the document's tags, joined by the separator
    std::string tags;        // the document's tags, joined by the separator
    std::string created;     // stored dates, empty when the document is not indexed
    std::string modified;
};

struct ResultList {
    std::vector<ResultRow> rows;
    double seconds = 0;
};

// The rows for a list of document paths, in the list's order.
ResultList MakeResultList(const IndexTables& tables, const std::vector<std::string>& files);

// "%s document(s) found in %s seconds." with the seconds to three decimals.
std::string FoundSummary(std::size_t count, double seconds);

// A calendar day.
struct Day {
    int year = 0, month = 0, day = 0;
    friend auto operator<=>(const Day&, const Day&) = default;
};

// Whether the day exists in the calendar (years 1 to 9999).
bool IsCalendarDay(const Day& day);

// The conditions of the filter dialog.
struct FilterOptions {
    bool andLogic = true;
    std::vector<std::string> chosenTags;  // compared as tag lists compare them, like the search
    std::vector<std::string> chosenGroups;
    // Document types by their mask without "*." ("PDF", "DOCX", ...); all of them by default.
    // They restrict the result under either logic.
    std::vector<std::string> docTypes;
    std::optional<Day> createFrom, createTo, modFrom, modTo;
    // The documents that carry any of these tags are left out (see DropDocsWithTags), under
    // either logic and together with every other condition. Under AND logic with no chosen tag
    // the result is then every document of the ticked types and dates without them.
    std::vector<std::string> excludedTags;

    FilterOptions();
};

struct FilterOutcome {
    // False when nothing is to be shown: no tag chosen or left out under AND logic and no
    // document removed, so the result list keeps what it showed.
    bool show = true;
    TagList files{';'};
    double seconds = 0;
};

// The documents that meet the filter's conditions.
FilterOutcome FilterResults(const IndexTables& tables, const FilterOptions& options);

// The entries the filter's "+" button makes of a typed text: the text as it is when it holds no
// ';'; otherwise pieces separated by ';' and by blanks and control characters, where a piece
// that begins with a double quote runs to the closing quote (two quotes standing for one) and a
// ';' at the very end adds an empty piece.
std::vector<std::string> SplitFilterTags(std::string_view text);

}  // namespace folimo
