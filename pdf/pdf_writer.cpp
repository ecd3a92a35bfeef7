#include "pdf/pdf_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "pdf/document.h"
#include "pdf/mapped_file.h"
#include "pdf/pdf_date.h"
#include "pdf/security.h"
#include "pdf/text_string.h"
#include "xmp/xmp_packet.h"
#include "xmp/xmp_rewrite.h"

namespace folimo {
namespace {
using namespace folimo::pdf;
using xmp::NewPacket;
using xmp::ParseXmpPacket;
using xmp::XmpUpdate;

constexpr const char* kManagedKeys[] = {"/Title",   "/Author",   "/Keywords",     "/Subject",
                                        "/Creator", "/Producer", "/CreationDate", "/ModDate"};

bool IsManagedKey(std::string_view key) {
    for (const char* k : kManagedKeys) {
        if (key == k) return true;
    }
    return false;
}

// Whether a reader of the packet finds exactly the tags just written. A packet of unusual form
// (a namespace declaration misspelt or given twice, a property in two places) can hide them
// behind an old value that the rewrite brought back into view.
bool PacketCarriesTags(std::string_view packet, const std::vector<std::string>& tags, char separator) {
    const auto values = ParseXmpPacket(packet, separator);
    if (!values) return false;
    TagList read = TagList(separator);
    read.split(values->keywords);
    std::vector<std::string> found;
    for (const auto& tag : read.tags()) {
        if (!tag.empty()) found.push_back(tag);
    }
    return found == tags;
}

std::string XrefEntry(std::int64_t offset, std::int64_t generation) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05lld n \n", static_cast<long long>(offset),
                  static_cast<long long>(generation));
    return line;
}

// How the update's strings and streams are encrypted: as the file's are, or (an unencrypted
// file) not at all.
class UpdateCipher {
public:
    explicit UpdateCipher(const Security* security) : security_(security) {}

    // The text string as a string token of the object `id`.
    std::string TextToken(std::string_view utf8, ObjectId id) const {
        const std::string token = EncodeTextString(utf8);
        if (!security_) return token;
        std::size_t pos = 0;
        const auto bytes = StringBytes(ReadValue(token, pos, token.size()));
        return HexStringToken(security_->Encrypt(bytes.value_or(""), id, security_->strings()));
    }

    // A value of the object `from` copied into the object `to`: its text as it is when both have
    // one key, else with every string in it decrypted and encrypted again (an object moved out of
    // an object stream, whose strings were in clear).
    std::string CopiedValue(const PdfValue& value, ObjectId from, ObjectId to, int depth = 0) const {
        const bool sameKey = from.valid() && from.number == to.number && from.generation == to.generation;
        if (!security_ || sameKey || depth > 32) return std::string(value.text);
        if (value.kind == ValueKind::Literal || value.kind == ValueKind::Hex) {
            const std::string bytes = StringBytes(value).value_or("");
            const std::string plain = security_->Decrypt(bytes, from, security_->strings());
            return HexStringToken(security_->Encrypt(plain, to, security_->strings()));
        }
        if (value.kind == ValueKind::Array) {
            std::string out = "[";
            for (const PdfValue& item : ArrayItems(value)) out += CopiedValue(item, from, to, depth + 1) + " ";
            return out + "]";
        }
        if (value.kind == ValueKind::Dictionary) {
            std::size_t pos = 0;
            const auto dict = ReadDictionary(value.text, pos, value.text.size());
            if (!dict) return std::string(value.text);
            std::string out = "<<";
            for (const auto& [key, item] : dict->entries) {
                if (item) out += std::string(key) + " " + CopiedValue(item, from, to, depth + 1) + "\n";
            }
            return out + ">>";
        }
        return std::string(value.text);
    }

    // The data of a stream of the object `id`, encrypted by the method.
    std::string StreamData(std::string_view data, ObjectId id, CryptMethod method) const {
        return security_ ? security_->Encrypt(data, id, method) : std::string(data);
    }

    const Security* security() const { return security_; }

private:
    const Security* security_;
};

// One object of the appended update: a new object, or a new version of an old one, which keeps
// its number and generation (a higher generation would name another object: references to the
// old one would dangle).
struct NewObject {
    std::int64_t number = 0;
    std::int64_t generation = 0;
    std::string body;  // the text between "obj" and "endobj"
};

