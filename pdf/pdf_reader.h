#pragma once
// Reading the metadata of a PDF: the tag list (Keywords), title, author, subject, creator,
// producer and the two dates, from the XMP packet of the catalog's /Metadata stream and from
// the document information dictionary, plus the positions the writer needs.
//
// Which source wins: the setting "XML_Prio" (default on) prefers the XMP packet; off, the
// dictionary. The preferred source gives each field it holds, the other fills the rest.
// Encrypted files are opened with the empty password, or the one the settings' password book
// holds for the file (pdf/security.h); one that cannot be opened gives the trailer fields,
// Encrypted and the reason only.
#include <filesystem>
#include <string_view>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

// Raises Error naming the file when it cannot be opened or is no PDF at all (no "%PDF" header:
// an empty file, a text, random bytes); damaged content of a PDF never raises: the read ends
// quietly with what was found. Only a real metadata stream gives XMP values (see
// PdfFile::GetMetadataStream).
void ReadPdfMetadata(Info& info, const std::filesystem::path& path, const Settings& settings);

// Where "%PDF" starts: within the first 1024 bytes, as other PDF readers accept it; npos when
// it is not there (the file is no PDF).
inline constexpr std::size_t kHeaderWindow = 1024;
std::size_t PdfHeaderOffset(std::string_view bytes);

// The same over bytes held in memory, which never raises: bytes without a header give a record
// with snapshot.pdf.isPdf false.
void ReadPdfMetadataFromBuffer(Info& info, std::string_view bytes, const Settings& settings);
namespace pdf {
struct Coverage;
}
// The same, entering into the coverage every range of the bytes it looks at.
void ReadPdfMetadataFromBuffer(Info& info, std::string_view bytes, const Settings& settings, pdf::Coverage* coverage);

}  // namespace folimo
