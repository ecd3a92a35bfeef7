#pragma once
// Writing metadata into a PDF by an incremental update: not one byte of the original changes.
// A new version of the information dictionary, a new version of the XMP metadata stream with the
// rewritten packet, a cross-reference section and a trailer pointing to the previous section are
// appended, so the original file stays a prefix of the new one and a signature stays valid for
// the revision it signs. Only a real metadata stream gets a new version; when the catalog's
// /Metadata names any other object, that object stays as it is and the packet goes into a new
// stream named by a new version of the catalog. The new file replaces the old one through the
// core's replace helper; the original bytes are copied by the kernel, never held in memory whole.
//
// In an encrypted file the update keeps the trailer's /Encrypt and /ID, and its strings and
// metadata stream are encrypted with the keys of their objects, as the file's own are.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

// Writes the record, which must be the one read from the same file with the user's changes
// applied. Returns whether the file was written; on false `reason` says why and the file is
// unchanged. Encrypted files that cannot be opened (a password is needed) or whose permissions
// forbid changes (unless the setting Tag_restricted_PDF allows them), files whose
// cross-reference data had to be rebuilt, and files that changed since they were read are
// refused.
bool WritePdfMetadata(const std::filesystem::path& path, Info info, const Settings& settings,
                      std::string* reason = nullptr);

// Why WritePdfMetadata would refuse a record whatever the file holds (not a PDF, encrypted and
// not opened or not to be changed,
// damaged or unreadable cross-reference data); nothing when it may try. Write paths ask before
// they make backup copies.
std::optional<std::string> PdfWriteRefusal(const Info& info);

// The reason given for a file whose permissions forbid changes.
inline constexpr std::string_view kChangeForbidden = "the PDF's permissions forbid changing it";

}  // namespace folimo
