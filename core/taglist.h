#pragma once
// Tag lists. A document's tags travel as one text in which the tags are joined by a delimiter;
// in memory they are a TagList: sorted, compared without regard to letter case, free of
// duplicates, split only at its delimiter. A tag holding the delimiter or a double quote is
// written between double quotes with inner quotes doubled ('"a;b";c' is the two tags 'a;b'
// and 'c'), so a list survives a join and a split unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.h"

namespace folimo {

class TagList {
public:
    explicit TagList(char delimiter) : delimiter_(delimiter) {}

    char delimiter() const { return delimiter_; }
    const std::vector<std::string>& tags() const& { return tags_; }
    // A temporary list hands its tags over, so `for (auto& t : Make().tags())` stays valid.
    std::vector<std::string> tags() && { return std::move(tags_); }
    std::size_t size() const { return tags_.size(); }
    bool empty() const { return tags_.empty(); }
    const std::string& operator[](std::size_t i) const { return tags_[i]; }

    // Adds a tag at its sorted place; a tag already present (ignoring case) is not added again,
    // the entry added first stays as it was written. Returns whether the tag was added.
    bool add(std::string tag);
    // Removes the tag (ignoring case); returns whether it was there.
    // Adds many tags as add() would one by one in the given order, in one sort.
    void addAll(std::vector<std::string> tags);
    bool remove(std::string_view tag);
    bool contains(std::string_view tag) const;
    void clear() { tags_.clear(); }

    // The tags joined by the delimiter, quoted where needed; a list whose only tag is empty
    // gives '""'.
    std::string join() const;
    // Replaces the content with the tags of a delimited text (the reverse of join). An empty
    // text gives an empty list; every delimiter separates two tags, empty ones included.
    void split(std::string_view text);

private:
    char delimiter_;
    std::vector<std::string> tags_;
};

// The tags of a delimited text in the order written, as TagList::split reads them (a quoted tag
// taken whole, without its quotes) but neither sorted nor freed of duplicates.
std::vector<std::string> SplitTagsInOrder(std::string_view text, char delimiter);
// The tags joined by the delimiter in the given order, quoted as TagList::join quotes them.
std::string JoinTagsInOrder(const std::vector<std::string>& tags, char delimiter);

// The tags joined by the delimiter so that a reading that splits the text at its RealDelimiter
// finds them again: as JoinTagsInOrder where that holds, else with every tag that holds ';', ',',
// a blank or a quote between quotes ('"New York"' alone).
std::string JoinTagsToReadBack(const std::vector<std::string>& tags, char delimiter);

// Compares two tags as tag lists do: ignoring letter case (ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters), by code point otherwise.
int CompareTags(std::string_view a, std::string_view b);
// Whether the text holds the part, letter case ignored as CompareTags ignores it. An empty part
// is held by every text.
bool HoldsIgnoringCase(std::string_view text, std::string_view part);

// The delimiter a stored tag text really uses: ';' if it holds one, else ',' if it holds one,
// else ' ' if it holds one, else ';'. Characters between paired double quotes do not count.
char RealDelimiter(std::string_view text);

// The character that would split the text into several tags once it is stored: the tag
// separator, or ';' or ',' (tag lists read from files are split at these whatever the separator
// is). Nothing when the text can be one tag.
std::optional<char> SplittingCharacter(std::string_view tag, char separator);

// Tidies Keywords before a write: removes one space, comma or semicolon from each end.
void TrimStrayDelimiters(Info& info);

// The text without the blanks and control characters (any byte up to ' ') at its ends.
std::string_view TrimBlanks(std::string_view text);

// The text with every occurrence of the character removed.
std::string RemoveChar(std::string_view text, char c);

}  // namespace folimo
