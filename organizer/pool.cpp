#include "organizer/pool.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <numeric>
#include <utility>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "core/taglist.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// Blanks are spaces and control characters (TABs, line breaks), which a tag taken from a
// document may carry at its ends.
std::string_view Trimmed(std::string_view text) { return TrimBlanks(text); }

// Depth first, a node before its children: the order of the pool file and of every search.
bool AnyNode(const std::vector<PoolNode>& nodes, std::size_t depth,
             const std::function<bool(const PoolNode&, std::size_t depth)>& test) {
    for (const PoolNode& n : nodes) {
        if (test(n, depth) || AnyNode(n.children, depth + 1, test)) return true;
    }
    return false;
}

bool HasText(const std::vector<PoolNode>& roots, std::string_view text) {
    return AnyNode(roots, 0, [&](const PoolNode& n, std::size_t) { return n.text == text; });
}

// Sorts one level and everything below it. `follow`, when it passes through this level, is
// changed to the new index of the node it names.
void SortLevel(std::vector<PoolNode>& nodes, PoolPath* follow, std::size_t depth) {
    std::vector<std::size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares bytes as unsigned values: UTF-8 text sorts by code point.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return nodes[a].text < nodes[b].text; });
    std::vector<PoolNode> sorted;
    sorted.reserve(nodes.size());
    for (std::size_t old : order) sorted.push_back(std::move(nodes[old]));
    nodes = std::move(sorted);
    bool tracked = follow && follow->size() > depth;
    if (tracked) {
        const auto at = std::find(order.begin(), order.end(), (*follow)[depth]);
        if (at == order.end())
            tracked = false;  // a path leading nowhere stays as it is
        else
            (*follow)[depth] = static_cast<std::size_t>(at - order.begin());
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SortLevel(nodes[i].children, tracked && (*follow)[depth] == i ? follow : nullptr, depth + 1);
    }
}

// Where a path points after the node at `from` went to `to`: into the moved subtree it follows
// the node; behind `from` among its siblings it moves up by one.
void Relocate(PoolPath& path, const PoolPath& from, const PoolPath& to) {
    const std::size_t last = from.size() - 1;
    if (path.size() < from.size() || !std::equal(from.begin(), from.begin() + last, path.begin())) return;
    if (path[last] == from[last]) {
        PoolPath moved = to;
        moved.insert(moved.end(), path.begin() + from.size(), path.end());
        path = std::move(moved);
    } else if (path[last] > from[last]) {
        --path[last];
    }
}

void WriteNodes(const std::vector<PoolNode>& nodes, std::size_t depth, std::string& out) {
    for (const PoolNode& n : nodes) {
        out.append(depth, '\t');
        out += n.text;
        out += "\r\n";
        WriteNodes(n.children, depth + 1, out);
    }
}

std::string ReadBytes(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw Error("Cannot read the pool of tags " + path.string() + ": " +
                    (fs::exists(path, ec) ? "it is not a regular file" : "the file does not exist"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot read the pool of tags " + path.string() + ": it cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("Cannot read the pool of tags " + path.string());
    return bytes;
}

}  // namespace

std::string_view RefusalMessage(PoolOutcome outcome) {
    switch (outcome) {
        case PoolOutcome::CategoryExists: return "Category already exists.";
        case PoolOutcome::TagExists: return "This tag already exists.";
        case PoolOutcome::HoldsSeparator: return "A tag cannot hold a character that separates tags.";
        case PoolOutcome::Changed:
        case PoolOutcome::Unchanged: break;
    }
    return {};
}

PoolMenuState MenuState(const PoolPath& selection) {
    switch (selection.size()) {
        case 0: return {true, false, false};
        case 1: return {true, true, true};
        case 2: return {true, false, true};
        default: return {};
    }
}

PoolNode* TagPool::at(const PoolPath& path) {
    std::vector<PoolNode>* level = &roots_;
    PoolNode* found = nullptr;
    for (std::size_t index : path) {
        if (index >= level->size()) return nullptr;
        found = &(*level)[index];
        level = &found->children;
    }
    return found;
}

const PoolNode* TagPool::node(const PoolPath& path) const { return const_cast<TagPool*>(this)->at(path); }

std::vector<PoolNode>& TagPool::siblingsOf(const PoolPath& path) {
    return path.size() == 1 ? roots_ : at(PoolPath(path.begin(), path.end() - 1))->children;
}

std::vector<std::string> TagPool::categories() const {
    std::vector<std::string> texts;
    texts.reserve(roots_.size());
    for (const PoolNode& n : roots_) texts.push_back(n.text);
    return texts;
}

std::vector<std::string> TagPool::tags() const {
    std::vector<std::string> texts;
    const std::function<void(const PoolNode&)> below = [&](const PoolNode& node) {
        for (const PoolNode& child : node.children) {
            texts.push_back(child.text);
            below(child);
        }
    };
    for (const PoolNode& category : roots_) below(category);
    return texts;
}

std::string TagPool::GroupOfTag(std::string_view tag) const {
    const auto it = categoryOfTag_.find(Trimmed(tag));
    return it == categoryOfTag_.end() ? std::string() : it->second;
}

void TagPool::reindex() {
    categoryOfTag_.clear();
    for (const PoolNode& category : roots_) {
        for (const PoolNode& tag : category.children) {
            categoryOfTag_.emplace(Trimmed(tag.text), category.text);  // the first one stays
        }
    }
}

PoolOutcome TagPool::addCategory(std::string_view text, PoolPath* selection) {
    if (text.empty()) return PoolOutcome::Unchanged;
    // A category's name is applied as a tag too (dropped on the tag list).
    if (SplittingCharacter(text, CurrentSeparator())) return PoolOutcome::HoldsSeparator;
    if (HasText(roots_, text)) return PoolOutcome::CategoryExists;
    roots_.push_back({std::string(text), {}});
    sort(selection);
    return PoolOutcome::Changed;
}

PoolOutcome TagPool::addTag(const PoolPath& category, std::string_view text, PoolPath* selection) {
    PoolNode* parent = at(category);
    if (text.empty() || !parent) return PoolOutcome::Unchanged;
    if (SplittingCharacter(text, CurrentSeparator())) return PoolOutcome::HoldsSeparator;
    // Only the first node with the text counts: found as a category first, it is no duplicate.
    bool isTag = false;
    const bool found = AnyNode(roots_, 0, [&](const PoolNode& n, std::size_t depth) {
        isTag = depth > 0;
        return n.text == text;
    });
    if (found && isTag) return PoolOutcome::TagExists;
    parent->children.push_back({std::string(text), {}});
    sort(selection);
    return PoolOutcome::Changed;
}

bool TagPool::deleteItem(const PoolPath& path) {
    if (!node(path)) return false;
    std::vector<PoolNode>& siblings = siblingsOf(path);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(path.back()));
    reindex();
    return true;
}

