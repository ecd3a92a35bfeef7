#pragma once
// Numbered backup copies of a document, made before it is rewritten. They live in the hidden
// ".backup" folder beside the document: '/docs/report.pdf' has '/docs/.backup/report0.pdf'
// (the content before the latest write), 'report1.pdf' (before the write before), and so on up
// to the number in the setting "Backups". Copies keep the modification time of what they copy.
// Copies numbered above the current setting, left from a larger value earlier, stay untouched.
#include <filesystem>

#include "core/settings.h"

namespace folimo {

// Makes the backup copies of the file when the setting "Backup" is on. A copy that cannot be
// made never stops the write that follows; the result says whether every copy was made (true
// also when backups are off or the file does not exist).
bool BackupFile(const std::filesystem::path& path, const Settings& settings);

// The name of backup copy number n of a document.
std::filesystem::path BackupCopyPath(const std::filesystem::path& document, int n);

}  // namespace folimo
