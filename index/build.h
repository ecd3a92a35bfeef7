#pragma once
// Building the search index: every document under the root folder is read once and entered,
// after the four tables were emptied.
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

struct BuildResult {
    std::size_t entered = 0;          // documents now in the index
    std::vector<Problem> unreadable;  // documents left out, each with why it could not be read
    std::vector<Problem> damaged;     // documents entered with what could be read (DamagedButRead)
    double seconds = 0;
    bool cancelled = false;
};

// Called after each document was entered, on the calling thread, with the number of documents
// handled so far and the path just handled. Returning false stops the build; the documents
// entered so far stay in the index.
using BuildProgress = std::function<bool(std::size_t handled, std::size_t total, const std::filesystem::path& path)>;

// Empties the tables and enters every document under the root. Documents are read on a few
// worker threads and entered in sorted path order on the calling thread, so the index is the
// same as one built by one thread. A document that cannot be read is listed in the result and
// left out. "Include_subs" decides whether subfolders are walked. The settings are only read, on
// the worker threads too: a caller whose store may change meanwhile hands over a snapshot.
BuildResult BuildCatalog(IndexTables& tables, const std::filesystem::path& root, const Settings& settings,
                         const GroupLookup& groupOf, const BuildProgress& progress = {});

// "Index for %s files built in %s seconds." with the seconds to four decimals.
std::string BuildSummary(const BuildResult& result);
// "%s file(s) could not be read.", or empty text when every file was read.
std::string UnreadableSummary(const BuildResult& result);
// "%s file(s) are damaged; what could be read was indexed.", or empty text.
std::string DamagedSummary(const BuildResult& result);

// A number of seconds in fixed notation with the given number of decimals.
std::string FormatSeconds(double seconds, int decimals);

}  // namespace folimo
