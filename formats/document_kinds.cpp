/*
 * Ties a document kind to its file types, its stored fields and the functions that read, write and
 * refuse it, in one constant table that the lookups search. Small adapters fit the PDF, package,
 * picture and audio engines to the table's function pointer types, turning a writer's bool and
 * text into an Outcome and a refusal text into a Problem. Callers reach a row from a file name's
 * extension or from a kind, then call through its pointers. Field names link a row to a second
 * table saying where Info keeps the value. Both tables last as long as the program, so returned
 * pointers and spans stay valid.
 */
#include "formats/document_kinds.h"

#include <algorithm>
#include <array>

#include "core/error.h"
#include "core/separator.h"
#include "media/audio_metadata.h"
#include "media/mp3_metadata.h"
#include "package/odf_meta.h"
#include "package/ooxml_core.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "picture/picture_metadata.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// The labels are texts to translate: ui/translatable_texts.cpp marks them.
constexpr std::array<MetadataField, 13> kFields{{
    {"title", "Title", &Info::Title},
    {"author", "Author", &Info::Author},
    {"subject", "Subject", &Info::Subject},
    {"keywords", "Tags", &Info::Keywords},
    {"creator", "Creator", &Info::Creator},
    {"producer", "Producer", &Info::Producer},
    {"comments", "Comments", &Info::Comments},
    {"category", "Category", &Info::Category},
    {"created", "Date of creation", &Info::CreationDate},
    {"modified", "Date of modification", &Info::ModDate},
    {"artist", "Artist", &Info::Artist},
    {"album", "Album", &Info::Album},
    {"year", "Year", &Info::Year},
}};

// --- Readers and writers of each kind, in the registry's one signature ---

void ReadPdf(const fs::path& path, Info& info, const Settings& settings) { ReadPdfMetadata(info, path, settings); }
void ReadOoxml(const fs::path& path, Info& info, const Settings& settings) { ReadOoxmlMetadata(info, path, settings); }
void ReadOdf(const fs::path& path, Info& info, const Settings& settings) { ReadOdfMetadata(info, path, settings); }
// Kind and format are template arguments, not parameters, so that an instantiation is a plain
// function whose address fits MetadataReader.
template <DocKind kind, picture::PictureFormat format>
void ReadPicture(const fs::path& path, Info& info, const Settings& settings) {
    // WriteInfo later picks the writer by info.DocType, so the kind set here must be that of the
    // row naming this instantiation.
    info.DocType = kind;
    picture::ReadPictureMetadata(info, path, format, SeparatorFromSetting(settings.read(keys::Separator)));
}
void ReadMp3(const fs::path& path, Info& info, const Settings&) { ReadMp3Metadata(info, path); }
template <DocKind kind, audio::AudioContainer container>
void ReadAudio(const fs::path& path, Info& info, const Settings&) {
    info.DocType = kind;
    audio::ReadAudioMetadata(info, path, container);
}

// The engines' writers report through a text; the registry's writers through an outcome.
template <typename Write>
Outcome WriteOutcome(const fs::path& path, Write write) {
    // The engine fills this text through the pointer it is given. It is looked at after a false
    // result, and an empty one is replaced so that the problem still carries a detail.
    std::string reason;
    if (write(&reason)) return {};
    return Problem{ProblemCode::CannotWrite, path,
                   reason.empty() ? "the writer gave no reason" : DetailAbout(path, reason)};
}

// The lambda borrows its arguments by reference, which holds because WriteOutcome calls it at once
// and keeps no copy.
Outcome WritePdf(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WritePdfMetadata(path, info, settings, reason); });
}
Outcome WriteOoxml(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteOoxmlMetadata(path, info, settings, reason); });
}
Outcome WriteOdf(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteOdfMetadata(path, info, settings, reason); });
}
template <picture::PictureFormat format>
Outcome WritePicture(const fs::path& path, const Info& info, const Settings& settings) {
    // Comes from the same setting as in ReadPicture, so reading and writing use the same character
    // as long as the setting is unchanged.
    const char separator = SeparatorFromSetting(settings.read(keys::Separator));
    return WriteOutcome(path, [&](std::string* reason) {
        // The last argument is the file state that ReadMetadata took before reading, which lets
        // the writer compare it with the file as it is now.
        return picture::WritePictureMetadata(path, info, format, separator, reason, info.snapshot.file);
    });
}
Outcome WriteMp3(const fs::path& path, const Info& info, const Settings&) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteMp3Metadata(path, info, reason); });
}

