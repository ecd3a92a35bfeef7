#pragma once
// The metadata record of one document and the kinds of documents Folimo reads and writes.
#include <cstdint>
#include <optional>
#include <string>

#include "core/file_state.h"

namespace folimo {

// Kind of a document. Docx stands for every Office Open XML package (DOCX, XLSX, PPTX), Odt
// for every OpenDocument package (ODT, ODS, ODP, ODG), Jpg for JPEG pictures. The values are
// stable.
enum class DocKind : std::int32_t {
    Pdf = 0,
    Docx = 1,
    Odt = 2,
    Jpg = 3,
    Mp3 = 4,
    Png = 5,
    Tiff = 6,
    Webp = 7,
    Flac = 8,
    Ogg = 9,  // Vorbis and Opus audio
    M4a = 10,
};

// Where the PDF engine found the parts its incremental update builds on, when it read the file.
// Offsets are 64-bit and count from the header.
struct PdfReadPositions {
    bool isPdf = true;  // the file starts with "%PDF" (within its first kilobyte)
    std::int32_t encryptObjNr = -1;
    std::int32_t encryptGenNr = 0;
    // Why an encrypted file cannot be opened (a password is needed, an unknown handler); empty
    // when it was opened.
    std::string encryptionRefusal;
    bool locked = false;           // encrypted and not opened: no values could be read
    bool needsPassword = false;    // locked, and a password would open it
    bool changeForbidden = false;  // opened, but its permissions forbid changes (and the settings keep to them)
    std::string fileId;            // the trailer's /ID array, as written
    bool hasXmp = false;
    std::int64_t startXRef = -1;
    bool xrefFiltered = false;
    std::int64_t xmpOffset = 0;
    std::int64_t xmpLength = 0;
    bool xmpCompressed = false;     // the metadata stream is Flate-compressed
    bool xrefDamaged = false;       // the object table was rebuilt by scanning: do not append to it
    std::int64_t headerOffset = 0;  // bytes before "%PDF"; the other offsets count from there
    std::int32_t infoObjNr = -1;
    std::int32_t infoGenNr = 0;
    std::int32_t rootObjNr = -1;
    std::int32_t rootGenNr = 0;
    std::int32_t metadataObjNr = -1;
    std::int32_t xrefSize = 0;
    std::int64_t prevXRef = -1;
};

// What a writer needs to know of the moment the record was read.
struct ReadSnapshot {
    // The file as it stood then (set by ReadMetadata). A writer given the record refuses a file
    // that no longer stands so: another program changed it since.
    std::optional<FileState> file;
    PdfReadPositions pdf;  // PDF files only
};

// One document's metadata, copied by value wherever it is handed on. Text fields hold UTF-8.
// Dates are the texts exactly as stored in the file; they are never parsed here.
struct Info {
    DocKind DocType = DocKind::Pdf;
    std::string Title;
    std::string Author;
    std::string Subject;
    std::string Producer;
    std::string Keywords;  // the tag list, tags joined by one delimiter
    std::string CreationDate;
    std::string ModDate;
    std::string Creator;
    std::string Comments;
    std::string Category;
    // A PDF whose content is encrypted. Opened (the empty password or one the user gave), it
    // reads and writes as any other; else it shows no values and is not written.
    bool Encrypted = false;
    std::string Artist;
    std::string Album;
    std::string Year;
    ReadSnapshot snapshot;  // not metadata: what the writers compare and build on
};

// Resets every field except DocType to its initial value. Every reader starts with it.
void ResetKeepingKind(Info& info);

}  // namespace folimo
