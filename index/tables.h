#pragma once
// The search index: four tables, documents (TDoks), tags (TTags), categories (TGroups) and the
// links between tags and documents (TMatch), in one SQLite database file in the configuration
// folder (index/index_file.h opens it). The window and folimo-cli open the same file: SQLite's
// locking lets one change at a time through, readers never wait, and every change is committed
// when the call that makes it returns (or, inside a Batch, when the batch ends), so a kill at
// any moment leaves the index as of the last commit.
//
// Every row has an ID that is never reused. All comparisons of texts are exact and
// case-sensitive; results that list paths or tags are tag lists (sorted ignoring case, an entry
// equal to an earlier one ignoring case dropped). Lookups never fail: nothing found gives -1,
// empty text or an empty list. A change the database refuses (the disk full, the file locked by
// another program for longer than the busy timeout) raises Error.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_state.h"
#include "core/taglist.h"

namespace folimo {

using RowId = std::int64_t;

// The table names.
inline constexpr std::array<const char*, 4> kIndexTableNames{"TDoks", "TGroups", "TTags", "TMatch"};

struct DocRow {
    RowId ID = -1;
    std::string File;
    std::string created;  // YYYY-MM-DD (or a shorter text of digits and '-'), or empty
    std::string modified;
    std::string title;  // as the document's reader gave it (Info::Title), or empty
    // The file as it stood when it was last read into the index; nothing for a row imported from
    // an earlier installation or kept from an index of an earlier version, which the next sync
    // reads again.
    std::optional<FileState> stamp;
};

class IndexTables {
public:
    // An empty index held in memory, gone with the object.
    IndexTables();
    // The index in the database file, which is set up when it holds no table yet. An index an
    // earlier release made (exactly its tables, nothing else) is brought to this version in
    // place, in one transaction that either commits or leaves the file as it was: its rows, IDs,
    // tags and links stay, and its documents lose their stamps, so the next sync reads them all
    // again and fills in what the earlier version did not keep. Raises Error when the file cannot
    // be opened or is not an index; OpenIndex (index/index_file.h) makes the checks first and sets
    // a damaged file aside.
    explicit IndexTables(const std::filesystem::path& databaseFile);
    ~IndexTables();
    IndexTables(IndexTables&&) noexcept;
    IndexTables& operator=(IndexTables&&) noexcept;
    IndexTables(const IndexTables&) = delete;
    IndexTables& operator=(const IndexTables&) = delete;

    // The database file; empty for an index held in memory.
    const std::filesystem::path& file() const;
    // How thoroughly Unsound looks.
    enum class Check {
        Schema,  // the header and the schema: a few pages, however big the index
        Whole,   // and SQLite's quick check of every page, which reads the whole file
    };
    // Whether the database holds a sound index: exactly the tables and indexes this program
    // makes (no other tables, no triggers, no views), and with Check::Whole sound pages. On
    // failure, why. Raises Error when the file cannot be read for now (busy, unreadable).
    std::optional<std::string> Unsound(Check check = Check::Whole) const;
    // A number that changes whenever another connection committed a change.
    std::int64_t ChangeCount() const;

    // --- Lookups by ID and by text ---
    std::string DocPath(RowId id) const;
    RowId DocId(std::string_view path) const;
    RowId TagId(std::string_view tag) const;
    std::string TagName(RowId id) const;
    RowId CategoryId(std::string_view group) const;
    std::string CategoryName(RowId id) const;

    // The category recorded for the tag, or empty text.
    std::string CategoryOfTag(std::string_view tag) const;
    // The paths of the documents that carry the tag.
    TagList DocsWithTag(std::string_view tag) const;
    // The paths of the documents that carry the tag in any spelling: unlike the other lookups,
    // tags are compared here as tag lists compare them (CompareTags, outer blanks ignored), so
    // 'Tax', 'tax ' and 'TAX' are one tag. Sorted by their bytes, each once.
    std::vector<std::string> DocsWithTagAnySpelling(std::string_view tag) const;
    // The tags of the document at that path.
    TagList TagsOfDoc(std::string_view path) const;
    // The paths of the documents that carry any tag of the category.
    TagList DocsInCategory(std::string_view group) const;

    // --- Row operations for the sync and the maintenance ---
    std::optional<DocRow> FindDoc(std::string_view path) const;
    // The title recorded for the document at that path, or empty text.
    std::string TitleOfDoc(std::string_view path) const;
    // An empty date or title is recorded as none.
    RowId AddDoc(std::string_view path, std::string_view created, std::string_view modified,
                 std::string_view title = {}, const std::optional<FileState>& stamp = std::nullopt);
    // Gives the document row new dates, title and stamp.
    void UpdateDoc(RowId id, std::string_view created, std::string_view modified, std::string_view title,
                   const std::optional<FileState>& stamp);
    // Gives the document row a new path; returns false when no row has the old path or a row has
    // the new one.
    bool RenameDoc(std::string_view oldPath, std::string_view newPath);
    // Removes the document row and its links; tags no document carries any more leave the index,
    // and so do categories no tag points to any more.
    void RemoveDoc(RowId id);
    // The tag's row ID, appending a row when there is none. A category ID of 0 or more is
    // recorded for the tag; -1 leaves what the row holds.
    RowId EnterTag(std::string_view tag, RowId groupId);
    RowId EnterGroup(std::string_view group);
    // Links the tag to the document unless they are linked already.
    void Link(RowId tagId, RowId docId);
    // Removes the link; returns whether there was one.
    bool Unlink(RowId tagId, RowId docId);
    bool TagHasLinks(RowId tagId) const;
    void DeleteTag(RowId tagId);
    bool GroupInUse(RowId groupId) const;
    void DeleteGroup(RowId groupId);

    // --- Whole tables, in ID order ---
    std::vector<DocRow> AllDocs() const;
    // As AllDocs, without the dates: what a sync compares the files with.
    std::vector<DocRow> AllDocStamps() const;
    std::vector<std::string> AllDocPaths() const;
    std::vector<std::string> AllTagNames() const;
    std::vector<std::string> AllGroupNames() const;
    std::size_t RowCount(std::string_view table) const;

    // Makes the changes in its lifetime one transaction: committed by commit() or when the batch
    // ends normally, rolled back when it ends by an exception (the index then stays as of the
    // last commit). Batches nest: the outermost one decides. Other processes' changes wait
    // meanwhile (up to the busy timeout).
    class Batch {
    public:
        explicit Batch(IndexTables& tables);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Commits now, raising Error when the database refuses (the disk full); the end of the
        // batch then has nothing left to do. Inside an enclosing batch it does nothing.
        void commit();
        // Commits what was changed so far and begins anew, letting other processes' changes in.
        void commitSoFar();

    private:
        IndexTables& tables_;
        int uncaught_;
        bool outermost_;
        bool open_;
    };

    // Enters the table files of an earlier installation ("TDoks.dat", ...; one deflated SQLite
    // database each) into this empty index, keeping every ID, in one transaction. A table whose
    // file is missing, damaged or not such a table stays empty; numbering then goes on above the
    // IDs the other tables refer to. Returns the names of the tables that stayed empty for a
    // reason other than a missing file.
    std::vector<std::string> ImportTableFiles(const std::filesystem::path& folder);

    struct Db;  // index/tables_db.h

private:
    std::unique_ptr<Db> db_;
};

}  // namespace folimo
