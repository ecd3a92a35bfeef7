#pragma once
// The metadata places of a PNG picture: the XMP packet in the iTXt chunk keyed
// "XML:com.adobe.xmp", the EXIF data in the eXIf chunk, and ImageMagick's raw profiles in tEXt or
// zTXt chunks ("\n<type>\n<length>\n<hex lines>\n"): "Raw profile type xmp", "... exif"
// ("Exif\0\0" and a TIFF block), "... iptc" (IPTC datasets, or Photoshop resources whose 0x0404
// holds them) and "... 8bim" (Photoshop resources). ImageMagick and ExifTool often keep a place
// twice (iptc and 8bim, iTXt and the xmp profile); readers differ in which one they take, so
// reading takes the standard chunk (then the iptc profile, then the first), and writing puts the
// new value into every chunk that holds the place. Writing changes only those chunks; every other
// chunk keeps its bytes and its order, the image data above all.
#include <optional>
#include <string>
#include <string_view>

#include "picture/places.h"

namespace folimo::picture {

// The places a PNG holds, or nothing with `problem` saying why it is not a PNG that can be read:
// no signature, IHDR not first, a chunk running past the end, no IDAT, no IEND, a chunk holding a
// place that is damaged (bad CRC, text that does not inflate, a profile that is not hex of its
// length, Photoshop resources that cannot be walked, EXIF that is not a TIFF block).
std::optional<Places> ReadPngPlaces(std::string_view png, std::string* problem);

// The picture with the places that `changed` holds (the others stay as they are). A changed
// place goes into each chunk that held it, in that chunk's type, position and form (keyword,
// compression, language tag, profile header, hex line width, the wrapper around the value), with
// a new CRC; a chunk whose value is unchanged keeps its bytes. Without an iTXt XMP chunk a new
// one goes right before the first IDAT; EXIF and IPTC are only changed, never added. Bytes after
// IEND are kept. Nothing with `problem` saying why when the picture cannot be written so (not a
// PNG as above, EXIF or IPTC given that the picture did not hold, a value too large for a chunk).
std::optional<std::string> PngWithPlaces(std::string_view png, const Places& changed, std::string* problem);

}  // namespace folimo::picture
