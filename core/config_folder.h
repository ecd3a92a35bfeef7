#pragma once
// The per-user configuration folder: settings, pool of tags and index files live here.
//   Linux: $XDG_CONFIG_HOME/Folimo/, else ~/.config/Folimo/
//   macOS: ~/Library/Application Support/Folimo/
// An explicit folder (the command line's --config) wins over FOLIMO_CONFIG_DIR in the
// environment, which wins over the platform's folder.
#include <filesystem>

namespace folimo {

// Where the configuration folder is; the explicit folder is used when not empty.
std::filesystem::path ConfigFolder(const std::filesystem::path& explicitFolder = {});

// The same folder, created with its missing parents. Raises Error when it cannot be created.
std::filesystem::path PrepareConfigFolder(const std::filesystem::path& explicitFolder = {});

// The settings file inside a configuration folder.
inline std::filesystem::path SettingsFile(const std::filesystem::path& configFolder) {
    return configFolder / "config.ini";
}

// The pool of tags inside a configuration folder (organizer/pool.h describes the file).
inline std::filesystem::path PoolFile(const std::filesystem::path& configFolder) {
    return configFolder / "keywords.dat";
}

// The search index database inside a configuration folder (index/tables.h describes it).
inline std::filesystem::path IndexFile(const std::filesystem::path& configFolder) {
    return configFolder / "index.sqlite";
}

}  // namespace folimo
