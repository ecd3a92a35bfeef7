#pragma once
// What the commands work on, loaded from one configuration folder in one place: the settings,
// the pool of tags and the search index. A command asks only for the parts it uses, so that a
// damaged file it has no use for (a malformed pool when it only searches, say) cannot stop it.
#include <filesystem>
#include <vector>

#include "core/problem.h"

#include "core/settings.h"
#include "index/tables.h"
#include "organizer/pool.h"

namespace folimo {

// The parts loaded besides the settings, which are always loaded.
struct WorkspaceParts {
    bool pool = false;       // the pool of tags, which gives each tag its category
    bool index = false;      // the search index, when the folder holds one
    bool makeIndex = false;  // the search index, made when the folder holds none
    // The index's every page checked, not only its schema (OpenIndex: Check::Whole).
    bool checkIndexWhole = false;
};

struct Workspace {
    // Loads from the folder as given (ConfigFolder or PrepareConfigFolder of core/config_folder.h
    // find it):
    // - the settings (SettingsFile; every key at its default when the file is absent), and makes
    //   their tag separator the current one (core/separator.h), since every tag list read
    //   afterwards is split at it;
    // - with parts.pool, the pool of tags (PoolFile); empty when the file is absent;
    // - with parts.index, the index, when the folder holds one; with parts.makeIndex, made when
    //   it holds none (OpenIndex of index/index_file.h sets a damaged one aside and imports an
    //   earlier installation's; what the user should know of it is in notices).
    // Raises Error naming the file when the settings or the pool cannot be read, the pool is
    // malformed, or the index cannot be opened.
    explicit Workspace(std::filesystem::path folder, WorkspaceParts parts = {});

    // Opens the index again, checked whole: after a damaged page was met, this sets the file
    // aside and makes a new index. Adds what to tell to notices.
    void ReopenIndexChecked();

    std::filesystem::path configFolder;
    Settings settings;
    TagPool pool;  // empty unless asked for and present
    // The folder's index when asked for and present; else an empty one in memory, which a
    // command may change to no effect.
    IndexTables tables;
    bool indexed = false;          // tables is the folder's index
    std::vector<Problem> notices;  // of opening the index
};

}  // namespace folimo
