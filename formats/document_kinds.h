#pragma once
// The registry of document kinds: one row per kind holds everything the rest of the program
// knows about it — its name, its file types (extension and icon colour), the metadata fields it
// stores (in the order the metadata dialog shows them), and its reader, writer and write refusal.
// Everything that lists kinds asks this registry: the index's walk, the filter's document
// types, the command line's lists and --type, the metadata dialog's rows and the window's icons.
// docs/adding-a-document-kind.md says what a new kind needs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/info.h"
#include "core/problem.h"
#include "core/settings.h"

namespace folimo {

// A descriptive field of the record: its name on the command line and in JSON, its label in the
// metadata dialog (a text to translate), and where the record keeps it.
struct MetadataField {
    std::string_view name;
    const char* label;
    std::string Info::*member;
};

// One file type of a kind: its extension (upper case, without the dot), the colour of the icon
// the window draws where the desktop theme has none (0xRRGGBB), and, for another spelling of a
// type (JPEG beside JPG), the type the filter counts it as.
struct FileType {
    std::string_view extension;
    std::uint32_t iconColour;
    std::string_view filterAs = {};
};

// A field a kind stores: whether Folimo writes it too, or only reads it.
struct KindField {
    std::string_view name;
    bool written = true;
};

using MetadataReader = void (*)(const std::filesystem::path&, Info&, const Settings&);
// Writes the record into the file: done, or the problem CannotWrite with the writer's reason (the
// file unchanged).
using MetadataWriter = Outcome (*)(const std::filesystem::path&, const Info&, const Settings&);
// Why the writer would refuse the record whatever the file holds now (WriteRefused with the
// reason, or a problem of its own such as PasswordNeeded); nothing when it may try.
using WriteRefuser = std::optional<Problem> (*)(const std::filesystem::path&, const Info&);

struct DocumentKind {
    DocKind kind;
    std::string_view name;  // "PDF", "DOCX", ...: in JSON output and messages
    std::span<const FileType> fileTypes;
    std::span<const KindField> fields;  // the fields it stores, in dialog order
    bool metadataDialog;                // whether the metadata dialog edits it
    MetadataReader read;
    MetadataWriter write;
    WriteRefuser refuse;  // may be null: nothing beyond the common checks
};

// Every kind, in the order in which their file types are listed.
std::span<const DocumentKind> DocumentKinds();
const DocumentKind& KindRow(DocKind kind);
// The row for a file's extension (letter case ignored), or nullptr when Folimo does not handle it.
const DocumentKind* KindRowOfPath(const std::filesystem::path& path);
// The same for a file's name alone (no allocation: a walk asks it of every name it meets).
const DocumentKind* KindRowOfName(std::string_view fileName);
// The kind of a file by its extension, as above.
std::optional<DocKind> KindOfPath(const std::filesystem::path& path);
// "PDF", "DOCX", "ODT", "JPG", "MP3", "PNG", "TIFF", "WEBP", "FLAC", "OGG" or "M4A".
std::string_view KindName(DocKind kind);

// Every file type's extension, upper case, in registry order: "PDF", "DOCX", "XLSX", ...
std::vector<std::string> AllFileTypes();
// The types the filter offers, in registry order: every file type but the other spellings.
std::vector<std::string> FilterTypes();
// The filter type of an extension (any letter case, without the dot): "JPG" for "jpeg"; the
// extension in upper case for one Folimo does not handle.
std::string FilterTypeOf(std::string_view extension);
// The icon colour of a file type (extension in any letter case, without the dot); grey for one
// Folimo does not handle.
std::uint32_t IconColourOf(std::string_view extension);

// Every descriptive field, in the order the command line prints them.
std::span<const MetadataField> AllMetadataFields();
// The field of the given name, or nullptr.
const MetadataField* FindMetadataField(std::string_view name);
// Whether the kind stores the field (so its reader fills it), and whether Folimo writes it.
bool KindHasField(DocKind kind, std::string_view fieldName);
bool KindWritesField(DocKind kind, std::string_view fieldName);
// The fields the metadata dialog edits for a kind, in its order: those Folimo writes; none for a
// kind the dialog does not edit.
std::vector<const MetadataField*> DialogFields(DocKind kind);
// The rows the metadata dialog shows, in its order: every field the kind stores, those Folimo
// only reads shown but not editable.
struct DialogRow {
    const MetadataField* field;
    bool editable;
};
std::vector<DialogRow> DialogRows(DocKind kind);

}  // namespace folimo
