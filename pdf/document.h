#pragma once
// The object table of one PDF and access to its objects. The table is built from the whole
// chain of cross-reference sections (classic tables, streams, hybrids; every /Prev and
// /XRefStm followed, the newest definition of an object winning), or, for a file whose
// cross-reference data are damaged, rebuilt by scanning the file for "n g obj" as other PDF
// readers do. Object lookups never throw; they answer "not found".
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/security.h"
#include "pdf/syntax.h"

namespace folimo::pdf {

// Where one object is stored.
struct ObjectLocation {
    std::int32_t ObjNr = 0;
    std::int64_t Offset = 0;        // file offset of "n g obj", or the index inside an object stream
    std::int32_t StreamObjNr = -1;  // the object stream holding it; -1 for an object in the file
    std::int32_t Section = 0;       // which section defined it: 0 is the newest, -1 a rebuilt entry
};

// The trailer values, each from the newest section that has it.
struct TrailerValues {
    PdfValue Root, Info, Encrypt, ID, Size;
    std::int64_t Prev = -1;  // /Prev of the newest section
};

// A stream object: its dictionary and where its data lie.
struct PdfStream {
    PdfDict dict;
    std::string_view data;         // the raw (still encoded) bytes
    std::int64_t fileOffset = -1;  // offset of the first data byte in the file; -1 inside other data
    bool filtered = false;         // the dictionary names a /Filter
    ObjectId id;                   // the object it is; none for a stream read from other data
};

// An XMP metadata stream and its packet.
struct MetadataStream {
    PdfStream stream;
    std::optional<std::string> packet;  // the decoded data; nothing under a filter Folimo cannot undo
};

// The unsigned big-endian value of up to 8 bytes (a field of a cross-reference stream row).
std::uint64_t ReadBigEndian(std::string_view bytes);

// The bytes of the file a reading looked at, for a reader that holds only parts of the file in
// memory: once every range looked at is one it holds, what it read is what the whole file says.
// Ranges count from `origin`, the first byte of the file.
struct Coverage {
    const char* origin = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [from, to)
    bool whole = false;  // the reading wanted to scan the whole file (a rebuild), and did not
};

class PdfFile {
public:
    // With a coverage, every range of the file that is looked at is entered there.
    explicit PdfFile(Buffer file, Coverage* coverage = nullptr);

    // Reads the cross-reference chain from the last "startxref". False when no section at all
    // could be read.
    bool ReadCrossReference();
    // Rebuilds the object table and the missing trailer values by scanning the whole file.
    // Runs at most once; later calls do nothing. With a coverage it only says so there.
    void Rebuild();
    bool rebuilt() const { return rebuilt_; }

    std::int64_t startXRef() const { return startXRef_; }
    bool newestIsStream() const { return newestIsStream_; }
    bool newestFiltered() const { return newestFiltered_; }
    const TrailerValues& trailer() const { return trailer_; }
    // The newest definition of an object.
    std::optional<ObjectLocation> Find(std::int64_t objNr) const;

    // The position just after "n g obj" of an object stored in the file, after checking that
    // the table's offset really leads there.
    std::optional<std::size_t> GotoObject(std::int64_t objNr, std::int64_t* generation = nullptr) const;
    bool IsInObjectStream(std::int64_t objNr) const;
    // The text of an object stored in an object stream.
    std::optional<std::string_view> GetObjectStreamText(std::int64_t objNr);
    // The text at which an object's value starts, wherever it is stored.
    std::optional<std::string_view> ObjectText(std::int64_t objNr);

    // Follows references (a bounded number of steps) to the value they name.
    PdfValue Resolve(PdfValue value);
    // The dictionary value of an object, or a direct dictionary value.
    std::optional<PdfDict> DictionaryOf(PdfValue value);

    // The stream object with this number.
    std::optional<PdfStream> GetStream(std::int64_t objNr);
    // A stream's data with its /Filter (FlateDecode, alone or in an array) and PNG predictor
    // undone. Nothing for other filters or undecodable data.
    std::optional<std::string> DecodeStream(const PdfStream& stream);

