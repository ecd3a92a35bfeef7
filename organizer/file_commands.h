#pragma once
// The organizer's file and folder commands: moving files (cut and paste, or dropped onto a
// folder), giving a file a new name, and adding, renaming and deleting folders. A file that
// moves keeps its place in the search index under its new path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/problem.h"
#include "core/settings.h"
#include "index/maintenance.h"
#include "index/tables.h"

namespace folimo {

// Moves a file to a new path. Nothing is ever replaced: a target that exists refuses the move
// (NameTaken). Within one volume the file is renamed; across volumes it is copied with its
// permissions and modification time, and then the original is removed: when that fails, the
// move is done with the warning OriginalKept.
Outcome MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Everything a command needs to keep the index in step.
struct IndexUpkeep {
    IndexTables& tables;
    const Settings& settings;
    GroupLookup groupOf;
};

// Gives a file the name typed by the user (which may name a subfolder of the file's folder).
// FileNotRenamed when the name is taken by another file or the rename fails (the detail says
// why); the same name changes nothing. A renamed file whose tags cannot be read for the index
// gives the warning NotIndexed.
Outcome RenameFile(const std::filesystem::path& file, const std::string& newName, IndexUpkeep& index);

// The extension of a file name, without the dot: what follows the last '.' of its last
// component, the rule by which files are recognised as documents. Empty when there is none; a
// name that ends in a dot or whose only dot begins it (".profile") has none.
std::string FileNameExtension(std::string_view name);

// A new name that gives a file another extension: the file may then open in another program, or
// no longer count as a document and vanish from the list, so the user is asked first.
struct ExtensionChange {
    std::string from;  // the old extension, without the dot; empty when the old name has none
    std::string to;    // the new one; empty when the new name drops it
    friend bool operator==(const ExtensionChange&, const ExtensionChange&) = default;
};

// The change of extension when a file named oldName is renamed to newName (which may name a
// subfolder, as RenameFile accepts). Nothing when both extensions are equal ignoring the letter
// case of A to Z (or both names have none).
std::optional<ExtensionChange> ExtensionChangeOfRename(std::string_view oldName, std::string_view newName);

// The marks of the cut command, one text for any number of paths (paths holding ';' are quoted),
// and the paths it holds: sorted ignoring case, duplicates dropped.
std::string MarkFilesToMove(const std::vector<std::filesystem::path>& selected);
std::vector<std::filesystem::path> MarkedFiles(const std::string& marks);

struct MoveReport {
    std::vector<std::filesystem::path> moved;  // the old paths of the files that moved
    std::vector<Problem> problems;             // files that stayed, and warnings of those that moved
};

// Moves the files into the folder, each under its own name; a file whose name is taken there,
// or that is in that folder already, stays where it is.
MoveReport MoveFilesInto(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                         IndexUpkeep& index);

// Creates the folder (with any missing ones on the way) below the current one; an empty name
// creates nothing. FolderNotCreated when it cannot be created.
Outcome AddFolder(const std::filesystem::path& current, const std::string& name);

// Gives the folder a new name within its parent folder. FolderNotRenamed when that fails (also
// when the name is taken), with the reason as detail. The caller rebuilds the index after a rename.
Outcome RenameFolder(const std::filesystem::path& folder, const std::string& newName);

// Removes the folder when it is empty. FolderNotEmpty when it holds something; FolderNotDeleted
// with the system's reason for any other failure (no permission, no such folder, ...).
Outcome DeleteFolder(const std::filesystem::path& folder);

}  // namespace folimo
