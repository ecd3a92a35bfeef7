#pragma once
// Changing the UserComment of a JPEG picture without moving any other byte of its EXIF block:
// the new value takes the place of the old one when it fits, else it goes after the end of the
// block's TIFF data and the entry points there. Every other offset in the block (maker notes,
// thumbnail, sub-directories) stays valid because nothing else moves.
//
// Only bytes that belong to the comment alone are written: its entry's count and offset, the
// old value (blanked, so that no removed tag stays readable in the file) and the new value.
// Before anything is written, every directory of the block is walked (IFD0 and the chain after
// it, the EXIF, GPS and Interoperability sub-directories) with every value and data area they
// point to (thumbnail, strips, tiles, maker note); an old value that shares a byte with any of
// them, or lies outside the TIFF data, is not touched.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace folimo {

struct InPlaceComment {
    // The picture's bytes with the new comment, when it was changed in place.
    std::optional<std::string> picture;
    // Without a picture: why the comment entry the picture has could not be changed in place
    // (its value shares bytes with other parts of the block, which cannot be followed safely).
    // Empty when there is nothing to change in place: no comment entry, a structure this edit
    // does not handle, or a segment that would outgrow 64 KiB; the picture library then writes
    // the block.
    std::string refusal;
};

// The picture with the new comment (encode gets whether the block is little-endian and returns
// the value bytes). Only for blocks that read cleanly; the caller reads the result back.
InPlaceComment ReplaceUserCommentInPlace(std::string_view jpeg, const std::function<std::string(bool)>& encode);

}  // namespace folimo
