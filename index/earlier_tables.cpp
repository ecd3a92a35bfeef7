// The import of an earlier installation's index: four files in the configuration folder, each
// one raw-deflated SQLite database holding one table ("TDoks.dat", "TGroups.dat", "TTags.dat",
// "TMatch.dat"). They are outside input: only regular files of a bounded size are read, they
// inflate to a bounded size, and a table is taken only when its database holds exactly what the
// earlier program made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "index/compress.h"
#include "index/tables.h"
#include "index/tables_db.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// The earlier program made each table in a database of its own, attached under the table's
// name.
struct EarlierTable {
    const char* name;
    const char* create;
    const char* columns;        // what is copied
    const char* into;           // the same columns in the index's table
    const char* maxReferenced;  // the highest ID of this table that the other tables refer to
};
constexpr EarlierTable kEarlierTables[] = {
    {"TDoks",
     "CREATE TABLE \"TDoks\".\"TDoks\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " File TEXT NOT NULL, Erstelldatum TEXT, Moddatum TEXT);"
     "CREATE INDEX \"TDoks\".\"Index2\" ON \"TDoks\"(File);",
     "ID, File, Erstelldatum, Moddatum", "ID, File, Created, Modified", "SELECT max(File) FROM TMatch"},
    {"TGroups",
     "CREATE TABLE \"TGroups\".\"TGroups\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " \"Group\" TEXT NOT NULL);"
     "CREATE INDEX \"TGroups\".\"Index2\" ON \"TGroups\"(\"Group\");",
     "ID, \"Group\"", "ID, \"Group\"", "SELECT max(GroupID) FROM TTags"},
    {"TTags",
     "CREATE TABLE \"TTags\".\"TTags\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " Tag TEXT NOT NULL, GroupID INTEGER);"
     "CREATE INDEX \"TTags\".\"Index2\" ON \"TTags\"(Tag);"
     "CREATE INDEX \"TTags\".\"IndexGroup\" ON \"TTags\"(GroupID);",
     "ID, Tag, GroupID", "ID, Tag, GroupID", "SELECT max(Tag) FROM TMatch"},
    {"TMatch",
     "CREATE TABLE \"TMatch\".\"TMatch\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " File INTEGER NOT NULL, Tag INTEGER NOT NULL);"
     "CREATE INDEX \"TMatch\".\"IndexTagFile\" ON \"TMatch\"(Tag, File);"
     "CREATE INDEX \"TMatch\".\"IndexFile\" ON \"TMatch\"(File);",
     "ID, File, Tag", "ID, File, Tag", "SELECT 0"},
};

// Bounds on what one table file may take: an index of a million documents stays well inside.
constexpr std::size_t kMaxPackedBytes = std::size_t(256) << 20;
constexpr std::size_t kMaxTableBytes = std::size_t(512) << 20;

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The bytes of a regular file, or nothing: a link, a folder, a device or a FIFO is not opened
// through (and cannot hang the read), a file beyond the bound is not read.
std::optional<std::string> ReadTableFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxPackedBytes) {
        std::string content(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t have = 0;
        while (have < content.size()) {
            const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        if (have == content.size()) bytes = std::move(content);
    }
    ::close(fd);
    return bytes;
}

bool PassesQuickCheck(sqlite3* db, std::string_view schema) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "PRAGMA " + Quoted(schema) + ".quick_check";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    bool ok = sqlite3_step(stmt) == SQLITE_ROW;
    if (ok) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        ok = p && std::string_view(p) == "ok" && sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    return ok;
}

// What a freshly made earlier table's database holds, as a signature.
const std::map<std::string, std::string>& EarlierSignatures() {
    static const std::map<std::string, std::string> signatures = [] {
        std::map<std::string, std::string> made;
        IndexTables::Db fresh;
        sqlite3_open_v2(":memory:", &fresh.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const EarlierTable& table : kEarlierTables) {
            fresh.exec("ATTACH ':memory:' AS " + Quoted(table.name));
            fresh.exec(table.create);
            made[table.name] = SchemaSignature(fresh.handle, table.name);
        }
        return made;
    }();
    return signatures;
}