template <audio::AudioContainer container>
Outcome WriteAudio(const fs::path& path, const Info& info, const Settings&) {
    return WriteOutcome(path,
                        [&](std::string* reason) { return audio::WriteAudioMetadata(path, info, container, reason); });
}

// The engines' refusals are reasons; the registry's are problems.
std::optional<Problem> Refused(const fs::path& path, const std::optional<std::string>& reason) {
    // No reason means no objection: the empty result tells WriteRefusal's caller that the write
    // may be tried.
    if (!reason) return std::nullopt;
    return Problem{ProblemCode::WriteRefused, path, DetailAbout(path, *reason)};
}

// An encrypted PDF that needs a password, or whose permissions forbid changes, has a problem of
// its own: the window asks for the password, and names the option that allows the change.
std::optional<Problem> RefusePdf(const fs::path& path, const Info& info) {
    // The order decides which problem is reported: a PDF with both flags set yields
    // PasswordNeeded, and PdfWriteRefusal is asked once neither flag applies.
    if (info.snapshot.pdf.needsPassword) return Problem{ProblemCode::PasswordNeeded, path, {}};
    if (info.snapshot.pdf.changeForbidden) return Problem{ProblemCode::ChangeForbidden, path, {}};
    return Refused(path, PdfWriteRefusal(info));
}
std::optional<Problem> RefuseMp3(const fs::path& path, const Info& info) {
    return Refused(path, Mp3WriteRefusal(path, info));
}

// --- The rows ---

constexpr std::array<FileType, 1> kPdfTypes{{{"PDF", 0xC82828}}};
// Three extensions share one row, so an XLSX or PPTX file also gets DocKind::Docx and the row name
// "DOCX". Extensions in these tables must be upper case, because lookups raise the letters they
// are given before comparing.
constexpr std::array<FileType, 3> kOoxmlTypes{{{"DOCX", 0x285AB4}, {"XLSX", 0x1E8246}, {"PPTX", 0xD2641E}}};
constexpr std::array<FileType, 4> kOdfTypes{
    {{"ODT", 0x286EC8}, {"ODS", 0x289650}, {"ODP", 0xDC7828}, {"ODG", 0xAA3C96}}};
// The other spellings repeat the colour because IconColourOf takes it from the matched entry and
// does not follow filterAs.
constexpr std::array<FileType, 3> kJpgTypes{{{"JPG", 0x7850A0}, {"JPEG", 0x7850A0, "JPG"}, {"JPE", 0x7850A0, "JPG"}}};
constexpr std::array<FileType, 1> kPngTypes{{{"PNG", 0x5A8C3C}}};
constexpr std::array<FileType, 2> kTiffTypes{{{"TIF", 0x8C6E3C}, {"TIFF", 0x8C6E3C, "TIF"}}};
constexpr std::array<FileType, 1> kWebpTypes{{{"WEBP", 0x3C78A0}}};
constexpr std::array<FileType, 1> kMp3Types{{{"MP3", 0x3C3C3C}}};
constexpr std::array<FileType, 1> kFlacTypes{{{"FLAC", 0x505050}}};
// OPUS has no filterAs, so the filter offers it as a type of its own although the OGG row reads
// and writes it; OGA counts as OGG.
constexpr std::array<FileType, 3> kOggTypes{{{"OGG", 0x646464}, {"OGA", 0x646464, "OGG"}, {"OPUS", 0x646464}}};
constexpr std::array<FileType, 1> kM4aTypes{{{"M4A", 0x464646}}};

// The names must exist in kFields: the dialog functions store what FindMetadataField returns,
// which is null for an unknown name.
constexpr std::array<KindField, 8> kPdfFields{
    {{"title"}, {"subject"}, {"author"}, {"creator"}, {"producer"}, {"keywords"}, {"created"}, {"modified"}}};
constexpr std::array<KindField, 8> kOoxmlFields{
    {{"title"}, {"subject"}, {"author"}, {"comments"}, {"keywords"}, {"category"}, {"created"}, {"modified"}}};
// The author of an OpenDocument file is its meta:initial-creator, which Folimo reads only.
constexpr std::array<KindField, 7> kOdfFields{
    {{"title"}, {"subject"}, {"author", false}, {"comments"}, {"keywords"}, {"created"}, {"modified"}}};
