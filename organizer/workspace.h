#pragma once
// What the commands work on, loaded from one configuration folder in one place: the settings,
// the pool of tags and the search index. A command asks only for the parts it uses, so that a
// damaged file it has no use for (a malformed pool when it only searches, say) cannot stop it.
#include <filesystem>

#include "core/settings.h"
#include "index/tables.h"
#include "organizer/pool.h"

namespace folimo {

// The parts loaded besides the settings, which are always loaded.
struct WorkspaceParts {
    bool pool = false;   // the pool of tags, which gives each tag its category
    bool index = false;  // the search index, when the folder holds one
};

struct Workspace {
    // Loads from the folder as given (ConfigFolder or PrepareConfigFolder of core/config_folder.h
    // find it):
    // - the settings (SettingsFile; every key at its default when the file is absent), and makes
    //   their tag separator the current one (core/separator.h), since every tag list read
    //   afterwards is split at it;
    // - with parts.pool, the pool of tags (PoolFile); empty when the file is absent;
    // - with parts.index, the index tables, when the folder holds an index (its documents table
    //   "TDoks.dat"); a damaged table starts empty, as IndexTables::Load does.
    // Raises Error naming the file when the settings or the pool cannot be read, or the pool is
    // malformed.
    explicit Workspace(std::filesystem::path folder, WorkspaceParts parts = {});

    std::filesystem::path configFolder;
    Settings settings;
    TagPool pool;          // empty unless asked for and present
    IndexTables tables;    // empty unless asked for and present
    bool indexed = false;  // the tables were loaded: a command that changes them saves them back
};

}  // namespace folimo
