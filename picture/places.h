#pragma once
// The metadata a picture file holds, each in its own standard format, as the picture's container
// (JPEG segments, PNG chunks, WebP chunks, TIFF entries) keeps them. Containers hand these out
// and take changed ones back; the formats inside are decoded and changed elsewhere, so that every
// container shares one reading and one writing of XMP, IPTC and EXIF.
#include <optional>
#include <string>

namespace folimo::picture {

struct Places {
    std::optional<std::string> xmp;   // the XMP packet, as stored (normally UTF-8 text)
    std::optional<std::string> exif;  // the EXIF data: a TIFF block, "II*\0" or "MM\0*" first
    std::optional<std::string> iptc;  // the IPTC-IIM datasets (0x1C markers), padding included
};

}  // namespace folimo::picture
