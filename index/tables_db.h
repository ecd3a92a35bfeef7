#pragma once
// Inside the index: the SQLite connection and its cached statements. Only the index's own
// sources include this.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "index/tables.h"

namespace folimo {

// A damaged page met while the index is used is told as such (IndexDamaged, naming the file), so
// that a sync can set the file aside and build anew; any other failure as what SQLite says.
[[noreturn]] inline void RaiseIndexError(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        const char* file = sqlite3_db_filename(db, "main");
        throw Error(Problem{ProblemCode::IndexDamaged, file ? file : "", sqlite3_errmsg(db)});
    }
    throw Error(std::string("Search index error: ") + sqlite3_errmsg(db));
}

// Every object of the schema of one of the connection's databases ("main", or an attached one's
// name), as one text: two databases made by the same statements have the same.
inline std::string SchemaSignature(sqlite3* db, std::string_view schema = "main") {
    std::string sig;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql =
        "SELECT type, name, tbl_name, sql FROM \"" + std::string(schema) + "\".sqlite_schema ORDER BY type, name";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {};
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

// The first column of the first row of a statement made of trusted text; 0 when there is none.
inline std::int64_t Scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t value = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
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
        RaiseIndexError(db_);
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
        if (rc != SQLITE_OK) RaiseIndexError(db_);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

struct IndexTables::Db {
    sqlite3* handle = nullptr;
    std::filesystem::path file;
    int batchDepth = 0;
    mutable std::unordered_map<const char*, sqlite3_stmt*> cache;

    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() {
        for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
        sqlite3_close(handle);
    }

    void exec(const std::string& sql) const {
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) RaiseIndexError(handle);
    }

    // The statement for an SQL text that lives for the whole program (a literal).
    Query query(const char* sql) const {
        sqlite3_stmt*& stmt = cache[sql];
        if (!stmt && sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            RaiseIndexError(handle);
        }
        return Query(handle, stmt);
    }
};

}  // namespace folimo