// Puts the table file's database in place of the attached schema of the table's name; false
// when it is not exactly such a table.
bool AttachEarlier(IndexTables::Db& db, const EarlierTable& table, const std::string& packed) {
    std::string bytes;
    try {
        DecompressData(packed, packed.size(), bytes, kMaxTableBytes);
    } catch (const Error&) {
        return false;  // damaged, or inflating beyond the bound
    }
    if (bytes.empty()) return false;
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (!buffer) return false;
    std::copy(bytes.begin(), bytes.end(), buffer);
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    bytes = std::string();
    if (sqlite3_deserialize(db.handle, table.name, buffer, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        return false;  // SQLite has freed the buffer
    }
    return PassesQuickCheck(db.handle, table.name) &&
           SchemaSignature(db.handle, table.name) == EarlierSignatures().at(table.name);
}

}  // namespace

std::vector<std::string> IndexTables::ImportTableFiles(const fs::path& folder) {
    std::vector<std::string> failed;
    std::map<std::string, bool> loaded;
    for (const EarlierTable& table : kEarlierTables) {
        db_->exec("ATTACH ':memory:' AS " + Quoted(table.name));
        const fs::path file = folder / (std::string(table.name) + ".dat");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        const std::optional<std::string> packed = ReadTableFile(file);
        loaded[table.name] = packed && AttachEarlier(*db_, table, *packed);
        if (!loaded[table.name]) {
            failed.emplace_back(table.name);
            // What did not pass must not be touched again, not even by the transaction's lock.
            db_->exec("DETACH " + Quoted(table.name));
            db_->exec("ATTACH ':memory:' AS " + Quoted(table.name));
        }
    }
    try {
        Batch batch(*this);
        for (const EarlierTable& table : kEarlierTables) {
            if (!loaded[table.name]) continue;
            db_->exec(std::string("INSERT OR IGNORE INTO main.") + table.name + "(" + table.into + ") SELECT " +
                      table.columns + " FROM " + Quoted(table.name) + "." + Quoted(table.name) + " ORDER BY ID");
        }
        // IDs are never reused: numbering goes on above the earlier numbering and above every ID
        // the tables refer to (a table that stayed empty may still be referred to).
        for (const EarlierTable& table : kEarlierTables) {
            std::int64_t top = Scalar(db_->handle, std::string("SELECT max(ID) FROM main.") + table.name);
            top = std::max(top, Scalar(db_->handle, table.maxReferenced));
            if (loaded[table.name]) {
                top = std::max(top, Scalar(db_->handle, "SELECT max(seq) FROM " + Quoted(table.name) +
                                                            ".sqlite_sequence WHERE name = '" + table.name + "'"));
            }
            db_->exec(std::string("DELETE FROM main.sqlite_sequence WHERE name = '") + table.name + "'");
            db_->exec(std::string("INSERT INTO main.sqlite_sequence(name, seq) VALUES('") + table.name + "', " +
                      std::to_string(top) + ")");
        }
        // Links to a document or tag that is not there carry nothing.
        db_->exec(
            "DELETE FROM main.TMatch WHERE File NOT IN (SELECT ID FROM main.TDoks)"
            " OR Tag NOT IN (SELECT ID FROM main.TTags)");
        batch.commit();
    } catch (...) {
        for (const EarlierTable& table : kEarlierTables)
            sqlite3_exec(db_->handle, ("DETACH " + Quoted(table.name)).c_str(), nullptr, nullptr, nullptr);
        throw;
    }
    for (const EarlierTable& table : kEarlierTables) db_->exec("DETACH " + Quoted(table.name));
    return failed;
}

}  // namespace folimo
