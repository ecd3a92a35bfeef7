#pragma once
// The metadata record of one document and the kinds of documents Folimo reads and writes.
#include <cstdint>
#include <optional>
#include <string>

#include "core/file_state.h"

namespace folimo {

// Kind of a document. Docx stands for every Office Open XML package (DOCX, XLSX, PPTX), Odt
// for every OpenDocument package (ODT, ODS, ODP, ODG). The values are stable.
enum class DocKind : std::int32_t { Pdf = 0, Docx = 1, Odt = 2, Jpg = 3, Mp3 = 4 };

// One document's metadata, copied by value wherever it is handed on. Text fields hold UTF-8.
// Dates are the texts exactly as stored in the file; they are never parsed here.
// The fields from Encrypted on belong to the PDF engine, which keeps the positions its writer
// needs; offsets are 64-bit.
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
    bool Encrypted = false;
    std::int32_t EncryptObjNr = -1;
    std::int32_t EncryptGenNr = 0;
    std::string FileID;
    bool IsPdf = true;
    bool HasXMP = false;
    std::int64_t StartXRef = -1;
    bool XRefFiltered = false;
    std::int64_t XMPOffset = 0;
    std::int64_t XMPLength = 0;
    bool XMPCompressed = false;  // the metadata stream is Flate-compressed
    bool XRefDamaged = false;    // the object table was rebuilt by scanning: do not append to it
    std::int64_t HeaderOffset = 0;  // bytes before "%PDF"; the other offsets count from there
    std::int32_t InfoObjNr = -1;
    std::int32_t InfoGenNr = 0;
    std::int32_t RootObjNr = -1;
    std::int32_t RootGenNr = 0;
    std::int32_t MetadataObjNr = -1;
    std::int32_t XRefSize = 0;
    std::int64_t PrevXRef = -1;
    std::string Artist;
    std::string Album;
    std::string Year;
    // The file as it stood when this record was read from it (set by ReadMetadata). A writer given
    // the record refuses a file that no longer stands so: another program changed it since.
    std::optional<FileState> ReadState;
};

// Resets every field except DocType to its initial value. Every reader starts with it.
void ResetKeepingKind(Info& info);

}  // namespace folimo
