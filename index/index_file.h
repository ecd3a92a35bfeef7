#pragma once
// Opening the search index of a configuration folder (core/config_folder.h: IndexFile): the
// database is outside input like any file, so it is checked before it is used, and a damaged
// one is set aside and replaced by a new, empty one rather than stopping the program.
#include <filesystem>
#include <vector>

#include "core/problem.h"
#include "index/tables.h"

namespace folimo {

// Whether the folder holds an index: its database, or the table files of an earlier
// installation ("TDoks.dat").
bool HasIndex(const std::filesystem::path& configFolder);

struct OpenedIndex {
    IndexTables tables;
    bool made = false;      // there was no database: a new one was made (and filled by an import)
    bool imported = false;  // the earlier installation's table files were imported
    // Told to the user: a database set aside (IndexSetAside, naming where it was kept), an
    // earlier table file that could not be imported (DamagedButRead).
    std::vector<Problem> notices;
};

// Opens the folder's index database. A database that is no regular file (a folder, a link, a
// device, a FIFO), larger than the bound, damaged, or not exactly an index of this program (other
// tables, triggers, views) is renamed beside itself ("index.sqlite.damaged", numbered when that
// is taken) and a new one is made. A new database takes the earlier installation's table files
// when there are some; they stay as they are. The new database is made under another name and
// put in place whole, so a kill meanwhile leaves no half-made index. An index an earlier release
// made is upgraded in place (see IndexTables), not set aside. Raises Error when the database
// cannot be opened for another reason (a folder without write permission, the disk full, the
// file locked for longer than the busy timeout); an earlier release's index then stays as it was.
//
// `check` says how much of an existing database is checked: Check::Whole reads all of it (a sync
// reads all of it anyway); Check::Schema only the header and schema, so that a command that looks
// up a few rows opens even a very big index at once. Damage elsewhere then shows as an Error when
// a damaged page is read, and is set aside by the next whole check.
OpenedIndex OpenIndex(const std::filesystem::path& configFolder, IndexTables::Check check = IndexTables::Check::Whole);

}  // namespace folimo
