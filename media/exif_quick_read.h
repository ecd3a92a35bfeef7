#pragma once
// Reading a picture's EXIF user comment without the picture library, for the common case of a
// well-formed file: the segments before the image data are walked, the one EXIF segment is
// found and its directories are followed to the comment. Anything out of the ordinary (a
// segment running past the end, two EXIF segments, a directory outside its segment, a value of
// an unexpected type) gives no answer, and the caller asks the picture library instead, which
// decides such files as it always did.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folimo {

struct QuickComment {
    bool found = false;        // false: the picture has no user comment
    std::string value;         // the value's bytes, character-code header included
    bool littleEndian = true;  // the byte order of the EXIF block
};

// The user comment of a well-formed JPEG picture; nothing when the file needs a closer look.
std::optional<QuickComment> QuickUserComment(const std::filesystem::path& path);
// The same for a picture held in memory (a writer reads back what it is about to write).
std::optional<QuickComment> QuickUserCommentOfBytes(std::string_view jpeg);

}  // namespace folimo
