#include "pdf/pdf_reader.h"

#include "core/error.h"
#include "core/separator.h"
#include "pdf/document.h"
#include "pdf/mapped_file.h"
#include "pdf/security.h"
#include "pdf/text_string.h"
#include "xmp/xmp_packet.h"

namespace folimo {
namespace {
using namespace folimo::pdf;
using xmp::ParseXmpPacket;
using xmp::XmpValues;

bool IsObjectNumber(const PdfValue& v) {
    return v.kind == ValueKind::Reference && v.number >= 0 && v.number <= 0x7FFFFFFF;
}

// The text of a dictionary value: a string, or a reference to one, decoded to UTF-8. The
// dictionary lies in `holder`, whose key encrypts its strings.
std::string InfoString(PdfFile& file, const PdfDict& dict, std::string_view key, ObjectId holder) {
    const auto bytes = file.StringOf(dict.get(key), holder);
    return bytes ? DecodeTextString(*bytes) : std::string();
}

// The dictionary of an object wherever it is stored; the table is rebuilt once when the
// object is not where it should be.
std::optional<PdfDict> LocateDictionary(PdfFile& file, const PdfValue& ref) {
    if (ref.kind == ValueKind::Dictionary) return file.DictionaryOf(ref);
    if (!IsObjectNumber(ref)) return std::nullopt;
    auto dict = file.DictionaryOf(ref);
    if (!dict && !file.rebuilt()) {
        file.Rebuild();
        dict = file.DictionaryOf(ref);
    }
    return dict;
}

// The packet of the catalog's metadata stream. An object that is no metadata stream gives none,
// whatever its bytes hold.
void ReadXmp(PdfFile& file, Info& info, std::int64_t metadataNr, char separator, std::optional<XmpValues>& xmp) {
    info.snapshot.pdf.metadataObjNr = static_cast<std::int32_t>(metadataNr);
    info.snapshot.pdf.xmpOffset = -1;
    if (!file.IsInObjectStream(metadataNr) && !file.GotoObject(metadataNr) && !file.rebuilt()) {
        file.Rebuild();  // the object is not where the table says
    }
    const auto metadata = file.GetMetadataStream(metadataNr);
    if (!metadata) return;
    info.snapshot.pdf.xmpOffset = metadata->stream.fileOffset;
    info.snapshot.pdf.xmpLength = static_cast<std::int64_t>(metadata->stream.data.size());
    info.snapshot.pdf.xmpCompressed = metadata->stream.filtered;
    if (!metadata->packet) return;
    xmp = ParseXmpPacket(*metadata->packet, separator);
    info.snapshot.pdf.hasXmp = info.snapshot.pdf.xmpOffset >= 0 && xmp.has_value();
}

void FillTrailerFields(Info& info, const PdfFile& file) {
    const TrailerValues& t = file.trailer();
    info.snapshot.pdf.startXRef = file.startXRef();
    if (t.Size.kind == ValueKind::Number && t.Size.number >= 0 && t.Size.number <= 0x7FFFFFFF) {
        info.snapshot.pdf.xrefSize = static_cast<std::int32_t>(t.Size.number);
    }
    if (IsObjectNumber(t.Root)) {
        info.snapshot.pdf.rootObjNr = static_cast<std::int32_t>(t.Root.number);
        info.snapshot.pdf.rootGenNr = static_cast<std::int32_t>(t.Root.generation);
    }
    if (IsObjectNumber(t.Info)) {
        info.snapshot.pdf.infoObjNr = static_cast<std::int32_t>(t.Info.number);
        info.snapshot.pdf.infoGenNr = static_cast<std::int32_t>(t.Info.generation);
    }
    info.Encrypted = static_cast<bool>(t.Encrypt);
    if (IsObjectNumber(t.Encrypt)) {
        info.snapshot.pdf.encryptObjNr = static_cast<std::int32_t>(t.Encrypt.number);
        info.snapshot.pdf.encryptGenNr = static_cast<std::int32_t>(t.Encrypt.generation);
    }
    if (t.ID.kind == ValueKind::Array && t.ID.text.size() >= 2) {
        info.snapshot.pdf.fileId = std::string(t.ID.text.substr(1, t.ID.text.size() - 2));
    }
    info.snapshot.pdf.prevXRef = t.Prev;
    info.snapshot.pdf.xrefFiltered = file.newestFiltered();
    info.snapshot.pdf.xrefDamaged = file.rebuilt();
}

// The preferred source gives each field it holds; the other fills the fields it lacks.
void Merge(Info& info, const XmpValues& preferred, const XmpValues& other) {
    const auto pick = [](const std::string& a, const std::string& b) { return a.empty() ? b : a; };
    info.Title = pick(preferred.title, other.title);
    info.Author = pick(preferred.author, other.author);
    info.Subject = pick(preferred.subject, other.subject);
    info.Keywords = pick(preferred.keywords, other.keywords);
    info.Creator = pick(preferred.creator, other.creator);
    info.Producer = pick(preferred.producer, other.producer);
    info.CreationDate = pick(preferred.created, other.created);
    info.ModDate = pick(preferred.modified, other.modified);
}

// Opens an encrypted file with the empty password or the one given, or says in the record why it
// cannot be opened (then nothing else is read) or written. `opened` keeps the handler of an
// earlier reading of the same file, whose key need not be worked out again (revision 6 takes
// thousands of hash rounds); it must outlive the file.
const Security* OpenEncrypted(PdfFile& file, Info& info, const Settings& settings,
                              const std::optional<std::string>& password, std::optional<Security>& opened) {
    if (!opened) {
        SecurityOpening opening = OpenSecurity(file, password);
        if (!opening.security) {
            info.snapshot.pdf.encryptionRefusal = opening.reason;
            info.snapshot.pdf.locked = true;
            info.snapshot.pdf.needsPassword = opening.needsPassword;
            return nullptr;
        }
        opened = std::move(opening.security);
    }
    info.snapshot.pdf.changeForbidden = !opened->mayModify() && !settings.read(keys::TagRestrictedPdf);
    return &*opened;
}

void ReadFromBuffer(Info& info, std::string_view bytes, const Settings& settings, Coverage* coverage,
                    const std::optional<std::string>& password, std::optional<Security>& opened) {
    ResetKeepingKind(info);
    info.DocType = DocKind::Pdf;
    const std::size_t header = PdfHeaderOffset(bytes);
    if (header == std::string_view::npos) {
        info.snapshot.pdf.isPdf = false;
        return;
    }
    // In a file with bytes before its header, offsets count from the header, as other PDF
    // readers take them; unless they work from the file's start.
    info.snapshot.pdf.headerOffset = static_cast<std::int64_t>(header);
    std::optional<PdfFile> chosen;
    chosen.emplace(bytes.substr(header), coverage);
    const auto works = [](PdfFile& f) {
        return f.ReadCrossReference() && f.trailer().Root && f.DictionaryOf(f.trailer().Root);
    };
    if (!works(*chosen) && header > 0) {
        PdfFile whole(bytes, coverage);
        if (works(whole)) {
            chosen.emplace(std::move(whole));
            info.snapshot.pdf.headerOffset = 0;
        }
    }
    PdfFile& file = *chosen;
    if (!file.trailer().Root) file.Rebuild();
    FillTrailerFields(info, file);
    if (info.Encrypted) {
        const Security* security = OpenEncrypted(file, info, settings, password, opened);
        if (!security) return;
        file.SetSecurity(security);
    }

    std::optional<XmpValues> xmp;
    if (const auto catalog = LocateDictionary(file, file.trailer().Root)) {
        const PdfValue metadata = catalog->get("/Metadata");
        if (IsObjectNumber(metadata)) {
            ReadXmp(file, info, metadata.number, SeparatorFromSetting(settings.read(keys::Separator)), xmp);
        }
    }
    XmpValues dictionary;
    if (const auto dict = LocateDictionary(file, file.trailer().Info)) {
        const ObjectId holder = file.HolderOf(file.trailer().Info);
        dictionary.title = InfoString(file, *dict, "/Title", holder);
        dictionary.author = InfoString(file, *dict, "/Author", holder);
        dictionary.subject = InfoString(file, *dict, "/Subject", holder);
        dictionary.keywords = InfoString(file, *dict, "/Keywords", holder);
        dictionary.creator = InfoString(file, *dict, "/Creator", holder);
        dictionary.producer = InfoString(file, *dict, "/Producer", holder);
        dictionary.created = InfoString(file, *dict, "/CreationDate", holder);
        dictionary.modified = InfoString(file, *dict, "/ModDate", holder);
    }
    FillTrailerFields(info, file);  // a rebuild may have found trailer values
    const XmpValues fromXmp = xmp.value_or(XmpValues{});
    if (settings.read(keys::XmlPrio))
        Merge(info, fromXmp, dictionary);
    else
        Merge(info, dictionary, fromXmp);
}

}  // namespace

std::size_t PdfHeaderOffset(std::string_view bytes) {
    std::size_t cur = 0;
    if (!FindText(bytes, cur, kHeaderWindow, "%PDF", 0, true)) return std::string_view::npos;
    return cur - 4;
}

void ReadPdfMetadataFromBuffer(Info& info, std::string_view bytes, const Settings& settings, Coverage* coverage) {
    std::optional<Security> opened;
    ReadFromBuffer(info, bytes, settings, coverage, std::nullopt, opened);
}

void ReadPdfMetadataFromBuffer(Info& info, std::string_view bytes, const Settings& settings) {
    std::optional<Security> opened;
    ReadFromBuffer(info, bytes, settings, nullptr, std::nullopt, opened);
}

void ReadPdfMetadata(Info& info, const std::filesystem::path& path, const Settings& settings) {
    // Read from the parts of the file the reading looks at: it starts with the head and the
    // tail, and is read again with the ranges it looked at and did not have, until it had every
    // one. Then the record is exactly what the whole file gives. A reading that needs to scan
    // the whole file (damaged cross-reference data) or keeps asking for more gets the whole file
    // and reads as usual.
    PartlyReadFile file(path);
    const std::optional<std::string> password = settings.passwords().For(path);
    // Opened only where its key checks against the file's, so from bytes really read.
    std::optional<Security> opened;
    constexpr int kRounds = 6;
    for (int round = 0;; ++round) {
        if (file.complete()) {
            ReadFromBuffer(info, file.bytes(), settings, nullptr, password, opened);
            break;
        }
        Coverage coverage{file.bytes().data(), {}, false};
        ReadFromBuffer(info, file.bytes(), settings, &coverage, password, opened);
        const bool lacked = file.Read(coverage.ranges);
        if (lacked && round < kRounds) continue;
        if (!lacked && !coverage.whole) break;
        file.ReadRest();
    }
    if (!info.snapshot.pdf.isPdf) throw Error(path.string() + ": not a PDF file");
}

}  // namespace folimo
