#pragma once
// Changing the UserComment of a JPEG picture without moving any other byte of its EXIF block:
// the new value takes the place of the old one when it fits, else it goes after the end of the
// block's TIFF data and the entry points there. Every other offset in the block (maker notes,
// thumbnail, sub-directories) stays valid because nothing else moves.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folimo {

// The picture's bytes with the new comment (encode gets whether the block is little-endian and
// returns the value bytes), or nothing when the picture has no UserComment entry in its EXIF
// sub-directory, its structure is not as expected, or the segment would outgrow 64 KiB. Only for
// blocks that read cleanly: in a damaged one, other pointers may reach into the old value or past
// the end.
std::optional<std::string> ReplaceUserCommentInPlace(std::string_view jpeg, const std::function<std::string(bool)>& encode);

}  // namespace folimo
