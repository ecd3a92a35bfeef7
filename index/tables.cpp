#include "index/tables.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "core/separator.h"
#include "index/tables_db.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// Marks the database as this program's index.
constexpr int kApplicationId = 0x466f6c69;

// The layout of version 1, as the first release made it. "Group" is an SQL keyword and is
// always quoted. The size, modification time (nanoseconds since the epoch) and identity (device
// and inode) of a document are how a sync tells that the file changed or moved since it was read.
constexpr const char* kSchemaV1 =
    "CREATE TABLE TDoks(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, File TEXT NOT NULL,"
    " Created TEXT, Modified TEXT, Size INTEGER, MTime INTEGER, Device INTEGER, Inode INTEGER);"
    "CREATE UNIQUE INDEX DocFile ON TDoks(File);"
    "CREATE TABLE TGroups(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"Group\" TEXT NOT NULL);"
    "CREATE INDEX GroupName ON TGroups(\"Group\");"
    "CREATE TABLE TTags(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, Tag TEXT NOT NULL, GroupID INTEGER);"
    "CREATE INDEX TagName ON TTags(Tag);"
    "CREATE INDEX TagGroup ON TTags(GroupID);"
    "CREATE TABLE TMatch(ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, File INTEGER NOT NULL, Tag INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX LinkTagFile ON TMatch(Tag, File);"
    "CREATE INDEX LinkFile ON TMatch(File);";

// What takes an index from each version to the next: kUpgrades[0] makes version 2 of version 1.
// A new index, too, is made as version 1 and taken through every step, so that a new and an
// upgraded one have the same schema word for word (ALTER TABLE writes the added column into the
// table's CREATE text) and one comparison of schemas holds for both.
constexpr const char* kUpgrades[] = {
    // 2: each document's title (Title, after Inode), so that lists show it without opening the
    // files. The stamps go, so that the next sync reads every document again and fills the
    // titles in; the rows, their IDs, tags and links stay.
    "ALTER TABLE TDoks ADD COLUMN Title TEXT;"
    "UPDATE TDoks SET Size = NULL, MTime = NULL, Device = NULL, Inode = NULL;",
    // 3: no change of layout. Encrypted PDFs, which earlier versions read no values from, are read
    // again by the next sync: the stamps go of every PDF that holds neither a title nor a tag,
    // as those did.
    "UPDATE TDoks SET Size = NULL, MTime = NULL, Device = NULL, Inode = NULL"
    " WHERE File LIKE '%.pdf' AND (Title IS NULL OR Title = '') AND ID NOT IN (SELECT File FROM TMatch);",
};
constexpr int kSchemaVersion = 1 + static_cast<int>(std::size(kUpgrades));

// How long a change waits for another process's change to end before it gives up.
constexpr int kBusyTimeoutMs = 15000;

// The first column of every row the query gives for one ID, in row order, as a list of texts.
TagList FirstColumn(Query& q, RowId id) {
    q.bind(1, id);
    std::vector<std::string> found;
    while (q.step()) found.push_back(q.text(0));
    TagList result = TagList(CurrentSeparator());
    result.addAll(std::move(found));
    return result;
}