// Numbers for new objects: from the one asked for up, skipping every number the file uses (a
// /Size that is too small must not let a new object take an old one's place) and every number
// this update gave out already.
class FreshNumbers {
public:
    explicit FreshNumbers(const PdfFile& file) : file_(file) {}
    std::int64_t take(std::int64_t from) {
        while (file_.Find(from) || given_.count(from)) ++from;
        given_.insert(from);
        return from;
    }

private:
    const PdfFile& file_;
    std::set<std::int64_t> given_;
};

XmpUpdate PacketValues(const Info& info, const std::string& modified, const std::string& metadataDate, char separator) {
    XmpUpdate update;
    update.title = info.Title;
    update.author = info.Author;
    update.subject = info.Subject;
    update.creator = info.Creator;
    update.producer = info.Producer;
    update.created = ToXmpDate(info.CreationDate);
    update.modified = modified;
    update.metadataDate = metadataDate;
    TagList tags = TagList(separator);
    tags.split(info.Keywords);
    update.tags.emplace();
    for (const auto& tag : tags.tags()) {
        if (!tag.empty()) update.tags->push_back(tag);
    }
    update.keywords = info.Keywords;
    return update;
}

// The new metadata stream of the object `id`. In an encrypted file it is encrypted as the old one
// was: with the file's stream method, not at all when the file leaves metadata in clear, or by
// the crypt filter the old one names (`cryptFilter`), which the new one names too.
std::string MetadataStreamBody(const std::string& packet, const UpdateCipher& cipher, ObjectId id,
                               const std::optional<std::string>& cryptFilter) {
    const Security* security = cipher.security();
    CryptMethod method = CryptMethod::Identity;
    std::string filter;
    if (security && security->encryptsMetadata()) {
        method = security->streams();
        if (cryptFilter) {
            method = security->NamedFilter(*cryptFilter).value_or(method);
            filter = " /Filter [/Crypt] /DecodeParms [<< /Name " + *cryptFilter + " >>]";
        }
    }
    const std::string data = cipher.StreamData(packet, id, method);
    return "<< /Type /Metadata /Subtype /XML" + filter + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// The catalog with /Metadata naming another object; every other entry as it was, indirect
// values as the references they are. `from` is the object the catalog was read from, `to` the
// new version.
std::string CatalogBody(const PdfDict& catalog, std::int64_t metadataNr, const UpdateCipher& cipher, ObjectId from,
                        ObjectId to) {
    std::string body = "<<";
    for (const auto& [key, value] : catalog.entries) {
        if (key != "/Metadata" && value) body += std::string(key) + " " + cipher.CopiedValue(value, from, to) + "\n";
    }
    return body + "/Metadata " + std::to_string(metadataNr) + " 0 R\n>>";
}

// The objects that carry the new packet. The packet always goes into a new object appended with
// the update, never over the old one's bytes: a signature covers the bytes of the revision it
// signs, which must stay as they were. When the catalog's /Metadata names a metadata stream, the
// new object is a new version of it; when it names anything else (an image, a page's content, an
// object inside an object stream, nothing), that object stays as it is, and a new stream under a
// fresh number and a new version of the catalog that names it carry the packet. A catalog
// without /Metadata gets none. Raises Error when the file is not the one the record was read
// from or the packet would not read back the tags.
std::vector<NewObject> MetadataObjects(PdfFile& file, const PdfDict& catalog, const Info& info, const XmpUpdate& update,
                                       char separator, FreshNumbers& numbers, const UpdateCipher& cipher) {
    const PdfValue metadataRef = catalog.get("/Metadata");
    if (metadataRef.kind != ValueKind::Reference) return {};
    if (info.snapshot.pdf.metadataObjNr >= 0 && metadataRef.number != info.snapshot.pdf.metadataObjNr) {
        throw Error("the file changed since it was read; read it again");
    }
    const auto metadata = file.GetMetadataStream(metadataRef.number);
    if (metadata && info.snapshot.pdf.hasXmp &&
        (metadata->stream.fileOffset != info.snapshot.pdf.xmpOffset ||
         static_cast<std::int64_t>(metadata->stream.data.size()) != info.snapshot.pdf.xmpLength)) {
        throw Error("the file changed since it was read; read it again");
    }
    const std::string packet = NewPacket(metadata ? metadata->packet.value_or("") : "", update);
    if (!PacketCarriesTags(packet, *update.tags, separator)) {
        throw Error(
            "the PDF's XMP metadata are malformed in a way that would hide the new tags; the file is left as it is");
    }
    if (metadata) {
        const ObjectId id{metadataRef.number, metadataRef.generation};
        return {
            {id.number, id.generation, MetadataStreamBody(packet, cipher, id, file.CryptFilterName(metadata->stream))}};
    }

    const PdfValue& root = file.trailer().Root;
    if (file.GetStream(root.number)) throw Error("the PDF's catalog is malformed (it is a stream)");
    const std::int64_t metadataNr = numbers.take(info.snapshot.pdf.xrefSize);
    const ObjectId newCatalog{root.number, root.generation};
    return {{metadataNr, 0, MetadataStreamBody(packet, cipher, {metadataNr, 0}, std::nullopt)},
            {root.number, root.generation, CatalogBody(catalog, metadataNr, cipher, file.HolderOf(root), newCatalog)}};
}

// The information dictionary: the record's values for the managed keys, every other entry of
// the old dictionary as it was. The trailer's /Info names the old one only when that is a
// dictionary object (a stream in its place would lose its data to the new version); otherwise
// the new dictionary takes a fresh number.
NewObject InfoObject(PdfFile& file, const Info& info, FreshNumbers& numbers, const UpdateCipher& cipher) {
    std::optional<PdfDict> old;
    PdfValue ref;
    if (info.snapshot.pdf.infoObjNr >= 0 && !file.GetStream(info.snapshot.pdf.infoObjNr)) {
        ref.kind = ValueKind::Reference;
        ref.number = info.snapshot.pdf.infoObjNr;
        ref.generation = info.snapshot.pdf.infoGenNr;
        old = file.DictionaryOf(ref);
    }
    const ObjectId id = old ? ObjectId{info.snapshot.pdf.infoObjNr, info.snapshot.pdf.infoGenNr}
                            : ObjectId{numbers.take(static_cast<std::int64_t>(info.snapshot.pdf.xrefSize) + 1), 0};
    std::string dict = "<<";
    const std::pair<const char*, std::string> values[] = {{"/Title", info.Title},
                                                          {"/Author", info.Author},
                                                          {"/Keywords", info.Keywords},
                                                          {"/Subject", info.Subject},
                                                          {"/Creator", info.Creator},
                                                          {"/Producer", info.Producer},
                                                          {"/CreationDate", ToPdfDate(info.CreationDate)},
                                                          {"/ModDate", ToPdfDate(info.ModDate)}};
    for (const auto& [key, value] : values) {
        if (!value.empty()) dict += std::string(key) + " " + cipher.TextToken(value, id) + "\n";
    }
    if (old) {
        const ObjectId from = file.HolderOf(ref);
        for (const auto& [key, value] : old->entries) {
            if (!IsManagedKey(key) && value)
                dict += std::string(key) + " " + cipher.CopiedValue(value, from, id) + "\n";
        }
    }
    dict += ">>";
    return {id.number, id.generation, std::move(dict)};
}

// The text appended to a file of `fileSize` bytes: the objects, a cross-reference section with
// one subsection each, and a trailer that points to the previous section.
std::string UpdateText(const std::vector<NewObject>& objects, std::int64_t fileSize, const Info& info,
                       std::int64_t infoNr, std::int64_t infoGeneration, std::string_view encrypt,
                       std::string_view id) {
    std::string appended = "\n";
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> entries;  // number -> (offset, generation)
    for (const NewObject& object : objects) {
        entries[object.number] = {fileSize + static_cast<std::int64_t>(appended.size()), object.generation};
        appended += std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" + object.body +
                    "\nendobj\n";
    }
    std::int64_t newSize = info.snapshot.pdf.xrefSize;
    for (const auto& [number, entry] : entries) newSize = std::max(newSize, number + 1);
    const std::int64_t xrefAt = fileSize + static_cast<std::int64_t>(appended.size());
    appended += "xref\n";
    for (const auto& [number, entry] : entries) {
        appended += std::to_string(number) + " 1\n" + XrefEntry(entry.first, entry.second);
    }
    appended += "trailer\n<<\n/Root " + std::to_string(info.snapshot.pdf.rootObjNr) + " " +
                std::to_string(info.snapshot.pdf.rootGenNr) + " R/Info " + std::to_string(infoNr) + " " +
                std::to_string(infoGeneration) + " R";
    if (!encrypt.empty()) appended += "/Encrypt " + std::string(encrypt) + "\n";
    // As it stands, an array or a reference to one: the keys of an encrypted file are made from it.
    if (!id.empty()) appended += "/ID " + std::string(id) + " ";
    appended += "/Size " + std::to_string(newSize) + "\n/Prev " + std::to_string(info.snapshot.pdf.startXRef) +
                "\n>>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return appended;
}

}  // namespace

