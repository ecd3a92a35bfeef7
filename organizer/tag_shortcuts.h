#pragma once
// Tag shortcuts: Ctrl+1 ... Ctrl+9 each bound to at most one tag of the pool, a tag bound to at
// most one key. Pressing a key puts its tag on the selected files, or takes it off when every
// one of them carries it already. The bindings are kept in the settings (keys::TagShortcuts) as
// the pool tag's text.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/taglist.h"
#include "organizer/pool.h"
#include "organizer/tagging.h"

namespace folimo {

inline constexpr std::size_t kTagShortcutKeys = std::size(keys::TagShortcuts);

// The tag bound to each key, Ctrl+1 first; an empty text is a free key.
using TagShortcuts = std::array<std::string, kTagShortcutKeys>;

TagShortcuts ReadTagShortcuts(const Settings& settings);
void WriteTagShortcuts(Settings& settings, const TagShortcuts& shortcuts);

// The key (0 for Ctrl+1) bound to the tag text; nothing when none is.
std::optional<std::size_t> KeyOfTag(const TagShortcuts& shortcuts, std::string_view tag);

// The bindings after `tag` was given `key` (nothing: no key). A key bound to another tag moves
// to this one, and a key the tag had before is freed: one tag per key, one key per tag. An
// empty tag or a key out of range changes nothing.
TagShortcuts AssignTagShortcut(TagShortcuts shortcuts, std::string_view tag, std::optional<std::size_t> key);

// The bindings after a pool tag was renamed: its key, if any, follows it to the new text.
TagShortcuts RenameInTagShortcuts(TagShortcuts shortcuts, std::string_view oldText, std::string_view newText);

// The tag a key toggles: its text when the pool still files a tag of that text, else nothing
// (a key bound to a tag since removed or renamed elsewhere does nothing).
std::optional<std::string> TagOfKey(const TagShortcuts& shortcuts, std::size_t key, const TagPool& pool);

// What pressing the key of `tag` does to the selection whose common tags are `shown`: the tag is
// taken off when it is among them (every selected file carries it), else put on (also onto the
// files that carry it already, which keep it as it is). Nothing for an empty tag.
struct TagToggle {
    TagCommand command;
    bool adds = true;
};
std::optional<TagToggle> ToggleTagCommand(const TagList& shown, std::string_view tag);

}  // namespace folimo
