#pragma once
// The pool of tags: the user's own vocabulary, a tree of categories (top level) and the tags
// filed under them. Besides feeding the pool panel, it decides the category of every tag in the
// search index (GroupOfTag) and lists the categories of the Find page. A category dropped onto
// another one goes down a level with its tags; such deeper nodes are kept and saved, but they
// name no category.
//
// The pool file ("keywords.dat" and every backup) has one line per node, depth first: one TAB
// per level, the text as UTF-8, CR LF after every line. Reading is lenient about line breaks
// (CR LF, LF or CR) and counts a leading SPACE as a level like a TAB, so a text that begins
// with a blank comes back one level deeper.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folimo {

struct PoolNode {
    std::string text;
    std::vector<PoolNode> children;
};

// A node's place: the child index at each level from the top ({2} is the third category,
// {2, 0} its first tag). The empty path is no node, as when nothing is selected.
using PoolPath = std::vector<std::size_t>;

// What a command did. The refusals carry a message for the user (RefusalMessage).
// HoldsSeparator: the text holds a character that would split it into several tags once it is
// written into a file (SplittingCharacter of core/taglist.h with the current separator).
enum class PoolOutcome { Changed, Unchanged, CategoryExists, TagExists, HoldsSeparator };
std::string_view RefusalMessage(PoolOutcome outcome);  // empty unless a refusal

// Which items of the pool's context menu are enabled for a selection; nothing means the item
// keeps its state (a node below the tag level).
struct PoolMenuState {
    std::optional<bool> addCategory;
    std::optional<bool> addTag;
    std::optional<bool> deleteItem;
};
PoolMenuState MenuState(const PoolPath& selection);

class TagPool {
public:
    const std::vector<PoolNode>& roots() const { return roots_; }
    // The node at the path; nullptr for the empty path or one that leads nowhere.
    const PoolNode* node(const PoolPath& path) const;
    // The category texts in tree order.
    std::vector<std::string> categories() const;
    // The tag texts, every node below a category, in tree order.
    std::vector<std::string> tags() const;

    // The category filing the tag: the first category in tree order holding a tag equal to it,
    // both without outer blanks, letter case counting; empty when none does. Called for every
    // tag the index takes in, so it is a lookup in a table kept in step with the tree.
    std::string GroupOfTag(std::string_view tag) const;

    // The commands of the pool panel. Those that add or drop sort the whole tree afterwards;
    // pass the panel's selection to have it follow its node to its new place. The panel saves
    // the pool after an add or a delete; a drop reaches the file at the next save.
    //
    // Refused when any node, at any level, already has the text.
    PoolOutcome addCategory(std::string_view text, PoolPath* selection = nullptr);
    // Adds under the selected node. Refused when the first node with the text (depth first)
    // is not a category: a tag may repeat a category's name, not another tag's.
    PoolOutcome addTag(const PoolPath& category, std::string_view text, PoolPath* selection = nullptr);
    // Removes the node with everything below it.
    bool deleteItem(const PoolPath& path);
    // In-place edit of a node's text; not checked against the other nodes, and not sorted.
    // Refused (false, nothing changed) for a text holding a character that separates tags.
    bool setText(const PoolPath& path, std::string_view text);

    // Drag and drop. A tag of a document's tag list (its current entry, if any) may be dragged
    // in only when no node has its text yet and it holds no character that separates tags.
    bool canDropFromTagList(std::optional<std::string_view> entry) const;
    // A node dropped onto a category becomes its last child, with everything below it; any
    // other drop within the tree moves nothing. Every drop onto a node sorts the tree.
    bool moveNode(const PoolPath& moved, const PoolPath& target, PoolPath* selection = nullptr);
    bool dropFromTagList(const PoolPath& target, std::string_view text, PoolPath* selection = nullptr);

    // Orders every level by text, comparing character codes ('Zeta' before 'alpha').
    void sort(PoolPath* selection = nullptr);

    // The pool file's bytes, and the reverse. Reading keeps the order of the text; a line
    // indented two or more levels deeper than the line before stops it with an Error naming
    // the line, and the pool keeps the nodes read up to there.
    std::string serialize() const;
    void parse(std::string_view text);
    // Load replaces the whole pool; a file that cannot be read (also a missing one) is an Error
    // and leaves the pool as it was. Save replaces the file in one step, so a crash never
    // leaves a truncated pool.
    void load(const std::filesystem::path& path);
    void save(const std::filesystem::path& path) const;

private:
    PoolNode* at(const PoolPath& path);
    std::vector<PoolNode>& siblingsOf(const PoolPath& path);  // of a node that exists
    void parseInto(std::string_view text, const std::string& source);
    void reindex();

    std::vector<PoolNode> roots_;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Trimmed tag text to its category, for GroupOfTag; rebuilt after every change.
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> categoryOfTag_;
};

}  // namespace folimo
