#pragma once
// MP3 files in the metadata record: title, artist, album, year and the tag list (the comment).
#include <filesystem>
#include <optional>
#include <string>

#include "core/info.h"

namespace folimo {

// Fills the record from the file's ID3v1 block; a file without a block gives empty fields.
// Raises Error with the file's Problem: FileMissing when there is no such file, CannotRead with
// the reason when it is no regular file or cannot be read.
void ReadMp3Metadata(Info& info, const std::filesystem::path& path);

// Why the record cannot be written into the file: a field longer than the block holds (30 bytes
// for the tags, title, artist and album, 4 for the year, counted in the encoding the block
// stores). A value is never cut: part of a tag would be a different tag. Nothing when it fits.
std::optional<std::string> Mp3WriteRefusal(const std::filesystem::path& path, const Info& info);

// Writes the record's fields (Keywords as the comment, Title, Year, Artist, Album) into the
// file's block, through the core's replace helper. The record is the one read from the same file
// with the user's changes, so an empty field clears the file's value; the genre stays. A file
// changed since the record was read (info.snapshot.file) is left as it is. Returns whether the block
// was written; on false, `reason` (when given) says why, and the file is unchanged.
bool WriteMp3Metadata(const std::filesystem::path& path, const Info& info, std::string* reason = nullptr);

}  // namespace folimo
