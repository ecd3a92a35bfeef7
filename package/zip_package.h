#pragma once
// Zip packages read and rewritten in place. Reading takes one entry straight from the archive
// into memory with libzip: nothing is extracted to disk, so entry names (even "../x") never
// become paths. Rewriting replaces one entry (package/zip_layout.h): every other entry's bytes,
// headers and data descriptors included, are copied as they are into a new file beside the
// package, which then replaces it through the core's replace helper. A package that readers
// could take differently is refused before anything is written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_ops.h"

namespace folimo::package {

// Entries larger than this (inflated) are refused.
inline constexpr std::uint64_t kMaxEntrySize = 64u << 20;

// The content of an entry, or nothing when the package has no entry of that name. Raises Error
// naming the file when it is no zip package, or the entry is encrypted, damaged or too large.
std::optional<std::string> ReadEntry(const std::filesystem::path& package, std::string_view entry);

// Why readers could take the package differently (package/zip_layout.h; also libzip choosing
// another central directory than the one the end record names, two entries of one name), without
// the file's name; nothing for a sound package or a file that cannot be opened. Never raises.
std::optional<std::string> PackageProblem(const std::filesystem::path& package);

// The names of the package's entries, in the order of its central directory.
std::vector<std::string> EntryNames(const std::filesystem::path& package);

// Replaces the content of an existing entry (stored as the old one was stored, or deflated).
// Raises Error naming the file for an ambiguous package, and with the message "Error while
// trying to rewrite document." and the reason when the new file cannot be written; the package
// is then unchanged. `readState` is the package's state when the old content was read; a package
// changed since is refused (see ReplaceFile).
void ReplaceEntry(const std::filesystem::path& package, std::string_view entry, std::string_view content,
                  const std::optional<FileState>& readState = std::nullopt);
// The same for several entries at once; with `mayAdd`, names the package lacks are added (after
// its last entry), else they are an error.
void ReplaceEntries(const std::filesystem::path& package,
                    const std::vector<std::pair<std::string, std::string>>& contents,
                    const std::optional<FileState>& readState, bool mayAdd);

}  // namespace folimo::package