bool TagPool::setText(const PoolPath& path, std::string_view text) {
    PoolNode* n = at(path);
    if (!n || SplittingCharacter(text, CurrentSeparator())) return false;
    n->text = text;
    reindex();
    return true;
}

bool TagPool::canDropFromTagList(std::optional<std::string_view> entry) const {
    return entry && !HasText(roots_, *entry) && !SplittingCharacter(*entry, CurrentSeparator());
}

bool TagPool::moveNode(const PoolPath& movedPath, const PoolPath& target, PoolPath* selection) {
    if (!node(target)) return false;  // dropped beside the nodes: nothing happens
    const PoolPath from = movedPath;  // the caller may pass its selection for both
    const bool moves = node(from) && from != target && target.size() == 1;
    if (moves) {
        // The target is a category other than the node, so it is never inside the moved subtree.
        std::vector<PoolNode>& siblings = siblingsOf(from);
        PoolNode moving = std::move(siblings[from.back()]);
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(from.back()));
        std::size_t into = target[0];
        if (from.size() == 1 && from[0] < into) --into;
        roots_[into].children.push_back(std::move(moving));
        if (selection) Relocate(*selection, from, {into, roots_[into].children.size() - 1});
    }
    sort(selection);
    return moves;
}

bool TagPool::dropFromTagList(const PoolPath& target, std::string_view text, PoolPath* selection) {
    if (!node(target)) return false;
    const bool adds = target.size() == 1;
    if (adds) roots_[target[0]].children.push_back({std::string(text), {}});
    sort(selection);
    return adds;
}

void TagPool::sort(PoolPath* selection) {
    SortLevel(roots_, selection, 0);
    reindex();
}

std::string TagPool::serialize() const {
    std::string out;
    WriteNodes(roots_, 0, out);
    return out;
}

void TagPool::parse(std::string_view text) { parseInto(text, "the pool of tags"); }

void TagPool::parseInto(std::string_view text, const std::string& source) {
    roots_.clear();
    // The chain of nodes from the top to the node of the line before; appending to the last
    // one's siblings moves only those siblings, which leave the chain at that moment.
    std::vector<PoolNode*> chain;
    std::size_t lineNumber = 0;
    try {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t brk = text.find_first_of("\r\n", pos);
            std::string_view line =
                text.substr(pos, brk == std::string_view::npos ? std::string_view::npos : brk - pos);
            pos = brk == std::string_view::npos ? text.size() : brk + (text.compare(brk, 2, "\r\n") == 0 ? 2 : 1);
            ++lineNumber;

            const std::size_t level = std::min(line.find_first_not_of("\t "), line.size());
            line.remove_prefix(level);
            std::size_t depth = 0;
            if (!chain.empty()) {
                const std::size_t previous = chain.size() - 1;
                if (level > previous + 1) {
                    throw Error("Cannot read " + source + ": the indentation jumps from level " +
                                std::to_string(previous) + " to level " + std::to_string(level) + " at line " +
                                std::to_string(lineNumber) + ".");
                }
                depth = level;
            }
            std::vector<PoolNode>& siblings = depth == 0 ? roots_ : chain[depth - 1]->children;
            siblings.push_back({std::string(line), {}});
            chain.resize(depth);
            chain.push_back(&siblings.back());
        }
    } catch (...) {
        reindex();
        throw;
    }
    reindex();
}

void TagPool::load(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    parseInto(bytes, "the pool of tags " + path.string());
}

void TagPool::save(const fs::path& path) const { WriteFileAtomically(path, serialize()); }

}  // namespace folimo
