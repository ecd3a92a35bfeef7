#include "organizer/document_write.h"

#include <sys/stat.h>

#include <optional>

#include "core/error.h"
#include "core/file_lock.h"
#include "core/file_ops.h"
#include "core/taglist.h"
#include "formats/metadata_io.h"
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

Problem ProblemOf(const fs::path& path, const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    Problem problem = error ? error->problem() : Problem{ProblemCode::Failed, {}, e.what()};
    if (problem.path.empty()) {
        // A message made without a path names the file itself, or gets it in front.
        problem.path = path;
        if (problem.code == ProblemCode::Failed && problem.detail.find(path.string()) == std::string::npos) {
            problem.detail = path.string() + ": " + problem.detail;
        }
    }
    return problem;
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
        result.outcome = Problem{ProblemCode::NotDocument, path, {}};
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
            if (auto refusal = WriteRefusal(path, record)) {
                result.outcome = std::move(*refusal);
                return result;
            }
            BackupCopies backup(path, settings_);
            Outcome written = WriteInfo(path, record, settings_);
            if (!written) {
                if (const auto undone = backup.discard()) written.problem->detail += " (" + *undone + ")";
                if (attempt < kAttempts && ChangedSince(path, record))
                    continue;  // another program's change: apply ours to it
                result.outcome = std::move(written);
                return result;
            }
            backup.keep();
            try {
                ReadMetadata(path, result.after, settings_);
            } catch (const std::exception& e) {  // written all the same: reported, never as unwritten
                result.after = record;
                result.outcome.warnings.push_back({ProblemCode::NotReadBack, path, DetailAbout(path, e.what())});
            }
            return result;
        } catch (
            const std::exception& e) {  // the lock, the read (Error, or the libraries' own), the change, the copies
            result.outcome = ProblemOf(path, e);
            return result;
        }
    }
}

}  // namespace folimo
