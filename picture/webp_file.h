#pragma once
// The metadata places of a WebP picture (RIFF "WEBP"): the XMP packet in the "XMP " chunk and the
// EXIF data in the "EXIF" chunk (a TIFF block; some writers put "Exif\0\0" before it, which is
// kept). A picture in the simple format (one VP8 or VP8L chunk) that gets XMP is turned into the
// extended one: a VP8X chunk with the canvas size of its image and the XMP flag goes first. The
// VP8X flags and the RIFF size follow the chunks; every other chunk keeps its bytes and its order.
#include <optional>
#include <string>
#include <string_view>

#include "picture/places.h"

namespace folimo::picture {

// The places a WebP holds, or nothing with `problem` saying why it is not a WebP that can be
// read: no RIFF/WEBP header, a chunk running past the end or the RIFF size, no image chunk.
std::optional<Places> ReadWebpPlaces(std::string_view webp, std::string* problem);

// The picture with the places that `changed` holds (IPTC is not a place of WebP and is refused).
// A changed place replaces its chunk where it stands; a new XMP chunk goes at the end (after EXIF,
// as the WebP container specification orders them); EXIF is only changed, never added. Bytes after
// the RIFF (some writers leave a second picture there) stay as they are. Nothing with `problem`
// when the picture cannot be written so: not a WebP that can be read (as above), IPTC given, EXIF
// given that the picture did not hold, a place given that is in two chunks, XMP to add to a
// picture without VP8X whose first chunk is not a VP8 or VP8L image that gives its canvas size.
std::optional<std::string> WebpWithPlaces(std::string_view webp, const Places& changed, std::string* problem);

}  // namespace folimo::picture
