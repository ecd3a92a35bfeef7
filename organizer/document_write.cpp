#include "organizer/document_write.h"

#include <sys/stat.h>

#include <optional>

#include "formats/metadata_io.h"
#include "core/error.h"
#include "core/file_lock.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "organizer/backup.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// How often a file that another program keeps changing is read and written again.
constexpr int kAttempts = 3;

// Whether the file no longer stands as it did when the record was read.
bool ChangedSince(const fs::path& path, const Info& record) {
    if (!record.snapshot.file) return false;
    try {
        return StateOf(path) != *record.snapshot.file;
    } catch (const Error&) {
        return false;  // gone: nothing to write into, the writer's reason stands
    }
}

}  // namespace

std::string NamingFile(const fs::path& path, const std::string& message) {
    if (message.find(path.string()) != std::string::npos) return message;
    return path.string() + ": " + message;
}

void DocumentWriter::tidy(const fs::path& folder) {
    if (!tidied_.insert(folder).second) return;
    RemoveLeftoverTemporaries(folder);
    // Only a real folder: a link could lead the clean-up anywhere.
    struct stat st {};
    const fs::path backups = folder / ".backup";
    if (::lstat(backups.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveLeftoverTemporaries(backups);
}

DocumentWrite DocumentWriter::write(const fs::path& path, const RecordChange& change) {
    DocumentWrite result;
    if (!KindOfPath(path)) {
        result.problem = NamingFile(path, "unsupported file type");
        return result;
    }
    tidy(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    for (int attempt = 1;; ++attempt) {
        try {
            const DocumentLock lock(path);
            Info record;
            ReadMetadata(path, record, settings_);
            result.before = record;
            change(record);
            TrimStrayDelimiters(record);
            if (const auto refusal = WriteRefusal(path, record)) {
                result.problem = NamingFile(path, *refusal);
                return result;
            }
            BackupCopies backup(path, settings_);
            const WriteOutcome outcome = WriteInfo(path, record, settings_);
            if (!outcome) {
                std::string problem = NamingFile(path, outcome.reason.empty() ? "the file could not be written" : outcome.reason);
                if (const auto undone = backup.discard()) problem += " (" + *undone + ")";
                if (attempt < kAttempts && ChangedSince(path, record)) continue;  // another program's change: apply ours to it
                result.problem = std::move(problem);
                return result;
            }
            backup.keep();
            result.written = true;
            try {
                ReadMetadata(path, result.after, settings_);
            } catch (const Error& e) {
                result.after = record;
                result.problem = NamingFile(path, std::string("written, but it cannot be read back: ") + e.what());
            }
            return result;
        } catch (const std::exception& e) {  // the lock, the read (Error, or the libraries' own), the change, the copies
            result.problem = NamingFile(path, e.what());
            return result;
        }
    }
}

}  // namespace folimo