std::optional<std::string> PdfWriteRefusal(const Info& info) {
    if (!info.snapshot.pdf.isPdf) return "the file is not a PDF (it does not start with %PDF)";
    if (info.Encrypted && info.snapshot.pdf.locked) return info.snapshot.pdf.encryptionRefusal;
    if (info.Encrypted && info.snapshot.pdf.changeForbidden) return std::string(kChangeForbidden);
    if (info.snapshot.pdf.xrefDamaged)
        return "the PDF's cross-reference data are damaged; let a PDF program repair it first";
    if (info.snapshot.pdf.startXRef < 0 || info.snapshot.pdf.rootObjNr < 0 || info.snapshot.pdf.xrefSize <= 0) {
        return "the PDF's cross-reference data could not be read";
    }
    return std::nullopt;
}

bool WritePdfMetadata(const std::filesystem::path& path, Info info, const Settings& settings, std::string* reason) {
    const auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (const auto refusal = PdfWriteRefusal(info)) return refuse(*refusal);
    if (const auto problem = WriteProblem(path)) return refuse(*problem);

    try {
        const FileState readState = info.snapshot.file ? *info.snapshot.file : StateOf(path);
        const MappedFile mapped(path);
        // Offsets count from the header; bytes before it (rare) stay as they are.
        const std::int64_t base = info.snapshot.pdf.headerOffset;
        if (base < 0 || static_cast<std::uint64_t>(base) >= mapped.bytes().size()) {
            return refuse("the file changed since it was read; read it again");
        }
        const Buffer source = mapped.bytes().substr(static_cast<std::size_t>(base));
        const auto fileSize = static_cast<std::int64_t>(source.size());

        // The file must still be the one the record was read from.
        PdfFile file(source);
        const bool read = file.ReadCrossReference();
        const TrailerValues& trailer = file.trailer();
        if (!read || file.startXRef() != info.snapshot.pdf.startXRef || trailer.Root.kind != ValueKind::Reference ||
            trailer.Root.number != info.snapshot.pdf.rootObjNr) {
            return refuse("the file changed since it was read; read it again");
        }
        if (static_cast<bool>(trailer.Encrypt) != info.Encrypted) {
            return refuse("the file changed since it was read; read it again");
        }
        std::optional<Security> security;
        if (trailer.Encrypt) {
            SecurityOpening opening = OpenSecurity(file, settings.passwords().For(path));
            if (!opening.security) return refuse(opening.reason);
            security = std::move(opening.security);
            if (!security->mayModify() && !settings.read(keys::TagRestrictedPdf)) {
                return refuse(std::string(kChangeForbidden));
            }
            file.SetSecurity(&*security);
        }
        const UpdateCipher cipher(security ? &*security : nullptr);
        const auto catalog = file.DictionaryOf(trailer.Root);
        if (!catalog) return refuse("the PDF's catalog cannot be found");

        // Dates: now, in both forms, when the modification date follows the write.
        const bool changeDate = settings.read(keys::ChangeModifyDate);
        const DateStamps now = LocalStamps(std::time(nullptr));
        const char separator = SeparatorFromSetting(settings.read(keys::Separator));
        const XmpUpdate packetValues =
            PacketValues(info, changeDate ? now.xmp : ToXmpDate(info.ModDate), changeDate ? now.xmp : "", separator);
        if (changeDate) info.ModDate = now.pdf;

        FreshNumbers numbers(file);
        std::vector<NewObject> objects{InfoObject(file, info, numbers, cipher)};
        const std::int64_t infoNr = objects.front().number, infoGeneration = objects.front().generation;
        for (NewObject& object : MetadataObjects(file, *catalog, info, packetValues, separator, numbers, cipher)) {
            objects.push_back(std::move(object));
        }
        const std::string appended =
            UpdateText(objects, fileSize, info, infoNr, infoGeneration, security ? trailer.Encrypt.text : "",
                       trailer.ID ? trailer.ID.text : "");

        // The new file: the original bytes, untouched, and the update.
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return refuse(std::string("cannot open the file: ") + std::strerror(errno));
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        ReplaceFile(
            path,
            [&](int out) {
                CopyFileRange(in, out, 0, base + fileSize, path);
                WriteAll(out, appended, path);
            },
            readState);
        return true;
    } catch (const Error& e) {
        return refuse(e.what());
    }
}

}  // namespace folimo