// Nothing in a database file may run code of its own: it is input like any other file.
void Harden(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

// Takes the database from the version it has to this program's, in the caller's transaction.
void Upgrade(IndexTables::Db& db, int from) {
    for (int version = from; version < kSchemaVersion; ++version) db.exec(kUpgrades[version - 1]);
    db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

void CreateSchema(IndexTables::Db& db) {
    db.exec(kSchemaV1);
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    Upgrade(db, 1);
}

// The schema of each version as this program makes it, each made once in a database of its
// own: [0] is version 1's, back() this version's, which a sound index has.
const std::vector<std::string>& VersionSignatures() {
    static const std::vector<std::string> signatures = [] {
        IndexTables::Db fresh;
        sqlite3_open_v2(":memory:", &fresh.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        fresh.exec(kSchemaV1);
        std::vector<std::string> made{SchemaSignature(fresh.handle)};
        for (const char* step : kUpgrades) {
            fresh.exec(step);
            made.push_back(SchemaSignature(fresh.handle));
        }
        return made;
    }();
    return signatures;
}

const std::string& ExpectedSignature() { return VersionSignatures().back(); }

// An index of an earlier version is brought to this one in place when it holds exactly what
// this program made for that version; anything else is left as it is, for Unsound to refuse.
// Runs in the caller's transaction, so a database that refuses a change (read-only, busy) stays
// as it was.
void UpgradeEarlierVersion(IndexTables::Db& db) {
    const std::int64_t version = Scalar(db.handle, "PRAGMA user_version");
    if (version < 1 || version >= kSchemaVersion) return;
    if (Scalar(db.handle, "PRAGMA application_id") != kApplicationId) return;
    if (SchemaSignature(db.handle) != VersionSignatures()[static_cast<std::size_t>(version - 1)]) return;
    Upgrade(db, static_cast<int>(version));
}

// Whether the last error says the file is not a sound database, as opposed to its being busy
// or unreadable for now.
bool IsDamage(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

std::optional<FileState> StampOf(const Query& q, int firstColumn) {
    if (q.isNull(firstColumn)) return std::nullopt;
    FileState state;
    state.size = q.integer(firstColumn);
    const std::int64_t ns = q.integer(firstColumn + 1);
    state.modifiedSeconds = ns / 1000000000;
    state.modifiedNanoseconds = ns % 1000000000;
    state.device = static_cast<std::uint64_t>(q.integer(firstColumn + 2));
    state.inode = static_cast<std::uint64_t>(q.integer(firstColumn + 3));
    return state;
}

// Binds a stamp to four parameters from `first` on: size, modification time, device, inode.
void BindStamp(Query& q, int first, const std::optional<FileState>& stamp) {
    if (!stamp) return;  // unbound parameters are NULL
    q.bind(first, stamp->size);
    q.bind(first + 1, stamp->modifiedSeconds * 1000000000 + stamp->modifiedNanoseconds);
    q.bind(first + 2, static_cast<RowId>(stamp->device));
    q.bind(first + 3, static_cast<RowId>(stamp->inode));
}

// A row selected as ID, File, Created, Modified, Size, MTime, Device, Inode, Title.
DocRow DocOf(const Query& q) { return DocRow{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(8), StampOf(q, 4)}; }

std::vector<DocRow> DocsOf(Query& q) {
    std::vector<DocRow> rows;
    while (q.step()) rows.push_back(DocOf(q));
    return rows;
}

}  // namespace

IndexTables::IndexTables() : db_(std::make_unique<Db>()) {
    if (sqlite3_open_v2(":memory:", &db_->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        throw Error("The search index could not be set up (out of memory).");
    }
    Harden(db_->handle);
    CreateSchema(*db_);
}

IndexTables::IndexTables(const fs::path& databaseFile) : db_(std::make_unique<Db>()) {
    db_->file = databaseFile;
    // A link is not followed: the database is only ever a regular file of our own.
    const int rc = sqlite3_open_v2(
        databaseFile.c_str(), &db_->handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db_->handle ? sqlite3_errmsg(db_->handle) : "out of memory";
        throw Error(Problem{ProblemCode::CannotRead, databaseFile, reason});
    }
    Harden(db_->handle);
    sqlite3_busy_timeout(db_->handle, kBusyTimeoutMs);
    try {
        // Each commit is whole after a crash of the program; after a power cut the last few may be
        // gone, which the next sync reads again, since their files' stamps went with them.
        db_->exec("PRAGMA journal_mode = WAL");
        db_->exec("PRAGMA synchronous = NORMAL");
        db_->exec("PRAGMA cache_size = -8192");
        db_->exec("PRAGMA mmap_size = 268435456");
        // Two processes that open a new file at once must not both set it up.
        Batch batch(*this);
        if (Scalar(db_->handle, "SELECT count(*) FROM sqlite_schema") == 0) {
            CreateSchema(*db_);
        } else {
            UpgradeEarlierVersion(*db_);
        }
        batch.commit();
    } catch (const Error& e) {
        throw Error(Problem{IsDamage(db_->handle) ? ProblemCode::IndexDamaged : ProblemCode::CannotRead, databaseFile,
                            sqlite3_errmsg(db_->handle)});
    }
}

IndexTables::~IndexTables() = default;
IndexTables::IndexTables(IndexTables&&) noexcept = default;
IndexTables& IndexTables::operator=(IndexTables&&) noexcept = default;

const fs::path& IndexTables::file() const { return db_->file; }

std::optional<std::string> IndexTables::Unsound(Check check) const {
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::string> why;
    // The schema check alone runs the statement that reads the schema, which fails on a file that
    // is no database.
    const char* sql = check == Check::Whole ? "PRAGMA quick_check" : "SELECT 'ok' FROM sqlite_schema LIMIT 1";
    int rc = sqlite3_prepare_v2(db_->handle, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!p || std::string_view(p) != "ok") why = p ? p : "damaged";
    } else if (rc == SQLITE_DONE) {
        // an empty schema: the comparison below tells
    } else if (IsDamage(db_->handle)) {
        why = sqlite3_errmsg(db_->handle);
    } else {
        const std::string reason = sqlite3_errmsg(db_->handle);
        sqlite3_finalize(stmt);
        throw Error(Problem{ProblemCode::CannotRead, db_->file, reason});  // busy or unreadable for now
    }
    sqlite3_finalize(stmt);
    if (why) return why;
    if (Scalar(db_->handle, "PRAGMA application_id") != kApplicationId ||
        Scalar(db_->handle, "PRAGMA user_version") != kSchemaVersion ||
        SchemaSignature(db_->handle) != ExpectedSignature()) {
        return std::string("not a search index of this version");
    }
    return std::nullopt;
}

std::int64_t IndexTables::ChangeCount() const {
    Query q = db_->query("PRAGMA data_version");
    return q.step() ? q.integer(0) : 0;
}

std::string IndexTables::DocPath(RowId id) const {
    Query q = db_->query("SELECT File FROM TDoks WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

RowId IndexTables::DocId(std::string_view path) const {
    Query q = db_->query("SELECT ID FROM TDoks WHERE File = ?1");
    q.bind(1, path);
    return q.step() ? q.integer(0) : -1;
}

RowId IndexTables::TagId(std::string_view tag) const {
    Query q = db_->query("SELECT ID FROM TTags WHERE Tag = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, tag);
    return q.step() ? q.integer(0) : -1;
}

std::string IndexTables::TagName(RowId id) const {
    Query q = db_->query("SELECT Tag FROM TTags WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

RowId IndexTables::CategoryId(std::string_view group) const {
    Query q = db_->query("SELECT ID FROM TGroups WHERE \"Group\" = ?1 ORDER BY ID LIMIT 1");
    q.bind(1, group);
    return q.step() ? q.integer(0) : -1;
}

std::string IndexTables::CategoryName(RowId id) const {
    Query q = db_->query("SELECT \"Group\" FROM TGroups WHERE ID = ?1");
    q.bind(1, id);
    return q.step() ? q.text(0) : std::string();
}

std::string IndexTables::CategoryOfTag(std::string_view tag) const {
    Query q = db_->query(
        "SELECT g.\"Group\" FROM TTags t JOIN TGroups g ON g.ID = t.GroupID WHERE t.Tag = ?1 ORDER BY t.ID LIMIT 1");
    q.bind(1, tag);
    return q.step() ? q.text(0) : std::string();
}

TagList IndexTables::DocsWithTag(std::string_view tag) const {
    const RowId id = TagId(tag);
    if (id < 0) return TagList(CurrentSeparator());
    Query q = db_->query("SELECT d.File FROM TMatch m JOIN TDoks d ON d.ID = m.File WHERE m.Tag = ?1 ORDER BY m.ID");
    return FirstColumn(q, id);
}

std::vector<std::string> IndexTables::DocsWithTagAnySpelling(std::string_view tag) const {
    // The index holds each spelling as a tag of its own; there are far fewer tags than links, so
    // the spellings are picked out here rather than by a comparison SQLite would need taught.
    const std::string_view wanted = TrimBlanks(tag);
    std::vector<RowId> spellings;
    {
        Query q = db_->query("SELECT ID, Tag FROM TTags");
        while (q.step()) {
            if (CompareTags(TrimBlanks(q.text(1)), wanted) == 0) spellings.push_back(q.integer(0));
        }
    }
    std::vector<std::string> paths;
    for (const RowId id : spellings) {
        Query q = db_->query("SELECT d.File FROM TMatch m JOIN TDoks d ON d.ID = m.File WHERE m.Tag = ?1");
        q.bind(1, id);
        while (q.step()) paths.push_back(q.text(0));
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

TagList IndexTables::TagsOfDoc(std::string_view path) const {
    const RowId doc = DocId(path);
    if (doc < 0) return TagList(CurrentSeparator());
    Query q = db_->query("SELECT t.Tag FROM TMatch m JOIN TTags t ON t.ID = m.Tag WHERE m.File = ?1 ORDER BY m.ID");
    return FirstColumn(q, doc);
}

TagList IndexTables::DocsInCategory(std::string_view group) const {
    const RowId id = CategoryId(group);
    if (id < 0) return TagList(CurrentSeparator());
    Query q = db_->query(
        "SELECT d.File FROM TTags t JOIN TMatch m ON m.Tag = t.ID JOIN TDoks d ON d.ID = m.File"
        " WHERE t.GroupID = ?1 ORDER BY t.ID, m.ID");
    return FirstColumn(q, id);
}

std::optional<DocRow> IndexTables::FindDoc(std::string_view path) const {
    Query q =
        db_->query("SELECT ID, File, Created, Modified, Size, MTime, Device, Inode, Title FROM TDoks WHERE File = ?1");
    q.bind(1, path);
    if (!q.step()) return std::nullopt;
    return DocOf(q);
}

std::string IndexTables::TitleOfDoc(std::string_view path) const {
    Query q = db_->query("SELECT Title FROM TDoks WHERE File = ?1");
    q.bind(1, path);
    return q.step() ? q.text(0) : std::string();
}

RowId IndexTables::AddDoc(std::string_view path, std::string_view created, std::string_view modified,
                          std::string_view title, const std::optional<FileState>& stamp) {
    Query q = db_->query(
        "INSERT INTO TDoks(File, Created, Modified, Title, Size, MTime, Device, Inode)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    q.bind(1, path).bindOrNull(2, created).bindOrNull(3, modified).bindOrNull(4, title);
    BindStamp(q, 5, stamp);
    q.run();
    return sqlite3_last_insert_rowid(db_->handle);
}

void IndexTables::UpdateDoc(RowId id, std::string_view created, std::string_view modified, std::string_view title,
                            const std::optional<FileState>& stamp) {
    Query q = db_->query(
        "UPDATE TDoks SET Created = ?2, Modified = ?3, Title = ?4, Size = ?5, MTime = ?6, Device = ?7, Inode = ?8"
        " WHERE ID = ?1");
    q.bind(1, id).bindOrNull(2, created).bindOrNull(3, modified).bindOrNull(4, title);
    BindStamp(q, 5, stamp);
    q.run();
}

bool IndexTables::RenameDoc(std::string_view oldPath, std::string_view newPath) {
    const RowId id = DocId(oldPath);
    if (id < 0 || DocId(newPath) >= 0) return false;
    Query q = db_->query("UPDATE TDoks SET File = ?2 WHERE ID = ?1");
    q.bind(1, id).bind(2, newPath).run();
    return true;
}

void IndexTables::RemoveDoc(RowId id) {
    Batch batch(*this);
    std::vector<RowId> tags;
    {
        Query q = db_->query("SELECT Tag FROM TMatch WHERE File = ?1");
        q.bind(1, id);
        while (q.step()) tags.push_back(q.integer(0));
    }
    db_->query("DELETE FROM TMatch WHERE File = ?1").bind(1, id).run();
    db_->query("DELETE FROM TDoks WHERE ID = ?1").bind(1, id).run();
    for (const RowId tag : tags) {
        if (TagHasLinks(tag)) continue;
        RowId group = -1;
        {
            Query q = db_->query("SELECT GroupID FROM TTags WHERE ID = ?1");
            q.bind(1, tag);
            if (q.step() && !q.isNull(0)) group = q.integer(0);
        }
        DeleteTag(tag);
        if (group >= 0 && !GroupInUse(group)) DeleteGroup(group);
    }
    batch.commit();
}

RowId IndexTables::EnterTag(std::string_view tag, RowId groupId) {
    const RowId id = TagId(tag);
    if (id >= 0) {
        if (groupId >= 0) db_->query("UPDATE TTags SET GroupID = ?2 WHERE ID = ?1").bind(1, id).bind(2, groupId).run();
        return id;
    }
    Query q = db_->query("INSERT INTO TTags(Tag, GroupID) VALUES(?1, ?2)");
    q.bind(1, tag);
    if (groupId >= 0) q.bind(2, groupId);
    q.run();
    return sqlite3_last_insert_rowid(db_->handle);
}

RowId IndexTables::EnterGroup(std::string_view group) {
    const RowId id = CategoryId(group);
    if (id >= 0) return id;
    db_->query("INSERT INTO TGroups(\"Group\") VALUES(?1)").bind(1, group).run();
    return sqlite3_last_insert_rowid(db_->handle);
}

void IndexTables::Link(RowId tagId, RowId docId) {
    db_->query("INSERT OR IGNORE INTO TMatch(File, Tag) VALUES(?2, ?1)").bind(1, tagId).bind(2, docId).run();
}

bool IndexTables::Unlink(RowId tagId, RowId docId) {
    db_->query("DELETE FROM TMatch WHERE Tag = ?1 AND File = ?2").bind(1, tagId).bind(2, docId).run();
    return sqlite3_changes(db_->handle) > 0;
}

bool IndexTables::TagHasLinks(RowId tagId) const {
    Query q = db_->query("SELECT 1 FROM TMatch WHERE Tag = ?1 LIMIT 1");
    q.bind(1, tagId);
    return q.step();
}

void IndexTables::DeleteTag(RowId tagId) { db_->query("DELETE FROM TTags WHERE ID = ?1").bind(1, tagId).run(); }

bool IndexTables::GroupInUse(RowId groupId) const {
    Query q = db_->query("SELECT 1 FROM TTags WHERE GroupID = ?1 LIMIT 1");
    q.bind(1, groupId);
    return q.step();
}

void IndexTables::DeleteGroup(RowId groupId) { db_->query("DELETE FROM TGroups WHERE ID = ?1").bind(1, groupId).run(); }

std::vector<DocRow> IndexTables::AllDocs() const {
    Query q =
        db_->query("SELECT ID, File, Created, Modified, Size, MTime, Device, Inode, Title FROM TDoks ORDER BY ID");
    return DocsOf(q);
}

std::vector<DocRow> IndexTables::AllDocStamps() const {
    Query q = db_->query("SELECT ID, File, NULL, NULL, Size, MTime, Device, Inode, NULL FROM TDoks ORDER BY ID");
    return DocsOf(q);
}

std::vector<std::string> IndexTables::AllDocPaths() const {
    std::vector<std::string> paths;
    Query q = db_->query("SELECT File FROM TDoks ORDER BY ID");
    while (q.step()) paths.push_back(q.text(0));
    return paths;
}

std::vector<std::string> IndexTables::AllTagNames() const {
    std::vector<std::string> tags;
    Query q = db_->query("SELECT Tag FROM TTags ORDER BY ID");
    while (q.step()) tags.push_back(q.text(0));
    return tags;
}

std::vector<std::string> IndexTables::AllGroupNames() const {
    std::vector<std::string> groups;
    Query q = db_->query("SELECT \"Group\" FROM TGroups ORDER BY ID");
    while (q.step()) groups.push_back(q.text(0));
    return groups;
}

std::size_t IndexTables::RowCount(std::string_view table) const {
    for (const char* name : kIndexTableNames) {
        if (table == name) {
            const std::string sql = std::string("SELECT count(*) FROM ") + name;
            return static_cast<std::size_t>(Scalar(db_->handle, sql.c_str()));
        }
    }
    return 0;
}

IndexTables::Batch::Batch(IndexTables& tables)
    : tables_(tables),
      uncaught_(std::uncaught_exceptions()),
      outermost_(tables.db_->batchDepth == 0),
      open_(outermost_) {
    // IMMEDIATE takes the write lock at once (waiting for it as long as the busy timeout), so a
    // batch never fails half-way because another process began changing meanwhile.
    if (outermost_) tables_.db_->exec("BEGIN IMMEDIATE");
    ++tables_.db_->batchDepth;
}

IndexTables::Batch::~Batch() {
    --tables_.db_->batchDepth;
    if (!open_) return;
    sqlite3* db = tables_.db_->handle;
    if (std::uncaught_exceptions() > uncaught_ || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void IndexTables::Batch::commit() {
    if (!open_) return;
    open_ = false;
    if (sqlite3_exec(tables_.db_->handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(tables_.db_->handle);
        sqlite3_exec(tables_.db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw Error("Search index error: " + reason);
    }
}

void IndexTables::Batch::commitSoFar() {
    if (!open_) return;
    commit();
    tables_.db_->exec("BEGIN IMMEDIATE");
    open_ = true;
}

}  // namespace folimo
