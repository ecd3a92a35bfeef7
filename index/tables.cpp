#include "index/tables.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "index/compress.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// Schema of each table, each in its own attached database named after the table, so that each
// is serialised into its own file. "Group" is an SQL keyword and is always quoted.
struct TableSchema {
    const char* name;
    const char* create;
};
constexpr TableSchema kSchemas[] = {
    {"TDoks",
     "CREATE TABLE \"TDoks\".\"TDoks\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " File TEXT NOT NULL, Erstelldatum TEXT, Moddatum TEXT);"
     "CREATE INDEX \"TDoks\".\"Index2\" ON \"TDoks\"(File);"},
    {"TGroups",
     "CREATE TABLE \"TGroups\".\"TGroups\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " \"Group\" TEXT NOT NULL);"
     "CREATE INDEX \"TGroups\".\"Index2\" ON \"TGroups\"(\"Group\");"},
    {"TTags",
     "CREATE TABLE \"TTags\".\"TTags\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " Tag TEXT NOT NULL, GroupID INTEGER);"
     "CREATE INDEX \"TTags\".\"Index2\" ON \"TTags\"(Tag);"
     "CREATE INDEX \"TTags\".\"IndexGroup\" ON \"TTags\"(GroupID);"},
    {"TMatch",
     "CREATE TABLE \"TMatch\".\"TMatch\"(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
     " File INTEGER NOT NULL, Tag INTEGER NOT NULL);"
     "CREATE INDEX \"TMatch\".\"IndexTagFile\" ON \"TMatch\"(Tag, File);"
     "CREATE INDEX \"TMatch\".\"IndexFile\" ON \"TMatch\"(File);"},
};

const TableSchema& SchemaOf(std::string_view name) {
    for (const TableSchema& s : kSchemas) {
        if (name == s.name) return s;
    }
    return kSchemas[3];  // any other name is a link table
}

