#pragma once
// Small documents of every kind with a given tag list, for tests that run the write path over
// real files: a PDF (tags in the information dictionary), a DOCX (core properties), an ODT (one
// meta:keyword), an MP3 (ID3 v1 comment), pictures (JPEG, PNG, TIFF, WebP) and other audio files
// (FLAC, Ogg, M4A): tags written by Folimo into every place it writes.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "formats/metadata_io.h"
#include "index/maintenance.h"
#include "index/tables.h"
#include "tests/package/zip_builder.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/scratch.h"

namespace folimo::test {

// The tag list the file holds, as Folimo reads it.
inline std::string TagsOf(const std::filesystem::path& path) {
    Info info;
    ReadMetadata(path, info, Settings());
    return info.Keywords;
}

// A small file made by another program for the kinds Folimo cannot make in a few lines: pictures
// and audio files other than MP3. Empty for the other kinds.
inline std::filesystem::path FixtureOfKind(const std::filesystem::path& path) {
    const auto kind = KindOfPath(path);
    if (!kind) return {};
    switch (*kind) {
        case DocKind::Jpg: return TestDataFolder() / "jpeg" / "noexif_minimal.jpg";
        case DocKind::Png: return TestDataFolder() / "picture" / "small.png";
        case DocKind::Tiff: return TestDataFolder() / "picture" / "small.tif";
        case DocKind::Webp: return TestDataFolder() / "picture" / "small.webp";
        case DocKind::Flac: return TestDataFolder() / "audio" / "small.flac";
        case DocKind::Ogg:
            return TestDataFolder() / "audio" / (path.extension() == ".opus" ? "small.opus" : "small.ogg");
        case DocKind::M4a: return TestDataFolder() / "audio" / "small.m4a";
        default: return {};
    }
}

inline void MakeDocument(const std::filesystem::path& path, const std::string& tags) {
    const std::string ext = path.extension().string();
    if (ext == ".pdf") {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.obj(3, "<< /Title (A title) /Keywords (" + tags + ") /CreationDate (D:20210304120000) >>");
        b.classic("/Size 4 /Root 1 0 R /Info 3 0 R");
        WriteFile(path, b.str());
    } else if (ext == ".docx") {
        MakeZip(path, {{"[Content_Types].xml", "<Types/>"},
                       {"word/document.xml", "<w:document/>"},
                       {"docProps/core.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                        "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                        "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>A title</dc:title>"
                        "<cp:keywords>" +
                            tags + "</cp:keywords></cp:coreProperties>"}});
    } else if (ext == ".odt") {
        MakeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.text", true},
                       {"content.xml", "<office:document-content/>"},
                       {"meta.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
                        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\"><office:meta>"
                        "<dc:title>A title</dc:title>" +
                            (tags.empty() ? std::string() : "<meta:keyword>" + tags + "</meta:keyword>") +
                            "</office:meta></office:document-meta>"},
                       {"META-INF/manifest.xml", "<manifest/>"}});
    } else if (ext == ".mp3") {
        WriteFile(path, Mp3WithComment(tags, 256));
    } else if (const std::filesystem::path fixture = FixtureOfKind(path); !fixture.empty()) {
        WriteFile(path, ReadFile(fixture));
        if (tags.empty()) return;
        Info info;
        ReadMetadata(path, info, Settings());
        info.Keywords = tags;
        if (const Outcome written = WriteInfo(path, info, Settings()); written.problem)
            throw std::runtime_error(written.problem->detail);
    } else {
        throw std::runtime_error("no test document of the kind " + ext);
    }
}

// Makes the document and enters it into the index, as a build would.
inline std::filesystem::path MakeIndexedDocument(IndexTables& tables, const std::filesystem::path& path,
                                                 const std::string& tags) {
    MakeDocument(path, tags);
    Info info;
    ReadMetadata(path, info, Settings());
    IndexTags(tables, path.string(), info, {});
    return path;
}

}  // namespace folimo::test