// The date a picture was taken is read only: it belongs to the camera.
constexpr std::array<KindField, 5> kPictureFields{
    {{"title"}, {"comments"}, {"author"}, {"keywords"}, {"created", false}}};
constexpr std::array<KindField, 5> kAudioFields{{{"title"}, {"artist"}, {"album"}, {"year"}, {"keywords"}}};

using audio::AudioContainer;
using picture::PictureFormat;
// Row order sets the order of the type lists, not the lookup by kind, which searches. An extension
// must appear in a single row, since the first match wins. The spans refer to the arrays above,
// which have static lifetime.
const std::array<DocumentKind, 11> kKinds{{
    {DocKind::Pdf, "PDF", kPdfTypes, kPdfFields, true, ReadPdf, WritePdf, RefusePdf},
    {DocKind::Docx, "DOCX", kOoxmlTypes, kOoxmlFields, true, ReadOoxml, WriteOoxml, nullptr},
    {DocKind::Odt, "ODT", kOdfTypes, kOdfFields, true, ReadOdf, WriteOdf, nullptr},
    {DocKind::Jpg, "JPG", kJpgTypes, kPictureFields, true, ReadPicture<DocKind::Jpg, PictureFormat::Jpeg>,
     WritePicture<PictureFormat::Jpeg>, nullptr},
    {DocKind::Mp3, "MP3", kMp3Types, kAudioFields, true, ReadMp3, WriteMp3, RefuseMp3},
    {DocKind::Png, "PNG", kPngTypes, kPictureFields, true, ReadPicture<DocKind::Png, PictureFormat::Png>,
     WritePicture<PictureFormat::Png>, nullptr},
    {DocKind::Tiff, "TIFF", kTiffTypes, kPictureFields, true, ReadPicture<DocKind::Tiff, PictureFormat::Tiff>,
     WritePicture<PictureFormat::Tiff>, nullptr},
    {DocKind::Webp, "WEBP", kWebpTypes, kPictureFields, true, ReadPicture<DocKind::Webp, PictureFormat::Webp>,
     WritePicture<PictureFormat::Webp>, nullptr},
    {DocKind::Flac, "FLAC", kFlacTypes, kAudioFields, true, ReadAudio<DocKind::Flac, AudioContainer::Flac>,
     WriteAudio<AudioContainer::Flac>, nullptr},
    {DocKind::Ogg, "OGG", kOggTypes, kAudioFields, true, ReadAudio<DocKind::Ogg, AudioContainer::Ogg>,
     WriteAudio<AudioContainer::Ogg>, nullptr},
    {DocKind::M4a, "M4A", kM4aTypes, kAudioFields, true, ReadAudio<DocKind::M4a, AudioContainer::Mp4>,
     WriteAudio<AudioContainer::Mp4>, nullptr},
}};

// Changes ASCII letters a to z and leaves other bytes alone, so the result does not depend on the
// locale and multi-byte UTF-8 characters stay whole.
std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

std::span<const DocumentKind> DocumentKinds() { return kKinds; }

// Searches instead of indexing by the enum's value, so rows may stand in a different order from
// the enumerators. A kind without a row raises Error, which passes through the functions below
// that call this one.
const DocumentKind& KindRow(DocKind kind) {
    for (const DocumentKind& row : kKinds) {
        if (row.kind == kind) return row;
    }
    throw Error("Unknown document kind " + std::to_string(static_cast<int>(kind)) + ".");
}

// Only the last extension counts: "report.tar.PDF" has its last dot at 10 and finds the PDF row,
// while "report.pdf.bak" looks for "bak" and gives nullptr.
const DocumentKind* KindRowOfName(std::string_view fileName) {
    // As a path's extension: after the last dot, which a name of only an extension (".pdf")
    // does not have.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || fileName == "..") return nullptr;
    const std::string_view ext = fileName.substr(dot + 1);
    if (ext.empty()) return nullptr;  // a name ending in a dot
    // Compares in place where UpperCase would build a string. The length test comes first and
    // keeps upper[i] in range: "jpeg" fails against "JPG" with 4 to 3, then matches "JPEG".
    const auto sameIgnoringCase = [ext](std::string_view upper) {
        if (upper.size() != ext.size()) return false;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            const char c = ext[i] >= 'a' && ext[i] <= 'z' ? static_cast<char>(ext[i] - 'a' + 'A') : ext[i];
            if (c != upper[i]) return false;
        }
        return true;
    };
    for (const DocumentKind& row : kKinds) {
        for (const FileType& type : row.fileTypes) {
            if (sameIgnoringCase(type.extension)) return &row;
        }
    }
    return nullptr;
}

