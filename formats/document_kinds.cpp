#include "formats/document_kinds.h"

#include <algorithm>
#include <array>

#include "core/error.h"
#include "media/jpeg_comment.h"
#include "media/mp3_metadata.h"
#include "package/odf_meta.h"
#include "package/ooxml_core.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"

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
void ReadJpg(const fs::path& path, Info& info, const Settings&) { ReadJpegMetadata(info, path); }
void ReadMp3(const fs::path& path, Info& info, const Settings&) { ReadMp3Metadata(info, path); }

// The engines' writers report through a text; the registry's writers through an outcome.
template <typename Write>
Outcome WriteOutcome(const fs::path& path, Write write) {
    std::string reason;
    if (write(&reason)) return {};
    return Problem{ProblemCode::CannotWrite, path,
                   reason.empty() ? "the writer gave no reason" : DetailAbout(path, reason)};
}

Outcome WritePdf(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WritePdfMetadata(path, info, settings, reason); });
}
Outcome WriteOoxml(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteOoxmlMetadata(path, info, settings, reason); });
}
Outcome WriteOdf(const fs::path& path, const Info& info, const Settings& settings) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteOdfMetadata(path, info, settings, reason); });
}
Outcome WriteJpg(const fs::path& path, const Info& info, const Settings&) {
    // A picture takes only the tag list.
    return WriteOutcome(
        path, [&](std::string* reason) { return WriteJpegMetadata(path, info.Keywords, reason, info.snapshot.file); });
}
Outcome WriteMp3(const fs::path& path, const Info& info, const Settings&) {
    return WriteOutcome(path, [&](std::string* reason) { return WriteMp3Metadata(path, info, reason); });
}

std::optional<std::string> RefusePdf(const fs::path&, const Info& info) { return PdfWriteRefusal(info); }

// --- The rows ---

constexpr std::array<FileType, 1> kPdfTypes{{{"PDF", 0xC82828}}};
constexpr std::array<FileType, 3> kOoxmlTypes{{{"DOCX", 0x285AB4}, {"XLSX", 0x1E8246}, {"PPTX", 0xD2641E}}};
constexpr std::array<FileType, 4> kOdfTypes{
    {{"ODT", 0x286EC8}, {"ODS", 0x289650}, {"ODP", 0xDC7828}, {"ODG", 0xAA3C96}}};
constexpr std::array<FileType, 1> kJpgTypes{{{"JPG", 0x7850A0}}};
constexpr std::array<FileType, 1> kMp3Types{{{"MP3", 0x3C3C3C}}};

constexpr std::array<KindField, 8> kPdfFields{
    {{"title"}, {"subject"}, {"author"}, {"creator"}, {"producer"}, {"keywords"}, {"created"}, {"modified"}}};
constexpr std::array<KindField, 8> kOoxmlFields{
    {{"title"}, {"subject"}, {"author"}, {"comments"}, {"keywords"}, {"category"}, {"created"}, {"modified"}}};
// The author of an OpenDocument file is its meta:initial-creator, which Folimo reads only.
constexpr std::array<KindField, 7> kOdfFields{
    {{"title"}, {"subject"}, {"author", false}, {"comments"}, {"keywords"}, {"created"}, {"modified"}}};
constexpr std::array<KindField, 1> kJpgFields{{{"keywords"}}};
constexpr std::array<KindField, 5> kMp3Fields{{{"title"}, {"artist"}, {"album"}, {"year"}, {"keywords"}}};

const std::array<DocumentKind, 5> kKinds{{
    {DocKind::Pdf, "PDF", kPdfTypes, kPdfFields, true, ReadPdf, WritePdf, RefusePdf},
    {DocKind::Docx, "DOCX", kOoxmlTypes, kOoxmlFields, true, ReadOoxml, WriteOoxml, nullptr},
    {DocKind::Odt, "ODT", kOdfTypes, kOdfFields, true, ReadOdf, WriteOdf, nullptr},
    {DocKind::Jpg, "JPG", kJpgTypes, kJpgFields, false, ReadJpg, WriteJpg, nullptr},
    {DocKind::Mp3, "MP3", kMp3Types, kMp3Fields, true, ReadMp3, WriteMp3, Mp3WriteRefusal},
}};

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

std::span<const DocumentKind> DocumentKinds() { return kKinds; }

const DocumentKind& KindRow(DocKind kind) {
    for (const DocumentKind& row : kKinds) {
        if (row.kind == kind) return row;
    }
    throw Error("Unknown document kind " + std::to_string(static_cast<int>(kind)) + ".");
}

const DocumentKind* KindRowOfName(std::string_view fileName) {
    // As a path's extension: after the last dot, which a name of only an extension (".pdf")
    // does not have.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || fileName == "..") return nullptr;
    const std::string_view ext = fileName.substr(dot + 1);
    if (ext.empty()) return nullptr;  // a name ending in a dot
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

const MetadataField* FindMetadataField(std::string_view name) {
    for (const MetadataField& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

namespace {

const KindField* FieldOfKind(DocKind kind, std::string_view fieldName) {
    for (const KindField& field : KindRow(kind).fields) {
        if (field.name == fieldName) return &field;
    }
    return nullptr;
}

}  // namespace

bool KindHasField(DocKind kind, std::string_view fieldName) { return FieldOfKind(kind, fieldName) != nullptr; }

bool KindWritesField(DocKind kind, std::string_view fieldName) {
    const KindField* field = FieldOfKind(kind, fieldName);
    return field && field->written;
}

std::vector<const MetadataField*> DialogFields(DocKind kind) {
    std::vector<const MetadataField*> fields;
    const DocumentKind& row = KindRow(kind);
    if (!row.metadataDialog) return fields;
    for (const KindField& field : row.fields) {
        if (field.written) fields.push_back(FindMetadataField(field.name));
    }
    return fields;
}

}  // namespace folimo
