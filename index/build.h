#pragma once
// Bringing the search index up to date with the documents under the root folder: a sync reads
// only the files that are new or changed since they were read, follows files moved or renamed
// outside Folimo, and lets removed ones go; a full sync reads every file.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/problem.h"
#include "core/settings.h"
#include "index/maintenance.h"
#include "index/tables.h"

namespace folimo {

// The paths of the documents under the root (in its subfolders too when includeSubs), sorted
// ascending ignoring case. Paths holding ".backup" (backup copies) and files whose name begins
// with "~$" (lock files of office programs) are left out. Folders that cannot be read are
// passed over; a folder reached twice through symbolic links is walked once.
std::vector<std::filesystem::path> CollectDocuments(const std::filesystem::path& root, bool includeSubs);

// A document found under the root, with its file's state (through links) when it was found.
struct FoundDocument {
    std::string path;
    FileState state;
};
// As CollectDocuments, with each document's state, in no particular order. A file that vanished
// between the listing of its folder and the look at it is passed over.
std::vector<FoundDocument> WalkDocuments(const std::filesystem::path& root, bool includeSubs);

struct BuildResult {
    std::size_t entered = 0;          // documents now in the index
    std::size_t read = 0;             // documents read (new or changed) and entered
    std::size_t moved = 0;            // rows that followed their file to another path
    std::size_t removed = 0;          // rows whose file is gone (or can no longer be read)
    std::vector<Problem> unreadable;  // documents left out, each with why it could not be read
    std::vector<Problem> damaged;     // documents entered with what could be read (DamagedButRead)
    double seconds = 0;
    bool cancelled = false;
};

// Called on the calling thread at most ten times a second while documents are read, and once
// at the end, with the number of documents to read handled so far, their number, and the path
// just handled. Returning false stops the sync; what was entered so far stays in the index.
using BuildProgress = std::function<bool(std::size_t handled, std::size_t total, const std::filesystem::path& path)>;

// What a sync reads.
enum class SyncScope {
    Changed,  // files new, or whose size, modification time or identity changed since read
    All,      // every file
};

// Brings the index up to date with the documents under the root ("Include_subs" decides whether
// subfolders are walked):
// - a row whose path was not found but whose file (by device and inode) was found under another
//   path follows it, keeping its ID and links;
// - other rows whose path was not found leave the index, with the tags and categories only they
//   used;
// - files to read are read on as many threads as there are cores and entered in path order on
//   the calling thread; a file that cannot be read is listed in the result and left out.
// Changes are committed every fraction of a second, so another process's change waits at most
// that long, and a kill leaves a consistent index. A row another process changed meanwhile is
// left as that process made it. The settings are only read, on the worker threads too: a caller
// whose store may change meanwhile hands over a snapshot. Raises Error when the root is not a
// folder (an unmounted drive must not empty the index) or the index refuses a change.
BuildResult BuildCatalog(IndexTables& tables, const std::filesystem::path& root, const Settings& settings,
                         const GroupLookup& groupOf, const BuildProgress& progress = {},
                         SyncScope scope = SyncScope::Changed);

// "Index for %s files built in %s seconds." with the seconds to four decimals.
std::string BuildSummary(const BuildResult& result);
// "%s file(s) could not be read.", or empty text when every file was read.
std::string UnreadableSummary(const BuildResult& result);
// "%s file(s) are damaged; what could be read was indexed.", or empty text.
std::string DamagedSummary(const BuildResult& result);

// A number of seconds in fixed notation with the given number of decimals.
std::string FormatSeconds(double seconds, int decimals);

}  // namespace folimo
