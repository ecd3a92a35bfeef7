#pragma once
// MP3 files in the metadata record: title, artist, album, year and the tag list (the comment).
//
// An MP3 file keeps these in up to two places: an ID3 version 2 tag at its start, which players
// show, and the 128-byte version 1 block at its end (media/id3v1.h), where Folimo has always kept
// them. Reading takes each field from the version 2 tag where it has the field, else from the
// block. Writing keeps both in step: the version 2 tag (its other frames and its version as they
// were; one of version 2 tags is changed to 2.3, which TagLib writes) and the block, which holds
// what fits of each field (the tags that fit whole, never part of one). A file without a
// version 2 tag gets one (version 2.3) only when a field does not fit the block whole: a value
// longer than the block holds, or characters that ISO-8859-1 lacks.
#include <filesystem>
#include <optional>
#include <string>

#include "core/info.h"

namespace folimo {

// Fills the record from the file's tags; a file without any gives empty fields. Raises Error
// with the file's Problem: FileMissing when there is no such file, CannotRead with the reason
// when it is no regular file, cannot be read, or its version 2 tag runs past its end.
void ReadMp3Metadata(Info& info, const std::filesystem::path& path);

// Why the record cannot be written into the file: it has a version 2 tag of a version TagLib does
// not write, and a field is longer than the version 1 block holds (30 bytes for the tags, title,
// artist and album, 4 for the year, counted in the encoding the block stores). A value is never
// cut where it is the only copy: part of a tag would be a different tag. Nothing when it fits.
std::optional<std::string> Mp3WriteRefusal(const std::filesystem::path& path, const Info& info);

// Writes the record's fields (Keywords as the comment, Title, Year, Artist, Album) into the file
// as described above, through a copy that replaces it (media/audio_metadata.h). The record is the
// one read from the same file with the user's changes, so an empty field clears the file's value;
// the genre and track number stay. A file changed since the record was read (info.snapshot.file)
// is left as it is. Returns whether the file was written; on false, `reason` (when given) says
// why, and the file is unchanged.
bool WriteMp3Metadata(const std::filesystem::path& path, const Info& info, std::string* reason = nullptr);

}  // namespace folimo
