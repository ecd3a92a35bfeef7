/*
 * Works on the bindings between number keys and tags as a plain array of texts: it is read from
 * the settings, changed by value and written back whole, so a changed array takes effect once the
 * caller passes it to WriteTagShortcuts. KeyOfTag is the lookup behind assigning and renaming and
 * matches texts exactly, letter case included, while the toggle compares as tags are compared.
 */
#include "organizer/tag_shortcuts.h"

#include <vector>

namespace folimo {

TagShortcuts ReadTagShortcuts(const Settings& settings) {
    TagShortcuts shortcuts;
    for (std::size_t key = 0; key < kTagShortcutKeys; ++key) {
        shortcuts[key] = std::string(TrimBlanks(settings.read(keys::TagShortcuts[key])));
    }
    return shortcuts;
}

void WriteTagShortcuts(Settings& settings, const TagShortcuts& shortcuts) {
    for (std::size_t key = 0; key < kTagShortcutKeys; ++key) settings.write(keys::TagShortcuts[key], shortcuts[key]);
}

std::optional<std::size_t> KeyOfTag(const TagShortcuts& shortcuts, std::string_view tag) {
    const std::string_view wanted = TrimBlanks(tag);
    // Free keys hold an empty text, so a blank tag would otherwise match the first free key.
    if (wanted.empty()) return std::nullopt;
    for (std::size_t key = 0; key < kTagShortcutKeys; ++key) {
        if (shortcuts[key] == wanted) return key;
    }
    return std::nullopt;
}

TagShortcuts AssignTagShortcut(TagShortcuts shortcuts, std::string_view tag, std::optional<std::size_t> key) {
    const std::string_view text = TrimBlanks(tag);
    if (text.empty() || (key && *key >= kTagShortcutKeys)) return shortcuts;
    // Clearing comes before setting: a tag given the key it already has is cleared and put back,
    // where the other order would wipe it.
    if (const auto old = KeyOfTag(shortcuts, text)) shortcuts[*old].clear();
    if (key) shortcuts[*key] = std::string(text);  // the key's former tag loses it
    return shortcuts;
}

TagShortcuts RenameInTagShortcuts(TagShortcuts shortcuts, std::string_view oldText, std::string_view newText) {
    if (const auto key = KeyOfTag(shortcuts, oldText)) {
        // Another binding of the new text would give it two keys: this one, the renamed tag's, wins.
        return AssignTagShortcut(std::move(shortcuts), newText, *key);
    }
    return shortcuts;
}

std::optional<std::string> TagOfKey(const TagShortcuts& shortcuts, std::size_t key, const TagPool& pool) {
    if (key >= kTagShortcutKeys || shortcuts[key].empty()) return std::nullopt;
    // GroupOfTag names the category filing a tag of exactly this text: none, no such tag.
    if (pool.GroupOfTag(shortcuts[key]).empty()) return std::nullopt;
    return shortcuts[key];
}

std::optional<TagToggle> ToggleTagCommand(const TagList& shown, std::string_view tag) {
    const std::string_view text = TrimBlanks(tag);
    if (text.empty()) return std::nullopt;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (CompareTags(TrimBlanks(shown[i]), text) != 0) continue;
        auto command = DeleteTagsCommand(shown, std::vector<std::size_t>{i});
        if (!command) return std::nullopt;
        return TagToggle{std::move(*command), false};
    }
    // Reached when no shown entry equals the tag, so this is the case that puts it on.
    auto added = AddPoolTagCommand(shown, text);
    if (!added.command) return std::nullopt;
    return TagToggle{std::move(*added.command), true};
}

}  // namespace folimo