// A cached statement in use: bound on the way in, reset on the way out.
class Query {
public:
    Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, std::string_view text) {
        // An empty view may carry no pointer, which SQLite would take as NULL.
        Check(sqlite3_bind_text64(stmt_, i, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
        return *this;
    }
    Query& bindOrNull(int i, std::string_view text) {
        if (text.empty())
            Check(sqlite3_bind_null(stmt_, i));
        else
            bind(i, text);
        return *this;
    }
    Query& bind(int i, RowId value) {
        Check(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Check(rc);
        return false;
    }
    void run() {
        while (step()) {}
    }
    RowId integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    void Check(int rc) const {
        if (rc != SQLITE_OK) throw Error(std::string("Search index error: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// The first column of every row the query gives for one ID, in row order, as a list of texts.
TagList FirstColumn(Query& q, RowId id) {
    q.bind(1, id);
    std::vector<std::string> found;
    while (q.step()) found.push_back(q.text(0));
    TagList result = TagList(CurrentSeparator());
    result.addAll(std::move(found));
    return result;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

struct IndexTables::Db {
    sqlite3* handle = nullptr;
    mutable std::unordered_map<const char*, sqlite3_stmt*> cache;
    std::map<std::string, std::string, std::less<>> signatures;  // schema of a fresh table

    ~Db() {
        forget();
        sqlite3_close(handle);
    }

    void exec(const std::string& sql) const {
        char* message = nullptr;
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errmsg(handle);
            sqlite3_free(message);
            throw Error("Search index error: " + text);
        }
    }

    // The statement for an SQL text that lives for the whole program (a literal).
    Query query(const char* sql) const {
        sqlite3_stmt*& stmt = cache[sql];
        if (!stmt && sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            throw Error(std::string("Search index error: ") + sqlite3_errmsg(handle));
        }
        return Query(handle, stmt);
    }

    // Statements must be let go before a table's database is replaced.
    void forget() const {
        for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
        cache.clear();
    }

    // The tables' databases attached so far. Kept here rather than asked of SQLite: asking reads
    // the schema of every attached database and fails while a damaged file is loaded in one.
    std::set<std::string, std::less<>> attachedNames;

    // The objects a table's database holds, as one text: what a fresh table has is the only
    // thing a loaded file may hold (no other tables, no triggers, no views).
    std::string signature(std::string_view name) const {
        std::string sig;
        sqlite3_stmt* stmt = nullptr;
        const std::string sql =
            "SELECT type, name, tbl_name, sql FROM " + Quoted(name) + ".sqlite_schema ORDER BY type, name";
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                sig += p ? p : "";
                sig += '\x1f';
            }
            sig += '\x1e';
        }
        sqlite3_finalize(stmt);
        return sig;
    }

    bool healthy(std::string_view name) const {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "PRAGMA " + Quoted(name) + ".quick_check";
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
        bool ok = sqlite3_step(stmt) == SQLITE_ROW;
        if (ok) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            ok = p && std::string_view(p) == "ok" && sqlite3_step(stmt) == SQLITE_DONE;
        }
        sqlite3_finalize(stmt);
        return ok;
    }

    void create(std::string_view name) {
        const TableSchema& schema = SchemaOf(name);
        forget();
        if (attachedNames.contains(schema.name)) {
            exec("DETACH " + Quoted(schema.name));
            attachedNames.erase(attachedNames.find(schema.name));
        }
        exec("ATTACH ':memory:' AS " + Quoted(schema.name));
        attachedNames.emplace(schema.name);
        exec(schema.create);
    }

    // Replaces the table's database with a serialised one; false when the bytes are not a
    // healthy table of that name.
    bool deserialize(const char* name, const std::string& bytes) {
        forget();
        auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
        if (!buffer) return false;
        std::copy(bytes.begin(), bytes.end(), buffer);
        const int rc = sqlite3_deserialize(handle, name, buffer, static_cast<sqlite3_int64>(bytes.size()),
                                           static_cast<sqlite3_int64>(bytes.size()),
                                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
        if (rc != SQLITE_OK) return false;  // SQLite has freed the buffer
        // A loaded table may grow without bound, like a fresh one.
        sqlite3_int64 limit = sqlite3_int64(1) << 44;
        sqlite3_file_control(handle, name, SQLITE_FCNTL_SIZE_LIMIT, &limit);
        return healthy(name) && signature(name) == signatures.at(name);
    }

    // A table that started empty while others loaded must not hand out IDs that the loaded
    // tables still refer to: those rows would then point at the wrong document, tag or category.
    void continueNumberingAbove(const char* table, const std::string& maxReferenced) {
        RowId top = 0;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, maxReferenced.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            top = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
        if (top <= 0) return;
        exec("INSERT INTO " + Quoted(table) + ".sqlite_sequence(name, seq) VALUES('" + table + "', " +
             std::to_string(top) + ")");
    }
};

IndexTables::IndexTables() : db_(std::make_unique<Db>()) {
    if (sqlite3_open_v2(":memory:", &db_->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        throw Error("The search index could not be set up (out of memory).");
    }
    // Loaded files are outside input: no schema of theirs may run anything.
    sqlite3_db_config(db_->handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_->handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_->handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_->handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    db_->exec("PRAGMA temp_store = MEMORY");
    for (const char* name : kIndexTableNames) {
        db_->create(name);
        db_->signatures[name] = db_->signature(name);
    }
}

IndexTables::~IndexTables() = default;

void IndexTables::CreateTable(std::string_view table) { db_->create(table); }

void IndexTables::Clear() {
    for (const char* name : kIndexTableNames) CreateTable(name);
}

std::vector<std::string> IndexTables::Load(const fs::path& folder) {
    std::vector<std::string> failed;
    std::map<std::string, bool, std::less<>> loaded;
    for (const char* name : kIndexTableNames) {
        const fs::path file = folder / (std::string(name) + ".dat");
        bool ok = false;
        std::error_code ec;
        const bool present = fs::exists(file, ec);
        if (present) {
            std::ifstream in(file, std::ios::binary);
            const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.good() || in.eof()) {
                try {
                    std::string bytes;
                    DecompressData(packed, packed.size(), bytes);
                    ok = !bytes.empty() && db_->deserialize(name, bytes);
                } catch (const Error&) {
                    ok = false;  // damaged: the table starts empty, as a missing one does
                }
            }
            if (!ok) failed.push_back(name);
        }
        if (!ok) db_->create(name);
        loaded[name] = ok;
    }
    if (!loaded["TDoks"]) db_->continueNumberingAbove("TDoks", "SELECT max(File) FROM \"TMatch\".\"TMatch\"");
    if (!loaded["TTags"]) db_->continueNumberingAbove("TTags", "SELECT max(Tag) FROM \"TMatch\".\"TMatch\"");
    if (!loaded["TGroups"]) db_->continueNumberingAbove("TGroups", "SELECT max(GroupID) FROM \"TTags\".\"TTags\"");
    return failed;
}

void IndexTables::Save(const fs::path& folder) const {
    // The tables refer to each other by ID: all four files are replaced, or none.
    std::vector<StagedFile> staged;
    for (const char* name : kIndexTableNames) {
        db_->forget();
        sqlite3_int64 size = 0;
        unsigned char* bytes = sqlite3_serialize(db_->handle, name, &size, 0);
        if (!bytes) throw Error(std::string("The search index table ") + name + " could not be saved (out of memory).");
        std::string packed;
        try {
            CompressData(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)),
                         packed);
        } catch (...) {
            sqlite3_free(bytes);
            throw;
        }
        sqlite3_free(bytes);
        staged.emplace_back(folder / (std::string(name) + ".dat"), packed);
    }
    for (StagedFile& file : staged) file.commit();
}

std::string IndexTables::DocPath(RowId id) const {
    Query q = db_->query("SELECT File FROM \"TDoks\".\"TDoks\" WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

RowId IndexTables::DocId(std::string_view path) const {
    Query q = db_->query("SELECT ID FROM \"TDoks\".\"TDoks\" WHERE File = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, path);
    return q.step() ? q.integer(0) : -1;
}

RowId IndexTables::TagId(std::string_view tag) const {
    Query q = db_->query("SELECT ID FROM \"TTags\".\"TTags\" WHERE Tag = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, tag);
    return q.step() ? q.integer(0) : -1;
}

std::string IndexTables::TagName(RowId id) const {
    Query q = db_->query("SELECT Tag FROM \"TTags\".\"TTags\" WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

RowId IndexTables::CategoryId(std::string_view group) const {
    Query q = db_->query("SELECT ID FROM \"TGroups\".\"TGroups\" WHERE \"Group\" = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, group);
    return q.step() ? q.integer(0) : -1;
}

std::string IndexTables::CategoryName(RowId id) const {
    Query q = db_->query("SELECT \"Group\" FROM \"TGroups\".\"TGroups\" WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

std::string IndexTables::CategoryOfTag(std::string_view tag) const {
    RowId group = -1;
    {
        Query q = db_->query("SELECT GroupID FROM \"TTags\".\"TTags\" WHERE Tag = ?1 ORDER BY ID LIMIT 1");
        q.bind(1, tag);
        if (!q.step() || q.isNull(0)) return {};
        group = q.integer(0);
    }
    return CategoryName(group);
}

TagList IndexTables::DocsWithTag(std::string_view tag) const {
    const RowId id = TagId(tag);
    if (id < 0) return TagList(CurrentSeparator());
    Query q = db_->query(
        "SELECT d.File FROM \"TMatch\".\"TMatch\" m JOIN \"TDoks\".\"TDoks\" d ON d.ID = m.File"
        " WHERE m.Tag = ?1 ORDER BY m.ID");
    return FirstColumn(q, id);
}

TagList IndexTables::TagsOfDoc(std::string_view path) const {
    const RowId doc = DocId(path);
    if (doc < 0) return TagList(CurrentSeparator());
    Query q = db_->query(
        "SELECT t.Tag FROM \"TMatch\".\"TMatch\" m JOIN \"TTags\".\"TTags\" t ON t.ID = m.Tag"
        " WHERE m.File = ?1 ORDER BY m.ID");
    return FirstColumn(q, doc);
}

TagList IndexTables::DocsInCategory(std::string_view group) const {
    const RowId id = CategoryId(group);
    if (id < 0) return TagList(CurrentSeparator());
    Query q = db_->query(
        "SELECT d.File FROM \"TTags\".\"TTags\" t"
        " JOIN \"TMatch\".\"TMatch\" m ON m.Tag = t.ID"
        " JOIN \"TDoks\".\"TDoks\" d ON d.ID = m.File"
        " WHERE t.GroupID = ?1 ORDER BY t.ID, m.ID");
    return FirstColumn(q, id);
}

std::optional<DocRow> IndexTables::FindDoc(std::string_view path) const {
    Query q = db_->query(
        "SELECT ID, File, Erstelldatum, Moddatum FROM \"TDoks\".\"TDoks\" WHERE File = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, path);
    if (!q.step()) return std::nullopt;
    return DocRow{q.integer(0), q.text(1), q.text(2), q.text(3)};
}

RowId IndexTables::AddDoc(std::string_view path, std::string_view created, std::string_view modified) {
    Query q = db_->query("INSERT INTO \"TDoks\".\"TDoks\"(File, Erstelldatum, Moddatum) VALUES(?1, ?2, ?3)");
    q.bind(1, path).bindOrNull(2, created).bindOrNull(3, modified).run();
    return sqlite3_last_insert_rowid(db_->handle);
}

bool IndexTables::RenameDoc(std::string_view oldPath, std::string_view newPath) {
    const RowId id = DocId(oldPath);
    if (id < 0) return false;
    Query q = db_->query("UPDATE \"TDoks\".\"TDoks\" SET File = ?2 WHERE ID = ?1");
    q.bind(1, id).bind(2, newPath).run();
    return true;
}

RowId IndexTables::EnterTag(std::string_view tag, RowId groupId) {
    const RowId id = TagId(tag);
    if (id >= 0) {
        if (groupId >= 0) {
            Query q = db_->query("UPDATE \"TTags\".\"TTags\" SET GroupID = ?2 WHERE ID = ?1");
            q.bind(1, id).bind(2, groupId).run();
        }
        return id;
    }
    Query q = db_->query("INSERT INTO \"TTags\".\"TTags\"(Tag, GroupID) VALUES(?1, ?2)");
    q.bind(1, tag);
    if (groupId >= 0) q.bind(2, groupId);
    q.run();
    return sqlite3_last_insert_rowid(db_->handle);
}

RowId IndexTables::EnterGroup(std::string_view group) {
    const RowId id = CategoryId(group);
    if (id >= 0) return id;
    Query q = db_->query("INSERT INTO \"TGroups\".\"TGroups\"(\"Group\") VALUES(?1)");
    q.bind(1, group).run();
    return sqlite3_last_insert_rowid(db_->handle);
}

void IndexTables::Link(RowId tagId, RowId docId) {
    {
        Query q = db_->query("SELECT 1 FROM \"TMatch\".\"TMatch\" WHERE Tag = ?1 AND File = ?2 LIMIT 1");
        q.bind(1, tagId).bind(2, docId);
        if (q.step()) return;
    }
    Query q = db_->query("INSERT INTO \"TMatch\".\"TMatch\"(File, Tag) VALUES(?2, ?1)");
    q.bind(1, tagId).bind(2, docId).run();
}

bool IndexTables::Unlink(RowId tagId, RowId docId) {
    Query q = db_->query(
        "DELETE FROM \"TMatch\".\"TMatch\" WHERE ID = "
        "(SELECT ID FROM \"TMatch\".\"TMatch\" WHERE Tag = ?1 AND File = ?2 ORDER BY ID LIMIT 1)");
    q.bind(1, tagId).bind(2, docId).run();
    return sqlite3_changes(db_->handle) > 0;
}

bool IndexTables::TagHasLinks(RowId tagId) const {
    Query q = db_->query("SELECT 1 FROM \"TMatch\".\"TMatch\" WHERE Tag = ?1 LIMIT 1");
    q.bind(1, tagId);
    return q.step();
}

void IndexTables::DeleteTag(RowId tagId) {
    Query q = db_->query("DELETE FROM \"TTags\".\"TTags\" WHERE ID = ?1");
    q.bind(1, tagId).run();
}

bool IndexTables::GroupInUse(RowId groupId) const {
    Query q = db_->query("SELECT 1 FROM \"TTags\".\"TTags\" WHERE GroupID = ?1 LIMIT 1");
    q.bind(1, groupId);
    return q.step();
}

void IndexTables::DeleteGroup(RowId groupId) {
    Query q = db_->query("DELETE FROM \"TGroups\".\"TGroups\" WHERE ID = ?1");
    q.bind(1, groupId).run();
}

std::vector<DocRow> IndexTables::AllDocs() const {
    std::vector<DocRow> rows;
    Query q = db_->query("SELECT ID, File, Erstelldatum, Moddatum FROM \"TDoks\".\"TDoks\" ORDER BY ID");
    while (q.step()) rows.push_back(DocRow{q.integer(0), q.text(1), q.text(2), q.text(3)});
    return rows;
}

std::vector<std::string> IndexTables::AllDocPaths() const {
    std::vector<std::string> paths;
    Query q = db_->query("SELECT File FROM \"TDoks\".\"TDoks\" ORDER BY ID");
    while (q.step()) paths.push_back(q.text(0));
    return paths;
}

std::vector<std::string> IndexTables::AllTagNames() const {
    std::vector<std::string> tags;
    Query q = db_->query("SELECT Tag FROM \"TTags\".\"TTags\" ORDER BY ID");
    while (q.step()) tags.push_back(q.text(0));
    return tags;
}

std::vector<std::string> IndexTables::AllGroupNames() const {
    std::vector<std::string> groups;
    Query q = db_->query("SELECT \"Group\" FROM \"TGroups\".\"TGroups\" ORDER BY ID");
    while (q.step()) groups.push_back(q.text(0));
    return groups;
}

std::vector<std::string> IndexTables::DocPathsContaining(std::string_view text) const {
    std::vector<std::string> paths;
    // Compared as bytes: a path need not be valid UTF-8.
    Query q = db_->query(
        "SELECT File FROM \"TDoks\".\"TDoks\" WHERE instr(CAST(File AS BLOB), CAST(?1 AS BLOB)) > 0 ORDER BY ID");
    q.bind(1, text);
    while (q.step()) paths.push_back(q.text(0));
    return paths;
}

std::size_t IndexTables::RowCount(std::string_view table) const {
    const std::string name = SchemaOf(table).name;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*) FROM " + Quoted(name) + "." + Quoted(name);
    std::size_t count = 0;
    if (sqlite3_prepare_v2(db_->handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return count;
}

IndexTables::Batch::Batch(IndexTables& tables) : tables_(tables) { tables_.db_->exec("BEGIN"); }

IndexTables::Batch::~Batch() {
    // What was entered stays entered, also when the batch ends by an error.
    if (sqlite3_exec(tables_.db_->handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(tables_.db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

}  // namespace folimo
