#pragma once
// The picture library (Exiv2) as a second, independent reader of a picture: what it finds in the
// bytes Folimo is about to write is compared with what it found in the original, and pictures
// whose container Folimo's own readers do not follow are read through it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/places.h"

namespace folimo::picture {

// Sets up the picture library once, before pictures are read on several threads at a time (its
// first use is not safe to race; its XMP toolkit gets a lock). Later calls do nothing.
void PreparePictureLibrary();

struct Exiv2View {
    std::string mimeType;
    std::vector<std::string> warnings;      // what it found wrong while reading
    std::vector<std::string> xmpSubjects;   // Xmp.dc.subject, in order
    std::vector<std::string> iptcKeywords;  // Iptc.Application2.Keywords, raw bytes, in order
    // Every EXIF tag, as "type count: value bytes" in the block's byte order, under its key (tags
    // of one key in several directories in the order read).
    std::multimap<std::string, std::string> exif;
    std::vector<std::string> previews;  // the bytes of the thumbnail and every preview it finds
    // Where asked for: the XMP packet as the library gives it, EXIF and IPTC encoded anew from what
    // it read (the places of a picture whose container Folimo's own readers do not follow).
    Places places;
};

// The picture library's view of a picture in memory. Nothing, with `problem` saying why, when it
// cannot read it at all.
std::optional<Exiv2View> ViewWithExiv2(std::string_view bytes, std::string* problem, bool withPlaces = false);

// One entry of an EXIF block to change: in IFD0 or the EXIF directory, its tag, TIFF type and
// value bytes in the block's byte order.
struct ExifChange {
    bool inIfd0 = true;
    std::uint16_t tag = 0, type = 0;
    std::string bytes;
};

// The EXIF block (a TIFF block) with the changes, encoded anew by the picture library: for a block
// whose directories Folimo does not follow far enough to change it entry by entry, but which the
// library reads. Nothing, with `problem` saying why, when the library cannot.
std::optional<std::string> ExifRewrittenByExiv2(std::string_view tiff, const std::vector<ExifChange>& changes,
                                                std::string* problem);

// Whether a key of Exiv2View::exif holds the position of a part of the block (a sub-directory,
// the thumbnail, strips, tiles, the maker note): such values change when a directory is copied
// to the end of the block, while what they point to is compared on its own.
bool IsExifOffsetKey(const std::string& key);

}  // namespace folimo::picture
