#include "index/index_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/config_folder.h"
#include "core/error.h"
#include "index/tables.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// A bound far above the index of millions of documents: a larger file is not ours.
constexpr std::int64_t kMaxDatabaseBytes = std::int64_t(64) << 30;

// The files SQLite keeps beside the database while it is in use.
const char* const kCompanionSuffixes[] = {"-wal", "-shm"};

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
    fs::path named = file;
    named += std::string(suffix);
    return named;
}

bool Exists(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

// Why the file (or a companion of it) cannot be an index database, before SQLite is let near
// it; nothing when it may be one.
std::optional<std::string> NotAPlainFile(const fs::path& database) {
    struct stat st {};
    if (::lstat(database.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    if (st.st_size > kMaxDatabaseBytes) return std::string("larger than 64 GiB");
    for (const char* suffix : kCompanionSuffixes) {
        const fs::path companion = WithSuffix(database, suffix);
        if (::lstat(companion.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return companion.filename().string() + " is not a regular file";
        }
    }
    return std::nullopt;
}

// Renames the database and its companions out of the way; returns the database's new name.
fs::path SetAside(const fs::path& database) {
    fs::path kept = WithSuffix(database, ".damaged");
    for (int n = 2; Exists(kept); ++n) kept = WithSuffix(database, ".damaged-" + std::to_string(n));
    if (::rename(database.c_str(), kept.c_str()) != 0) {
        throw Error(Problem{ProblemCode::IndexDamaged, database,
                            std::string("it cannot be set aside: ") + std::strerror(errno)});
    }
    for (const char* suffix : kCompanionSuffixes) {
        const fs::path companion = WithSuffix(database, suffix);
        if (Exists(companion)) ::rename(companion.c_str(), WithSuffix(kept, suffix).c_str());
    }
    return kept;
}

// Makes a new database, with the earlier installation's tables when there are some, under a
// name of its own, and puts it in place unless another process was quicker.
void MakeDatabase(const fs::path& configFolder, OpenedIndex& opened) {
    const fs::path database = IndexFile(configFolder);
    const fs::path part = WithSuffix(database, ".part-" + std::to_string(::getpid()));
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink(WithSuffix(part, suffix).c_str());
    try {
        IndexTables made(part);
        if (Exists(configFolder / (std::string(kIndexTableNames.front()) + ".dat"))) {
            for (const std::string& table : made.ImportTableFiles(configFolder)) {
                opened.notices.push_back({ProblemCode::DamagedButRead, configFolder / (table + ".dat"),
                                          "the table was left out of the index"});
            }
            opened.imported = true;
        }
    }  // closed: SQLite folds its journal into the file and removes it
    catch (...) {
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink(WithSuffix(part, suffix).c_str());
        throw;
    }
    // link() never replaces: a database another process put in place meanwhile wins, and ours goes.
    const int linked = ::link(part.c_str(), database.c_str());
    const int linkError = errno;
    ::unlink(part.c_str());
    if (linked != 0 && linkError != EEXIST) {
        throw Error(Problem{ProblemCode::CannotWrite, database, std::strerror(linkError)});
    }
    opened.made = linked == 0;
}

}  // namespace

bool HasIndex(const fs::path& configFolder) {
    return Exists(IndexFile(configFolder)) || Exists(configFolder / (std::string(kIndexTableNames.front()) + ".dat"));
}

OpenedIndex OpenIndex(const fs::path& configFolder, IndexTables::Check check) {
    const fs::path database = IndexFile(configFolder);
    OpenedIndex opened;
    std::optional<std::string> damage = NotAPlainFile(database);
    if (!damage && Exists(database)) {
        try {
            IndexTables tables(database);
            damage = tables.Unsound(check);
            if (!damage) {
                opened.tables = std::move(tables);
                return opened;
            }
        } catch (const Error& e) {
            if (e.problem().code != ProblemCode::IndexDamaged) throw;
            damage = e.problem().detail;
        }
    }
    if (damage) opened.notices.push_back({ProblemCode::IndexSetAside, SetAside(database), *damage});
    if (!Exists(database)) MakeDatabase(configFolder, opened);
    opened.tables = IndexTables(database);
    return opened;
}

}  // namespace folimo
