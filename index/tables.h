#pragma once
// The search index: four tables held in memory for the whole run, documents (TDoks), tags
// (TTags), categories (TGroups) and the links between tags and documents (TMatch). Between runs
// each table lives in its own file in the configuration folder ("TDoks.dat", ...), so a damaged
// file costs only its own table.
//
// Every row has an ID that is never reused, also across a save and a load. All comparisons of
// texts are exact and case-sensitive; results that list paths or tags are tag lists (sorted
// ignoring case, an entry equal to an earlier one ignoring case dropped). Lookups never fail:
// nothing found gives -1, empty text or an empty list.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/taglist.h"

struct sqlite3;

namespace folimo {

using RowId = std::int64_t;

// The table names, in the order in which tables are loaded, saved and created.
inline constexpr std::array<const char*, 4> kIndexTableNames{"TDoks", "TGroups", "TTags", "TMatch"};

struct DocRow {
    RowId ID = -1;
    std::string File;
    std::string created;  // YYYY-MM-DD (or a shorter text of digits and '-'), or empty
    std::string modified;
};

class IndexTables {
public:
    // Four empty tables.
    IndexTables();
    ~IndexTables();
    IndexTables(const IndexTables&) = delete;
    IndexTables& operator=(const IndexTables&) = delete;
    // Exchanges the contents: a build fills fresh tables that then take the place of these.
    void swap(IndexTables& other) noexcept { db_.swap(other.db_); }

    // Sets up the named table empty, its ID numbering starting afresh. An unknown name is
    // taken as "TMatch", as the files of earlier runs expect.
    void CreateTable(std::string_view table);
    // Empties all four tables.
    void Clear();

    // Loads every table from its file in the folder. A table whose file is missing, empty,
    // damaged or not an index file starts empty, silently; the others load as usual. Returns
    // the names of the tables that started empty for a reason other than a missing file.
    std::vector<std::string> Load(const std::filesystem::path& folder);
    // Writes every table to its file. The tables refer to each other by ID, so the four files
    // are replaced together: a failure while they are written leaves all the old ones. Raises
    // Error.
    void Save(const std::filesystem::path& folder) const;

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
    // The tags of the document at that path.
    TagList TagsOfDoc(std::string_view path) const;
    // The paths of the documents that carry any tag of the category.
    TagList DocsInCategory(std::string_view group) const;

    // --- Row operations for the build and the maintenance ---
    std::optional<DocRow> FindDoc(std::string_view path) const;
    RowId AddDoc(std::string_view path, std::string_view created, std::string_view modified);
    // Gives the document row a new path; returns false when no row has the old path.
    bool RenameDoc(std::string_view oldPath, std::string_view newPath);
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
    std::vector<std::string> AllDocPaths() const;
    std::vector<std::string> AllTagNames() const;
    std::vector<std::string> AllGroupNames() const;
    // The paths of the documents whose path holds the text (case-sensitive), in ID order.
    std::vector<std::string> DocPathsContaining(std::string_view text) const;
    std::size_t RowCount(std::string_view table) const;

    // Groups many changes into one step; the build enters thousands of rows in one.
    class Batch {
    public:
        explicit Batch(IndexTables& tables);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        IndexTables& tables_;
    };

private:
    struct Db;
    std::unique_ptr<Db> db_;
};

}  // namespace folimo
