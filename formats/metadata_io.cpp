#include "formats/metadata_io.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/error.h"
#include "core/file_ops.h"
#include "package/zip_package.h"
#include "picture/exiv2_view.h"

namespace folimo {

void PrepareReadersForThreads() {
    picture::PreparePictureLibrary();
    // The zip library turns each entry's time into a date with mktime, which, while TZ is not
    // set, looks at /etc/localtime again on every call under a lock all threads share. Naming
    // that same file once spares the look; the zone stays the one the system uses.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("TZ") && std::filesystem::exists("/etc/localtime")) ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    });
}

namespace {

std::vector<Problem> ReadWithState(const DocumentKind& row, const std::filesystem::path& path, Info& info,
                                   const Settings& settings, const std::optional<FileState>& state) {
    row.read(path, info, settings);
    info.snapshot.file = state;
    std::vector<Problem> warnings;
    if (info.DocType == DocKind::Pdf && info.snapshot.pdf.xrefDamaged) {
        warnings.push_back({ProblemCode::DamagedButRead, path,
                            "its cross-reference table is damaged; its objects were found by scanning the file"});
    }
    // A package that readers could take differently: what was read may not be what others show.
    if (info.DocType == DocKind::Docx || info.DocType == DocKind::Odt) {
        if (auto problem = package::PackageProblem(path)) {
            warnings.push_back({ProblemCode::DamagedButRead, path, std::move(*problem)});
        }
    }
    return warnings;
}

}  // namespace

std::vector<Problem> ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings) {
    const DocumentKind* row = KindRowOfPath(path);
    if (!row) return {};
    // Taken before the read: a change made while the reader runs counts as a change too.
    std::optional<FileState> state;
    try {
        state = StateOf(path);
    } catch (const Error&) {
        state.reset();  // no file to read: the reader says so in the words of its kind
    }
    return ReadWithState(*row, path, info, settings, state);
}

std::vector<Problem> ReadMetadata(const std::filesystem::path& path, Info& info, const Settings& settings,
                                  const FileState& stateBefore) {
    const DocumentKind* row = KindRowOfPath(path);
    if (!row) return {};
    return ReadWithState(*row, path, info, settings, stateBefore);
}

std::optional<Problem> WriteRefusal(const std::filesystem::path& path, const Info& info) {
    if (!KindRowOfPath(path)) return Problem{ProblemCode::NotDocument, path, {}};
    if (const auto problem = WriteProblem(path))
        return Problem{ProblemCode::WriteRefused, path, DetailAbout(path, *problem)};
    const DocumentKind& row = KindRow(info.DocType);
    if (row.refuse) return row.refuse(path, info);
    return std::nullopt;
}

Outcome WriteInfo(const std::filesystem::path& path, const Info& info, const Settings& settings) {
    return KindRow(info.DocType).write(path, info, settings);
}

}  // namespace folimo