    // The object with this number when it is an XMP metadata stream: a stream with /Type
    // /Metadata and /Subtype /XML, or (as some writers leave the type out) /Subtype /XML around
    // an XMP packet. Anything else a catalog's /Metadata may name by mistake (an image, a page's
    // content, an object inside an object stream, an object that is not there) is none: its
    // bytes are no packet, and a writer must leave it as it is.
    std::optional<MetadataStream> GetMetadataStream(std::int64_t objNr);

    Buffer buffer() const { return file_; }

    // Decrypts what is read from now on (strings through StringOf, streams through
    // DecodeStream) with the handler, which must outlive the file. Objects read from object
    // streams before are read again.
    void SetSecurity(const Security* security);
    const Security* security() const { return security_; }
    // The object whose strings a value found at this reference lies in: none inside an object
    // stream (the object stream is encrypted as a whole) and for a direct value.
    ObjectId HolderOf(const PdfValue& reference) const;
    // The bytes of a string value that lies in the object `holder`, references followed,
    // decrypted; nothing when the value is no string.
    std::optional<std::string> StringOf(PdfValue value, ObjectId holder);
    // The method that encrypts a stream's data: none for cross-reference streams, metadata
    // streams of a file that leaves them in clear, and a /Crypt filter naming /Identity.
    CryptMethod StreamMethod(const PdfStream& stream);
    // The name of the crypt filter a stream's /Filter starts with (/Crypt), "/Identity" when its
    // parameters name none; nothing when it starts with no /Crypt.
    std::optional<std::string> CryptFilterName(const PdfStream& stream);

private:
    bool ReadXRefTable(std::size_t pos, PdfDict& trailerDict);
    bool ReadXRefStream(std::size_t pos, PdfDict& dict);
    void MergeTrailer(const PdfDict& dict);
    void AddEntry(const ObjectLocation& entry);
    std::optional<PdfStream> StreamAt(Buffer text, std::size_t pos, std::int64_t baseOffset);
    // The stream's one decoding filter and its parameters, a /Crypt filter left out; false for a
    // chain of several.
    bool SingleFilter(const PdfStream& stream, PdfValue& filter, PdfValue& parms);
    void AddObjectStreamEntries();
    void FindCatalog();

    struct ObjectStream {
        std::string data;
        std::int64_t first = 0;
        std::map<std::int64_t, std::int64_t> offsets;  // object number -> offset after /First
        std::vector<std::int64_t> order;               // offsets in header order
    };
    ObjectStream* LoadObjectStream(std::int64_t streamNr);

    // A subsection of a classic table whose entries all have the standard 20 bytes: its entries
    // are looked up when asked for, not parsed ahead (a table may list thousands of objects
    // where the metadata need three).
    struct TableRange {
        std::int64_t first = 0, count = 0;
        std::size_t offset = 0;  // of the first entry
        std::int32_t section = 0;
    };
    std::optional<ObjectLocation> FromTable(const TableRange& range, std::int64_t objNr) const;

    // Enters [from, to) of the text into the coverage when the text lies in the file, with a few
    // bytes more for what a parse looks at beyond where it stops.
    void Touch(Buffer text, std::size_t from, std::size_t to) const;

    Buffer file_;
    Coverage* coverage_ = nullptr;
    std::unordered_map<std::int64_t, ObjectLocation> objects_;
    std::vector<TableRange> tables_;
    std::int32_t section_ = 0;  // the section being read
    TrailerValues trailer_;
    std::int64_t startXRef_ = -1;
    bool newestIsStream_ = false;
    bool newestFiltered_ = false;
    bool rebuilt_ = false;
    std::map<std::int64_t, ObjectStream> objectStreams_;
    std::set<std::int64_t> brokenStreams_;
    int resolving_ = 0;  // depth of nested length and reference lookups
    const Security* security_ = nullptr;
};

}  // namespace folimo::pdf
