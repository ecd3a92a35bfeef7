#pragma once
// The settings store "config.ini": every key Folimo knows, with its section and the value that
// applies when the key is absent, and the store that reads and writes them. The store is held in
// memory; the file is written only when save() is called (the window does at close; the command
// line never does). Booleans are stored as "1"/"0", integers in decimal.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/passwords.h"

namespace folimo {

struct BoolKey {
    const char* section;
    const char* key;
    bool fallback;
};
struct IntKey {
    const char* section;
    const char* key;
    int fallback;
};
struct TextKey {
    const char* section;
    const char* key;
    const char* fallback;
};

// The complete key table. These names are stored in files written by earlier runs: never
// change them.
namespace keys {
inline constexpr TextKey Language{"Prompts", "Language", "en"};
inline constexpr BoolKey ConfirmDeleteTag{"Prompts", "Confirm_Delete_tag", true};
inline constexpr BoolKey IncludeSubs{"Prompts", "Include_subs", true};
inline constexpr BoolKey ChangeModifyDate{"Prompts", "ChangeModifyDate", true};
// Backup copies of the user's documents are on until the user turns them off.
inline constexpr BoolKey Backup{"Prompts", "Backup", true};
inline constexpr IntKey Backups{"Prompts", "Backups", 0};
inline constexpr BoolKey XmlPrio{"Prompts", "XML_Prio", true};
// Whether PDF files whose permissions forbid changes are tagged all the same.
inline constexpr BoolKey TagRestrictedPdf{"Prompts", "Tag_restricted_PDF", false};
inline constexpr IntKey Separator{"Prompts", "Separator", 1};
inline constexpr IntKey FormWidth{"Form", "Width", 1233};
inline constexpr IntKey FormHeight{"Form", "Height", 709};
// The widths of the file list's columns and the sizes of the Organize page's panels, as whole
// numbers separated by commas; empty until the window was first closed.
inline constexpr TextKey FileListColumns{"Form", "File_list_columns", ""};
inline constexpr TextKey OrganizePanels{"Form", "Organize_panels", ""};
inline constexpr TextKey TagPanels{"Form", "Tag_panels", ""};
inline constexpr TextKey RootFolder{"Dateien", "Verzeichnis", "/home"};
// Absent means the process's current working folder at the moment of reading: read it with
// the two-argument text read.
inline constexpr TextKey BackupPath{"Default", "BackupPath", ""};
// Absent or empty means the configuration folder.
inline constexpr TextKey WorkingRoot{"Default", "AppData", ""};
inline constexpr BoolKey CatalogExists{"Catalog", "Exists", false};
// Whether "Rebuild search index" and folimo-cli index read every file, not only new and changed ones.
inline constexpr BoolKey FullRebuild{"Catalog", "Full_rebuild", false};
// How many commands the undo journal keeps (Edit > Undo, folimo-cli undo).
inline constexpr IntKey UndoSteps{"Prompts", "Undo_steps", 20};
// The pool tags that Ctrl+1 ... Ctrl+9 toggle on the selected files; empty when the key is free.
inline constexpr TextKey TagShortcuts[] = {
    {"Tag_shortcuts", "Ctrl_1", ""}, {"Tag_shortcuts", "Ctrl_2", ""}, {"Tag_shortcuts", "Ctrl_3", ""},
    {"Tag_shortcuts", "Ctrl_4", ""}, {"Tag_shortcuts", "Ctrl_5", ""}, {"Tag_shortcuts", "Ctrl_6", ""},
    {"Tag_shortcuts", "Ctrl_7", ""}, {"Tag_shortcuts", "Ctrl_8", ""}, {"Tag_shortcuts", "Ctrl_9", ""}};
}  // namespace keys

class Settings {
public:
    // An empty store, not tied to a file (save() is then an error).
    Settings();
    // Opens the store on a file; a missing or empty file gives every key its default.
    // A file that exists but cannot be read raises Error.
    explicit Settings(std::filesystem::path file);
    ~Settings();
    Settings(Settings&&) noexcept;
    Settings& operator=(Settings&&) noexcept;

    bool read(const BoolKey& key) const;
    int read(const IntKey& key) const;
    std::string read(const TextKey& key) const;
    // A text read whose default is worked out by the caller.
    std::string read(const TextKey& key, std::string_view fallback) const;

    void write(const BoolKey& key, bool value);
    void write(const IntKey& key, int value);
    void write(const TextKey& key, std::string_view value);

    // Writes the store to its file; raises Error when that fails.
    void save() const;
    // A copy of every value, not tied to a file: what another thread reads while this store
    // may change (the index build).
    Settings snapshot() const;

    const std::filesystem::path& file() const { return file_; }

    // The passwords given during this run: never saved (see core/passwords.h). A snapshot
    // shares the book.
    PasswordBook& passwords() const { return *passwords_; }

private:
    struct Store;
    std::unique_ptr<Store> store_;
    std::shared_ptr<PasswordBook> passwords_ = std::make_shared<PasswordBook>();
    std::filesystem::path file_;
};

}  // namespace folimo
