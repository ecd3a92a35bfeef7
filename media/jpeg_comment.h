#pragma once
// JPEG pictures keep their tag list in the EXIF "UserComment" (tag 0x9286 of the EXIF
// sub-directory): an 8-byte character-code header, then the text. Folimo writes two spaces
// before the tag list, as "ASCII" when every character is 7-bit and as "UNICODE" (UTF-16 in the
// byte order of the EXIF block) otherwise, and trims spaces and control characters on reading.
// Nothing else of a picture is read or written; the image data stay byte-identical.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/info.h"

namespace folimo {

// Sets up the picture library once, before pictures are read on several threads at a time
// (its first use is not safe to race). Later calls do nothing.
void PrepareJpegReading();

// Fills Keywords from the picture's UserComment. Raises Error naming the file for a file that is
// not a JPEG picture or cannot be read, and for a JIS-encoded comment.
void ReadJpegMetadata(Info& info, const std::filesystem::path& path);

// Stores two spaces and the tag list as the picture's UserComment (a picture without EXIF gets a
// new little-endian block). Returns whether the picture was written; on false `reason` says why
// and the picture is unchanged. The new picture is read back before it replaces the old one:
// the picture library must read it without complaint, with the new comment and every other EXIF
// tag as it was. `readState` is the picture's state when its tags were read; a picture that no
// longer stands so is refused (without it, the state just before the write counts).
bool WriteJpegMetadata(const std::filesystem::path& path, const std::string& tags, std::string* reason = nullptr,
                       const std::optional<FileState>& readState = std::nullopt);

// The text of a UserComment value (header included), untrimmed: "UNICODE" in the given byte
// order, "ASCII" as it is, eight zero bytes as UTF-8 when valid, else ISO-8859-1; without a
// known header, the bytes up to the first zero byte. Raises Error for "JIS".
std::string DecodeUserComment(std::string_view value, bool littleEndian);
// The value bytes for a text.
std::string EncodeUserComment(std::string_view text, bool littleEndian);

}  // namespace folimo
