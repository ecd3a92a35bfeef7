#pragma once
// Writing metadata into a PDF by an incremental update: the XMP packet is rewritten in place
// (filled to its old length, so no later byte moves) and a new version of the information
// dictionary, a cross-reference section and a trailer pointing to the previous section are
// appended. When the packet cannot be rewritten in place (no room, compressed, unreadable), a
// new version of the metadata stream is appended in the same update. The new file replaces
// the old one through the core's replace helper; the original bytes are copied by the kernel,
// never held in memory whole.
#include <filesystem>
#include <optional>
#include <string>

#include "core/info.h"
#include "core/settings.h"

namespace folimo {

// Writes the record, which must be the one read from the same file with the user's changes
// applied. Returns whether the file was written; on false `reason` says why and the file is
// unchanged. Encrypted files, files whose cross-reference data had to be rebuilt, and files
// that changed since they were read are refused.
bool UpdatePDF(const std::filesystem::path& path, Info info, const Settings& settings, std::string* reason = nullptr);

// Why UpdatePDF would refuse a record whatever the file holds (not a PDF, encrypted, damaged or
// unreadable cross-reference data); nothing when it may try. Write paths ask before they make
// backup copies.
std::optional<std::string> PdfWriteRefusal(const Info& info);

}  // namespace folimo