// The view into the temporary file name lasts until the call returns; the result points into
// kKinds, not into the name.
const DocumentKind* KindRowOfPath(const fs::path& path) { return KindRowOfName(path.filename().native()); }

std::optional<DocKind> KindOfPath(const fs::path& path) {
    if (const DocumentKind* row = KindRowOfPath(path)) return row->kind;
    return std::nullopt;
}

std::string_view KindName(DocKind kind) { return KindRow(kind).name; }

std::vector<std::string> AllFileTypes() {
    std::vector<std::string> types;
    for (const DocumentKind& row : kKinds) {
        for (const FileType& type : row.fileTypes) types.emplace_back(type.extension);
    }
    return types;
}

std::vector<std::string> FilterTypes() {
    std::vector<std::string> types;
    for (const DocumentKind& row : kKinds) {
        for (const FileType& type : row.fileTypes) {
            // An entry with filterAs is another spelling of a listed type, so the JPG row adds
            // "JPG" and leaves out "JPEG" and "JPE".
            if (type.filterAs.empty()) types.emplace_back(type.extension);
        }
    }
    return types;
}

// Follows filterAs a single step, so it must name a final type: "jpeg" becomes "JPEG" and then
// "JPG", "opus" gives "OPUS", and an unknown "xyz" gives "XYZ". With a leading dot nothing
// matches.
std::string FilterTypeOf(std::string_view extension) {
    const std::string ext = UpperCase(extension);
    for (const DocumentKind& row : kKinds) {
        for (const FileType& type : row.fileTypes) {
            if (type.extension == ext) return std::string(type.filterAs.empty() ? type.extension : type.filterAs);
        }
    }
    return ext;
}

std::uint32_t IconColourOf(std::string_view extension) {
    const std::string ext = UpperCase(extension);
    for (const DocumentKind& row : kKinds) {
        for (const FileType& type : row.fileTypes) {
            if (type.extension == ext) return type.iconColour;
        }
    }
    return 0x6E6E6E;
}

std::span<const MetadataField> AllMetadataFields() { return kFields; }

// The match is exact, letter case included, and uses the name rather than the label: "keywords" is
// found, "Tags" is not.
const MetadataField* FindMetadataField(std::string_view name) {
    for (const MetadataField& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

namespace {

// Null means that the kind does not store the field; a kind without a row raises Error from
// KindRow instead.
const KindField* FieldOfKind(DocKind kind, std::string_view fieldName) {
    for (const KindField& field : KindRow(kind).fields) {
        if (field.name == fieldName) return &field;
    }
    return nullptr;
}

}  // namespace

bool KindHasField(DocKind kind, std::string_view fieldName) { return FieldOfKind(kind, fieldName) != nullptr; }

// False both for a field the kind lacks and for one that is read only. For Odt, "author" is stored
// but gives false here, as does "album", which is not stored.
bool KindWritesField(DocKind kind, std::string_view fieldName) {
    const KindField* field = FieldOfKind(kind, fieldName);
    return field && field->written;
}

std::vector<DialogRow> DialogRows(DocKind kind) {
    std::vector<DialogRow> rows;
    const DocumentKind& row = KindRow(kind);
    if (!row.metadataDialog) return rows;
    // Read-only fields stay in the list with editable false, so Odt yields seven rows, with author
    // the one that cannot be edited.
    for (const KindField& field : row.fields) rows.push_back({FindMetadataField(field.name), field.written});
    return rows;
}

std::vector<const MetadataField*> DialogFields(DocKind kind) {
    std::vector<const MetadataField*> fields;
    const DocumentKind& row = KindRow(kind);
    if (!row.metadataDialog) return fields;
    for (const KindField& field : row.fields) {
        // Leaves out the read-only fields that DialogRows keeps: Odt yields six fields here, and a
        // picture kind four of its five, without the creation date.
        if (field.written) fields.push_back(FindMetadataField(field.name));
    }
    return fields;
}

}  // namespace folimo
