#include "core/dispatch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/error.h"
#include "core/file_ops.h"
#include "media/jpeg_comment.h"
#include "media/mp3_metadata.h"
#include "package/odf_meta.h"
#include "package/ooxml_core.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"

namespace folimo {
namespace {

using Reader = void (*)(const std::filesystem::path&, Info&, const Settings&);
using Writer = WriteOutcome (*)(const std::filesystem::path&, const Info&, const Settings&);

void ReadPdf(const std::filesystem::path& path, Info& info, const Settings& settings) {
    ExtractPDFMetadata(info, path, settings);
}
void ReadOoxml(const std::filesystem::path& path, Info& info, const Settings& settings) {
    ExtractDocxMetadata(info, path, settings);
}
void ReadOdf(const std::filesystem::path& path, Info& info, const Settings& settings) {
    ExtractODTMetadata(info, path, settings);
}
void ReadJpg(const std::filesystem::path& path, Info& info, const Settings&) { ExtractJPGMetadata(info, path); }
void ReadMp3(const std::filesystem::path& path, Info& info, const Settings&) { ExtractMP3Metadata(info, path); }

WriteOutcome WritePdf(const std::filesystem::path& path, const Info& info, const Settings& settings) {
    WriteOutcome outcome;
    outcome.ok = UpdatePDF(path, info, settings, &outcome.reason);
    return outcome;
}
WriteOutcome WriteOoxml(const std::filesystem::path& path, const Info& info, const Settings& settings) {
    WriteOutcome outcome;
    outcome.ok = UpdateDocx(path, info, settings, &outcome.reason);
    return outcome;
}
WriteOutcome WriteOdf(const std::filesystem::path& path, const Info& info, const Settings& settings) {
    WriteOutcome outcome;
    outcome.ok = UpdateODT(path, info, settings, &outcome.reason);
    return outcome;
}
WriteOutcome WriteJpg(const std::filesystem::path& path, const Info& info, const Settings&) {
    WriteOutcome outcome;  // a picture takes only the tag list
    outcome.ok = UpdateJPGMetadata(path, info.Keywords, &outcome.reason, info.ReadState);
    return outcome;
}
WriteOutcome WriteMp3(const std::filesystem::path& path, const Info& info, const Settings&) {
    WriteOutcome outcome;
    outcome.ok = UpdateMP3Metadata(path, info, &outcome.reason);
    return outcome;
}

struct KindRow {
    DocKind kind;
    std::string_view name;
    std::array<std::string_view, 4> extensions;  // upper case, without the dot
    Reader read;
    Writer write;
};

// One row a kind; the rows are tried in this order.
constexpr std::array<KindRow, 5> kKinds{{
    {DocKind::Pdf, "PDF", {"PDF"}, ReadPdf, WritePdf},
    {DocKind::Docx, "DOCX", {"DOCX", "XLSX", "PPTX"}, ReadOoxml, WriteOoxml},
    {DocKind::Odt, "ODT", {"ODT", "ODS", "ODP", "ODG"}, ReadOdf, WriteOdf},
    {DocKind::Jpg, "JPG", {"JPG"}, ReadJpg, WriteJpg},
    {DocKind::Mp3, "MP3", {"MP3"}, ReadMp3, WriteMp3},
}};

const KindRow* RowOfPath(const std::filesystem::path& path) {
    std::string ext = path.filename().extension().string();
    if (ext.size() < 2) return nullptr;  // no extension, or a name ending in a dot
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto& row : kKinds) {
        if (std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end()) return &row;
    }
    return nullptr;
}

const KindRow& RowOfKind(DocKind kind) {
    for (const auto& row : kKinds) {
        if (row.kind == kind) return row;
    }
    throw Error("Unknown document kind " + std::to_string(static_cast<int>(kind)) + ".");
}

}  // namespace

std::optional<DocKind> KindOfPath(const std::filesystem::path& path) {
    if (const KindRow* row = RowOfPath(path)) return row->kind;
    return std::nullopt;
}

std::string_view KindName(DocKind kind) { return RowOfKind(kind).name; }

void PrepareReadersForThreads() {
    PrepareJpegReading();
    // The zip library turns each entry's time into a date with mktime, which, while TZ is not
    // set, looks at /etc/localtime again on every call under a lock all threads share. Naming
    // that same file once spares the look; the zone stays the one the system uses.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("TZ") && std::filesystem::exists("/etc/localtime")) ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    });
}

void ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings) {
    const KindRow* row = RowOfPath(path);
    if (!row) return;
    // Taken before the read: a change made while the reader runs counts as a change too.
    std::optional<FileState> state;
    try {
        state = StateOf(path);
    } catch (const Error&) {
        state.reset();  // no file to read: the reader says so in the words of its kind
    }
    row->read(path, info, settings);
    info.ReadState = state;
}

std::optional<std::string> WriteRefusal(const std::filesystem::path& path, const Info& info) {
    if (!KindOfPath(path)) return std::string("unsupported file type");
    if (auto problem = WriteProblem(path)) return problem;
    if (info.DocType == DocKind::Pdf) return PdfWriteRefusal(info);
    if (info.DocType == DocKind::Mp3) return Mp3WriteRefusal(path, info);
    return std::nullopt;
}

WriteOutcome WriteInfo(const std::filesystem::path& path, const Info& info, const Settings& settings) {
    return RowOfKind(info.DocType).write(path, info, settings);
}

}  // namespace folimo
