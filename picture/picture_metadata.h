#pragma once
// A picture's tags and descriptive fields, read from every place photo programs keep them and
// written back into each of them:
//   tags         XMP dc:subject, IPTC Keywords (2:25), the Windows keywords tag XPKeywords and,
//                for JPEG, the EXIF user comment (read in this order; one tag counted once,
//                compared trimmed and ignoring letter case, its first spelling kept)
//   title        XMP dc:title (x-default), else the Windows title tag XPTitle
//   description  XMP dc:description (x-default), else EXIF ImageDescription
//   author       XMP dc:creator, else EXIF Artist
//   date taken   EXIF DateTimeOriginal, else XMP photoshop:DateCreated, else xmp:CreateDate (read only)
// A write puts the tag list into every place the picture has, and always into XMP (a new packet
// when there is none) and, for JPEG, the user comment (two spaces, then the list, as Folimo has
// always written it); IPTC and the Windows tags only where the picture already has them. Title,
// description and author go into XMP, and into XPTitle, ImageDescription and Artist where the
// picture has them. Only the bytes of those places change; a result that does not read back as
// it must, with every other part as it was, is refused and the picture is left byte-identical.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.h"

namespace folimo::picture {

enum class PictureFormat { Jpeg, Png, Tiff, Webp };

struct PictureFields {
    std::vector<std::string> tags;
    std::string title, description, author, dateTaken;
};

// What a write changes: the tags always; a text field only when given.
struct PictureUpdate {
    std::vector<std::string> tags;
    std::string commentText;  // the user comment's text for JPEG ("  " and the tag list)
    std::optional<std::string> title, description, author;
};

// Reads the picture's fields. Raises Error naming the file when it cannot be read.
PictureFields ReadPictureFields(const std::filesystem::path& path, PictureFormat format);
// The fields of a picture held in memory; raises Error with the reason.
PictureFields PictureFieldsOf(std::string_view bytes, PictureFormat format);

// The picture with the update, checked as described above; raises Error with the reason (the
// part at fault named) when it cannot be written so.
std::string PictureWithUpdate(std::string_view bytes, PictureFormat format, const PictureUpdate& update);

// The record's fields (Keywords joined by the separator so that they split again as read, Title, Comments for the description,
// Author, CreationDate for the date taken) from the picture. Raises Error naming the file.
void ReadPictureMetadata(Info& info, const std::filesystem::path& path, PictureFormat format, char separator);
// Writes the record's tags (Keywords split at the separator), and its title, description and
// author where they differ from what the picture holds. False with `reason` when the picture is
// left as it is. `readState` is the picture's state when the record was read: a picture that no
// longer stands so is refused.
bool WritePictureMetadata(const std::filesystem::path& path, const Info& info, PictureFormat format, char separator,
                          std::string* reason, const std::optional<FileState>& readState);

}  // namespace folimo::picture
