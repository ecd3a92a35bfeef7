/*
 * Objects of a PDF file are located and read here. ReadCrossReference follows the chain of
 * sections from the newest to the oldest and fills a map of entries and a list of fixed-width
 * tables, which Find combines; when the chain is of no use, Rebuild scans the file instead.
 * Resolve, GetStream and the other readers all start from Find, and DecodeStream turns a stream's
 * bytes into plain data. With a Coverage attached, Touch notes which bytes were looked at, so a
 * caller holding parts of the file can tell what the reading depended on. SetSecurity changes how
 * streams are decoded and therefore empties the caches.
 */
#include "pdf/document.h"

#include <algorithm>
#include <vector>

#include "pdf/inflate.h"
#include "xmp/xmp_packet.h"

namespace folimo::pdf {
using xmp::ParseXmpPacket;
namespace {

// The largest value that fits the 32-bit fields of ObjectLocation; numbers are compared with it
// before they count as entries.
constexpr std::int64_t kMaxObjectNumber = 0x7FFFFFFF;
constexpr std::size_t kMaxSections = 1024;  // cross-reference sections followed in one chain
// StreamAt and LoadObjectStream count their nesting in resolving_, so a /Length that leads back to
// its own stream ends at this depth. Resolve and StringOf count the references they follow in a
// row against the same limit.
constexpr int kMaxResolveDepth = 8;         // nested references and indirect lengths
// Limits how many object streams AddObjectStreamEntries loads, as each of them has to be decoded.
constexpr std::size_t kMaxObjectStreamsScanned = 4096;

bool IsInteger(const PdfValue& v) { return v.kind == ValueKind::Number && v.integer; }

// Reads "n g obj" at the position (white space may come first) and returns the object number;
// the position is then just after "obj".
std::optional<std::int64_t> ReadObjectHeader(Buffer buf, std::size_t& pos, std::int64_t* generation = nullptr) {
    // A copy is moved forward, so the caller's position stays where it was when the text is no
    // object header.
    std::size_t p = pos;
    const PdfValue n = ReadValue(buf, p, buf.size());
    const PdfValue g = ReadValue(buf, p, buf.size());
    const PdfValue kw = ReadValue(buf, p, buf.size());
    if (!IsInteger(n) || !IsInteger(g) || kw.kind != ValueKind::Keyword || kw.text != "obj") return std::nullopt;
    pos = p;
    if (generation) *generation = g.number;
    return n.number;
}

// Whether `count` entries of exactly 20 bytes ("oooooooooo ggggg n" and a two-byte line end)
// start at `pos`.
bool StandardEntries(Buffer buf, std::size_t pos, std::int64_t count) {
    // The count is compared by division, so that no product can overflow: 100 bytes left hold 5
    // entries, and a count of 6 is refused. `pos` must not lie beyond the end of the buffer.
    if (count <= 0 || static_cast<std::uint64_t>(count) > (buf.size() - pos) / 20) return false;
    const auto digits = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buf[at + i] < '0' || buf[at + i] > '9') return false;
        }
        return true;
    };
    // Each entry is checked, not just the first, because FromTable later computes positions and
    // reads digits without testing them.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::size_t at = pos + static_cast<std::size_t>(i) * 20;
        const char flag = buf[at + 17];
        // The offset takes bytes 0 to 9, the generation 11 to 15, the flag 17 and the line end 18
        // and 19. Space and LF, space and CR, or CR and LF are accepted as the line end.
        const bool lineEnd = (buf[at + 18] == ' ' && (buf[at + 19] == '\n' || buf[at + 19] == '\r')) ||
                             (buf[at + 18] == '\r' && buf[at + 19] == '\n');
        if (!digits(at, 10) || buf[at + 10] != ' ' || !digits(at + 11, 5) || buf[at + 16] != ' ' ||
            (flag != 'n' && flag != 'f') || !lineEnd) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Takes the first eight bytes at most, which fill the 64 bits. The bytes 01 02 give 1 * 256 + 2 =
// 258, and no bytes give 0, which the fields of width zero in cross-reference streams rely on.
std::uint64_t ReadBigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (const char c : bytes.substr(0, 8)) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// Nothing is read yet: lookups find no object until ReadCrossReference or Rebuild has run.
PdfFile::PdfFile(Buffer file, Coverage* coverage) : file_(file), coverage_(coverage) {}

// Notes that bytes `from` to `to` of `text` were looked at. Positions are counted from
// coverage_->origin and not from the start of file_: for a text 100 bytes after the origin, 10 to
// 30 is noted as 110 to 194, the 64 bytes of lookahead included, or less at the end of the file.
void PdfFile::Touch(Buffer text, std::size_t from, std::size_t to) const {
    if (!coverage_ || text.empty() || from >= to) return;
    // Lookahead: a token's end and a keyword after it are told by the bytes that follow.
    constexpr std::size_t kBeyond = 64;
    const char* const fileEnd = file_.data() + file_.size();
    if (text.data() < file_.data() || text.data() >= fileEnd) return;  // decoded data, not the file
    const auto base = static_cast<std::size_t>(text.data() - coverage_->origin);
    const auto limit = static_cast<std::size_t>(fileEnd - coverage_->origin);
    coverage_->ranges.emplace_back(base + from, std::min(base + to + kBeyond, limit));
}

std::optional<ObjectLocation> PdfFile::FromTable(const TableRange& range, std::int64_t objNr) const {
    // The lower bound is tested first, so the difference is not negative when it is compared with
    // the count.
    if (objNr < range.first || objNr - range.first >= range.count) return std::nullopt;
    // Entries have a fixed width, so the place is computed: in a range that starts with object 10,
    // object 12 lies 2 * 20 = 40 bytes after the range's offset.
    const std::size_t at = range.offset + static_cast<std::size_t>(objNr - range.first) * 20;
    Touch(file_, at, at + 20);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < 10; ++i) offset = offset * 10 + (file_[at + i] - '0');
    if (file_[at + 17] != 'n' || offset <= 0) return std::nullopt;  // a free entry defines nothing
    // The -1 stands where the number of an object stream would be and means that the object lies
    // directly in the file.
    return ObjectLocation{static_cast<std::int32_t>(objNr), offset, -1, range.section};
}

// Sections are numbered from the newest, 0, upward, so the lowest number wins. An entry of section
// 2 in objects_ gives way to an entry in use from a table of section 0. Entries from Rebuild carry
// -1 and so win over all tables.
std::optional<ObjectLocation> PdfFile::Find(std::int64_t objNr) const {
    std::optional<ObjectLocation> best;
    if (const auto it = objects_.find(objNr); it != objects_.end()) best = it->second;
    for (const TableRange& range : tables_) {
        if (best && best->Section <= range.section) continue;  // a newer definition is known
        if (auto entry = FromTable(range, objNr)) best = entry;
    }
    return best;
}

// Callers leave the section out; it is taken from section_, which ReadCrossReference sets before
// it reads a section. For an object in an object stream, Offset holds the index within that stream
// and not a file position.
void PdfFile::AddEntry(const ObjectLocation& entry) {
    if (entry.ObjNr < 0 || entry.ObjNr > kMaxObjectNumber) return;
    ObjectLocation e = entry;
    e.Section = section_;
    objects_.try_emplace(e.ObjNr, e);  // sections are read newest first: the first one wins
}

// Fills only the slots that are still empty, so it must be called with the newest dictionary
// first. /Prev is not merged, as it belongs to one section.
void PdfFile::MergeTrailer(const PdfDict& dict) {
    const auto fill = [&](PdfValue& slot, const char* key) {
        if (!slot) slot = dict.get(key);
    };
    fill(trailer_.Root, "/Root");
    fill(trailer_.Info, "/Info");
    fill(trailer_.Encrypt, "/Encrypt");
    fill(trailer_.ID, "/ID");
    fill(trailer_.Size, "/Size");
}

bool PdfFile::ReadCrossReference() {
    // The search runs backward from the end, so the last "startxref" is found, the one that the
    // newest update wrote. `cur` then stands after the word, where the number follows.
    std::size_t cur = file_.size();
    const bool found = FindText(file_, cur, file_.size(), "startxref", 0, false);
    Touch(file_, cur > 9 ? cur - 9 : 0, file_.size());  // the backward search looked at all of it
    if (!found) return false;
    std::int64_t offset = -1;
    if (!GetNumber(file_, cur, offset)) return false;
    startXRef_ = offset;

    // Sections still to read: their offset, and whether only their entries count (the stream
    // named by a hybrid file's /XRefStm, whose own trailer values and /Prev do not).
    std::vector<std::pair<std::int64_t, bool>> pending{{offset, false}};
    // A /Prev that leads back to a section already read ends there instead of going round. The set
    // also gives the section numbers and limits the chain.
    std::set<std::int64_t> visited;
    bool any = false;
    bool newest = true;
    while (!pending.empty() && visited.size() < kMaxSections) {
        const auto [at, entriesOnly] = pending.back();
        pending.pop_back();
        // Offsets outside the file and ones already visited are dropped; the rest of the pending
        // sections are still read.
        if (at < 0 || static_cast<std::uint64_t>(at) >= file_.size() || !visited.insert(at).second) continue;
        std::size_t pos = static_cast<std::size_t>(at);
        SkipWhiteAndComments(file_, pos, file_.size());
        PdfDict dict;
        std::size_t afterKeyword = pos;
        const bool classic = IsString(file_, afterKeyword, "xref") && EndsToken(file_, afterKeyword);
        Touch(file_, static_cast<std::size_t>(at), afterKeyword + 4);
        // The current offset is already in `visited`, so the first section gets number 0. A
        // section that cannot be read uses up its number, which does no harm, since only the order
        // of the numbers counts.
        section_ = static_cast<std::int32_t>(visited.size() - 1);
        // A section that fails gives no /Prev either, so the chain goes on only with what is
        // already pending.
        if (!(classic ? ReadXRefTable(afterKeyword, dict) : ReadXRefStream(pos, dict))) continue;
        any = true;
        if (entriesOnly) continue;
        const PdfValue prev = dict.get("/Prev");
        // These values describe the file's latest section alone, so they are taken once, from the
        // first section that was read and is not a hybrid file's extra stream.
        if (newest) {
            newestIsStream_ = !classic;
            newestFiltered_ = !classic && static_cast<bool>(dict.get("/Filter"));
            if (IsInteger(prev)) trailer_.Prev = prev.number;
            newest = false;
        }
        MergeTrailer(dict);
        // `pending` works as a stack. /Prev goes in first and /XRefStm on top of it, so a hybrid
        // file's stream is read right after its own table and its entries win over those of older
        // sections.
        if (IsInteger(prev)) pending.emplace_back(prev.number, false);
        if (const PdfValue stm = dict.get("/XRefStm"); classic && IsInteger(stm))
            pending.emplace_back(stm.number, true);
    }
    return any;
}

bool PdfFile::ReadXRefTable(std::size_t pos, PdfDict& trailerDict) {
    const std::size_t size = file_.size();
    // However the table ends, everything from its start to where the reading stopped counts.
    struct Looked {
        const PdfFile& file;
        std::size_t from;
        // This is a reference to `pos`, so the destructor sees where the reading stopped at
        // whichever return.
        const std::size_t& to;
        ~Looked() { file.Touch(file.file_, from, std::max(from, to)); }
    } looked{*this, pos, pos};
    for (;;) {
        SkipWhiteAndComments(file_, pos, size);
        if (IsString(file_, pos, "trailer")) {
            auto dict = ReadDictionary(file_, pos, size);
            if (!dict) return false;
            trailerDict = std::move(*dict);
            return true;
        }
        const PdfValue first = ReadValue(file_, pos, size);
        const PdfValue count = ReadValue(file_, pos, size);
        if (!IsInteger(first) || !IsInteger(count)) return false;
        // Every entry takes at least 18 bytes: a count beyond the file is not believed.
        if (static_cast<std::uint64_t>(count.number) > (size - pos) / 18 + 1) return false;
        std::size_t start = pos;
        SkipWhiteAndComments(file_, start, size);
        // A regular table is kept as a range, and FromTable reads an entry when it is asked for,
        // so a large table does not fill the map with objects that nobody wants.
        if (StandardEntries(file_, start, count.number)) {
            tables_.push_back({first.number, count.number, start, section_});
            pos = start + static_cast<std::size_t>(count.number) * 20;
            continue;
        }
        Touch(file_, start, start + static_cast<std::size_t>(std::max<std::int64_t>(count.number, 0)) * 20);
        // A table with other spacing or line ends is read token by token. Entries added before one
        // that cannot be read stay, though the section as a whole then counts as failed.
        for (std::int64_t i = 0; i < count.number; ++i) {
            const PdfValue offset = ReadValue(file_, pos, size);
            const PdfValue generation = ReadValue(file_, pos, size);
            const PdfValue flag = ReadValue(file_, pos, size);
            if (!IsInteger(offset) || !IsInteger(generation) || flag.kind != ValueKind::Keyword) return false;
            if (flag.text == "n" && offset.number > 0)
                AddEntry({static_cast<std::int32_t>(first.number + i), offset.number, -1});
        }
    }
}

// Returns true as soon as the object is a stream with a /W array, even if its rows cannot be used,
// because the dictionary still gives the trailer values and the /Prev that the caller follows.
bool PdfFile::ReadXRefStream(std::size_t pos, PdfDict& dict) {
    const std::size_t start = pos;
    const auto number = ReadObjectHeader(file_, pos);
    Touch(file_, start, std::max(start + 1, pos));
    if (!number) return false;
    // The stream is read directly and not through GetStream, so it has no object id and
    // StreamMethod takes it as unencrypted, as PDF requires for cross-reference streams.
    auto stream = StreamAt(file_, pos, 0);
    if (!stream) return false;
    const PdfValue w = stream->dict.get("/W");
    if (w.kind != ValueKind::Array) return false;
    dict = stream->dict;

    const auto widths = ArrayItems(w);
    if (widths.size() != 3) return true;
    std::size_t width[3];
    for (int i = 0; i < 3; ++i) {
        // A field wider than eight bytes does not fit the 64 bits that ReadBigEndian returns.
        if (!IsInteger(widths[i]) || widths[i].number > 8) return true;
        width[i] = static_cast<std::size_t>(widths[i].number);
    }
    const std::size_t rowSize = width[0] + width[1] + width[2];
    const auto data = DecodeStream(*stream);
    if (!data || rowSize == 0) return true;

    std::vector<std::pair<std::int64_t, std::int64_t>> sections;
    const auto index = ArrayItems(stream->dict.get("/Index"));
    // /Index holds pairs of a first object number and a count; a single number left over at the
    // end is ignored.
    for (std::size_t i = 0; i + 1 < index.size(); i += 2) {
        if (IsInteger(index[i]) && IsInteger(index[i + 1])) sections.emplace_back(index[i].number, index[i + 1].number);
    }
    if (sections.empty()) {
        // Without a usable /Index the rows describe the objects from 0 up to /Size, the default
        // that PDF gives.
        const PdfValue size = stream->dict.get("/Size");
        sections.emplace_back(0, IsInteger(size) ? size.number : 0);
    }
    // Division leaves out an incomplete row at the end, so the cuts below stay inside the data.
    const std::size_t rows = data->size() / rowSize;
    std::size_t row = 0;
    for (const auto& [first, count] : sections) {
        // `row` runs on over all sections while `i` starts again in each. With /Index [0 1 10 2],
        // row 0 describes object 0, and rows 1 and 2 describe objects 10 and 11.
        for (std::int64_t i = 0; i < count && row < rows; ++i, ++row) {
            const std::string_view bytes = std::string_view(*data).substr(row * rowSize, rowSize);
            // With widths 1, 2 and 1 the row 01 01 00 00 gives type 1, offset 256 and generation
            // 0. When the type field has no width, PDF takes the type as 1.
            const std::uint64_t type = width[0] ? ReadBigEndian(bytes.substr(0, width[0])) : 1;
            const std::uint64_t f2 = ReadBigEndian(bytes.substr(width[0], width[1]));
            const std::uint64_t f3 = ReadBigEndian(bytes.substr(width[0] + width[1], width[2]));
            const std::int64_t objNr = first + i;
            if (objNr > kMaxObjectNumber) break;
            // Type 1 is an object in the file at offset f2. Type 2 is an object in the object
            // stream numbered f2, at index f3. Other types, free entries among them, define
            // nothing.
            if (type == 1 && f2 > 0 && f2 < file_.size()) {
                AddEntry({static_cast<std::int32_t>(objNr), static_cast<std::int64_t>(f2), -1});
            } else if (type == 2 && f2 <= static_cast<std::uint64_t>(kMaxObjectNumber) &&
                       f3 <= static_cast<std::uint64_t>(kMaxObjectNumber)) {
                AddEntry(
                    {static_cast<std::int32_t>(objNr), static_cast<std::int64_t>(f3), static_cast<std::int32_t>(f2)});
            }
        }
    }
    return true;
}

// Returns the position just after "obj" for an object that lies directly in the file. Objects in
// object streams have no such position and give nothing, as do offsets outside the file.
std::optional<std::size_t> PdfFile::GotoObject(std::int64_t objNr, std::int64_t* generation) const {
    const auto entry = Find(objNr);
    if (!entry || entry->StreamObjNr >= 0 || entry->Offset < 0 ||
        static_cast<std::uint64_t>(entry->Offset) >= file_.size()) {
        return std::nullopt;
    }
    std::size_t pos = static_cast<std::size_t>(entry->Offset);
    const auto number = ReadObjectHeader(file_, pos, generation);
    Touch(file_, static_cast<std::size_t>(entry->Offset), std::max(static_cast<std::size_t>(entry->Offset) + 1, pos));
    // The header must carry the number asked for, so a wrong offset gives nothing instead of some
    // other object.
    if (!number || *number != objNr) return std::nullopt;
    return pos;
}

bool PdfFile::IsInObjectStream(std::int64_t objNr) const {
    const auto entry = Find(objNr);
    return entry && entry->StreamObjNr >= 0;
}

// Reads a stream whose dictionary starts at `pos`. `baseOffset` is where `text` begins in the
// file; a negative one makes the stream's fileOffset -1. The object id is left unset, and
// GetStream adds it.
std::optional<PdfStream> PdfFile::StreamAt(Buffer text, std::size_t pos, std::int64_t baseOffset) {
    // However the stream ends, everything from its dictionary to where the reading stopped counts.
    struct Looked {
        const PdfFile& file;
        Buffer text;
        std::size_t from;
        std::size_t to;
        ~Looked() { file.Touch(text, from, std::max(from + 1, to)); }
    } looked{*this, text, pos, pos};
    auto dict = ReadDictionary(text, pos, text.size());
    looked.to = pos;
    if (!dict) return std::nullopt;
    SkipWhiteAndComments(text, pos, text.size());
    // The bound is moved before the test for the six letters of "stream", so that a failed test
    // counts as bytes looked at too.
    looked.to = pos + 6;
    if (!IsString(text, pos, "stream")) return std::nullopt;
    // One line end after the keyword is not part of the data: CR LF, LF or a CR alone.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    const std::size_t start = pos;

    std::int64_t length = -1;
    PdfValue lengthValue = dict->get("/Length");
    // The length may be an object of its own, and finding it can mean loading an object stream,
    // which comes back to this method. The counter ends such a circle; the length then stays
    // unknown and the search below finds the end.
    if (lengthValue.kind == ValueKind::Reference && resolving_ < kMaxResolveDepth) {
        ++resolving_;
        lengthValue = Resolve(lengthValue);
        --resolving_;
    }
    if (IsInteger(lengthValue)) length = lengthValue.number;

    // Believe the length when "endstream" follows it; otherwise find "endstream".
    bool good = false;
    // The length is compared with the bytes that are left before it is added to `start`, so the
    // sum cannot leave the text.
    if (length >= 0 && static_cast<std::uint64_t>(length) <= text.size() - start) {
        std::size_t after = start + static_cast<std::size_t>(length);
        SkipWhiteAndComments(text, after, text.size());
        looked.to = std::max(looked.to, after + 9);
        good = IsString(text, after, "endstream");
    }
    if (!good) {
        std::size_t q = start;
        const bool found = FindText(text, q, text.size(), "endstream", 0, true);
        looked.to = std::max(looked.to, q);
        if (!found) return std::nullopt;
        // `q` stands after the nine letters of "endstream". One line end before the word is cut
        // off: with data "abc", CR, LF from 100, `q` is 114, `end` goes from 105 to 104 to 103,
        // and the length is 3.
        std::size_t end = q - 9;
        if (end > start && text[end - 1] == '\n') --end;
        if (end > start && text[end - 1] == '\r') --end;
        length = static_cast<std::int64_t>(end - start);
    }
    PdfStream stream;
    stream.dict = std::move(*dict);
    stream.data = text.substr(start, static_cast<std::size_t>(length));
    stream.fileOffset = baseOffset >= 0 ? baseOffset + static_cast<std::int64_t>(start) : -1;
    stream.filtered = static_cast<bool>(stream.dict.get("/Filter"));
    return stream;
}

std::optional<PdfStream> PdfFile::GetStream(std::int64_t objNr) {
    std::int64_t generation = 0;
    const auto pos = GotoObject(objNr, &generation);
    if (!pos) return std::nullopt;
    auto stream = StreamAt(file_, *pos, 0);
    // The key of an encrypted stream can depend on the object's number and generation, so both go
    // with it; the generation is the one in the object's own header.
    if (stream) stream->id = {objNr, generation};
    return stream;
}

// The pointer is kept, so the Security must live as long as it is in use here. Both caches are
// emptied because their contents were decoded with the former setting: what was unreadable then
// may be readable now.
void PdfFile::SetSecurity(const Security* security) {
    security_ = security;
    objectStreams_.clear();
    brokenStreams_.clear();
    // A rebuilt table lacks the objects of the object streams it could not read encrypted.
    if (rebuilt_ && !coverage_) AddObjectStreamEntries();
}

// Strings in an object stream are not encrypted one by one, since the stream is encrypted as a
// whole; such an object gives an empty id.
ObjectId PdfFile::HolderOf(const PdfValue& reference) const {
    if (reference.kind != ValueKind::Reference || IsInObjectStream(reference.number)) return {};
    return {reference.number, reference.generation};
}

// `holder` is the object in which `value` was found; it is needed to decrypt a string written
// directly in that object.
std::optional<std::string> PdfFile::StringOf(PdfValue value, ObjectId holder) {
    for (int step = 0; value.kind == ValueKind::Reference && step < kMaxResolveDepth; ++step) {
        // Once a reference is followed, the string belongs to the object it leads to, so the
        // holder must change with it. Keeping the first one would decrypt with the wrong object's
        // numbers.
        holder = HolderOf(value);
        const auto text = ObjectText(value.number);
        if (!text) return std::nullopt;
        std::size_t pos = 0;
        value = ReadValue(*text, pos, text->size());
        Touch(*text, 0, std::max<std::size_t>(pos, 1));
    }
    auto bytes = StringBytes(value);
    if (!bytes || !security_) return bytes;
    return security_->Decrypt(*bytes, holder, security_->strings());
}

// The order of the tests matters: cross-reference streams are plain in any case, metadata are
// plain when the file says so, then a /Crypt filter of the stream's own decides, and last the
// file's default for streams.
CryptMethod PdfFile::StreamMethod(const PdfStream& stream) {
    if (!security_ || !stream.id.valid()) return CryptMethod::Identity;
    const PdfValue type = Resolve(stream.dict.get("/Type"));
    if (type.isName("/XRef")) return CryptMethod::Identity;
    if (!security_->encryptsMetadata() &&
        (type.isName("/Metadata") || Resolve(stream.dict.get("/Subtype")).isName("/XML"))) {
        return CryptMethod::Identity;
    }
    // A filter name that the Security does not know falls back to the default method for streams.
    if (const auto name = CryptFilterName(stream)) return security_->NamedFilter(*name).value_or(security_->streams());
    return security_->streams();
}

std::optional<std::string> PdfFile::CryptFilterName(const PdfStream& stream) {
    const PdfValue filter = Resolve(stream.dict.get("/Filter"));
    const auto filters = filter.kind == ValueKind::Array ? ArrayItems(filter) : std::vector<PdfValue>{filter};
    // Only the first filter is looked at, because decryption has to come before any other
    // decoding.
    if (filters.empty() || !Resolve(filters.front()).isName("/Crypt")) return std::nullopt;
    // The filter's name is in its parameters; without one it is /Identity.
    const PdfValue parms = Resolve(stream.dict.get("/DecodeParms"));
    const auto items = parms.kind == ValueKind::Array ? ArrayItems(parms) : std::vector<PdfValue>{parms};
    if (const auto p = items.empty() ? std::nullopt : DictionaryOf(items.front())) {
        if (const PdfValue n = Resolve(p->get("/Name")); n.kind == ValueKind::Name) return std::string(n.text);
    }
    return "/Identity";
}

// Reduces the stream's filters to one and its parameters, with /Crypt taken out. An empty `filter`
// means that the data are not encoded; false means that several filters remain, which DecodeStream
// does not handle.
bool PdfFile::SingleFilter(const PdfStream& stream, PdfValue& filter, PdfValue& parms) {
    filter = Resolve(stream.dict.get("/Filter"));
    parms = Resolve(stream.dict.get("/DecodeParms"));
    if (filter.kind != ValueKind::Array) {
        if (filter.isName("/Crypt")) filter = parms = {};
        return true;
    }
    auto items = ArrayItems(filter);
    auto parmItems = ArrayItems(parms);
    // A /Crypt filter only says how the data are encrypted (StreamMethod).
    if (!items.empty() && items.front().isName("/Crypt")) {
        // Filters and parameters belong together by position, so both lists lose their first item.
        // [/Crypt /FlateDecode] with [null <<...>>] leaves /FlateDecode and its own dictionary.
        items.erase(items.begin());
        if (!parmItems.empty()) parmItems.erase(parmItems.begin());
    }
    if (items.size() > 1) return false;
    filter = items.empty() ? PdfValue{} : items[0];
    if (parms.kind == ValueKind::Array) parms = parmItems.empty() ? PdfValue{} : Resolve(parmItems[0]);
    return true;
}

// Undoes the steps of writing in reverse: first the encryption, then the filter, last the
// predictor. Gives nothing for filters and predictors it does not know.
std::optional<std::string> PdfFile::DecodeStream(const PdfStream& stream) {
    PdfValue filter, parms;
    if (!SingleFilter(stream, filter, parms)) return std::nullopt;
    const CryptMethod method = StreamMethod(stream);
    std::string decrypted;
    std::string_view encoded = stream.data;
    if (method != CryptMethod::Identity) {
        // security_ is set here, as StreamMethod answers Identity when there is none.
        decrypted = security_->Decrypt(stream.data, stream.id, method);
        encoded = decrypted;
    }
    std::optional<std::string> data;
    if (!filter) {
        // Data without a filter are cut at kMaxInflated, so this way too gives no larger result.
        data = std::string(encoded.substr(0, std::min(encoded.size(), kMaxInflated)));
    } else if (filter.isName("/FlateDecode") || filter.isName("/Fl")) {
        data = InflateData(encoded);
    } else {
        return std::nullopt;
    }
    if (!data) return std::nullopt;

    if (const auto p = DictionaryOf(parms)) {
        const PdfValue predictor = p->get("/Predictor");
        // Values from 10 on are the PNG predictors. They are treated alike, because in PNG data
        // each row starts with a byte that names its own filter.
        if (IsInteger(predictor) && predictor.number >= 10) {
            const PdfValue columns = p->get("/Columns");
            const PdfValue colors = p->get("/Colors");
            const PdfValue bits = p->get("/BitsPerComponent");
            // When a value is missing, PDF's defaults apply: 1 column, 1 colour and 8 bits.
            const std::int64_t c = IsInteger(columns) ? columns.number : 1;
            const std::int64_t n = IsInteger(colors) ? colors.number : 1;
            const std::int64_t b = IsInteger(bits) ? bits.number : 8;
            // The bounds keep the product small: at most 2^24 * 32 * 16 = 2^33 bits in a row, far
            // from overflowing 64 bits.
            if (c <= 0 || c > (1 << 24) || n <= 0 || n > 32 || (b != 1 && b != 2 && b != 4 && b != 8 && b != 16)) {
                return std::nullopt;
            }
            const std::size_t bitsPerPixel = static_cast<std::size_t>(n * b);
            // With 10 columns, 3 colours and 8 bits a row has (10 * 24 + 7) / 8 = 30 bytes and a
            // pixel 3. Pixels under 8 bits still count as one byte, the smallest distance that PNG
            // filters use.
            ReversePNGFilter(*data, static_cast<std::size_t>((c * bitsPerPixel + 7) / 8),
                             std::max<std::size_t>(1, bitsPerPixel / 8));
        } else if (IsInteger(predictor) && predictor.number > 1) {
            return std::nullopt;  // TIFF predictor: not used by the data Folimo reads
        }
    }
    return data;
}

// A stream typed /Metadata is returned even when its data cannot be decoded; `packet` is then
// empty.
std::optional<MetadataStream> PdfFile::GetMetadataStream(std::int64_t objNr) {
    auto stream = GetStream(objNr);
    if (!stream || !Resolve(stream->dict.get("/Subtype")).isName("/XML")) return std::nullopt;
    MetadataStream metadata{*stream, DecodeStream(*stream)};
    if (Resolve(stream->dict.get("/Type")).isName("/Metadata")) return metadata;
    // Without the type, only a packet makes it one (the separator plays no part in that).
    if (metadata.packet && ParseXmpPacket(*metadata.packet, ';')) return metadata;
    return std::nullopt;
}

// Returns the decoded stream with its table of objects, or null. Success and failure are both
// remembered, so a stream is decoded once. The pointer leads into objectStreams_ and is of no use
// after SetSecurity, which clears it.
PdfFile::ObjectStream* PdfFile::LoadObjectStream(std::int64_t streamNr) {
    if (const auto it = objectStreams_.find(streamNr); it != objectStreams_.end()) return &it->second;
    // Reaching the depth limit does not mark the stream as broken: it may well load later from a
    // shallower call.
    if (brokenStreams_.count(streamNr) || resolving_ >= kMaxResolveDepth) return nullptr;
    ++resolving_;
    const auto stream = GetStream(streamNr);
    std::optional<std::string> data;
    if (stream) data = DecodeStream(*stream);
    --resolving_;
    const PdfValue n = stream ? stream->dict.get("/N") : PdfValue{};
    const PdfValue first = stream ? stream->dict.get("/First") : PdfValue{};
    // A negative /First becomes a huge unsigned number and fails the same test as one beyond the
    // data.
    if (!data || !IsInteger(n) || !IsInteger(first) || static_cast<std::uint64_t>(first.number) > data->size()) {
        brokenStreams_.insert(streamNr);
        return nullptr;
    }
    ObjectStream os;
    os.data = std::move(*data);
    os.first = first.number;
    // The pairs of object number and offset stand before /First; the cut keeps their reading from
    // running on into the objects.
    const Buffer header = Buffer(os.data).substr(0, static_cast<std::size_t>(first.number));
    std::size_t pos = 0;
    for (std::int64_t i = 0; i < n.number; ++i) {
        const PdfValue obj = ReadValue(header, pos, header.size());
        const PdfValue off = ReadValue(header, pos, header.size());
        // Ends the loop when the header runs out, however large /N claims to be.
        if (!IsInteger(obj) || !IsInteger(off)) break;
        os.offsets.try_emplace(obj.number, off.number);
        os.order.push_back(off.number);
    }
    // GetObjectStreamText searches this list with upper_bound, which needs it sorted, and the
    // pairs need not come in the order of their offsets.
    std::sort(os.order.begin(), os.order.end());
    return &objectStreams_.emplace(streamNr, std::move(os)).first->second;
}

std::optional<std::string_view> PdfFile::GetObjectStreamText(std::int64_t objNr) {
    const auto entry = Find(objNr);
    if (!entry || entry->StreamObjNr < 0) return std::nullopt;
    ObjectStream* os = LoadObjectStream(entry->StreamObjNr);
    if (!os) return std::nullopt;
    // The object is looked up by its number and not by the index in its entry, so a wrong index
    // does no harm.
    const auto it = os->offsets.find(objNr);
    if (it == os->offsets.end()) return std::nullopt;
    const std::int64_t begin = os->first + it->second;
    // An object ends where the next larger offset begins, or at the end of the data. With /First
    // 20 and offsets 0, 15 and 40, the object at 15 takes bytes 35 to 60.
    const auto next = std::upper_bound(os->order.begin(), os->order.end(), it->second);
    const std::int64_t end = next == os->order.end() ? static_cast<std::int64_t>(os->data.size()) : os->first + *next;
    if (begin < 0 || begin >= end || static_cast<std::uint64_t>(end) > os->data.size()) return std::nullopt;
    return Buffer(os->data).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// For an object in the file the text runs from just after "obj" to the end of the file, not to
// "endobj"; callers read one value from its start.
std::optional<std::string_view> PdfFile::ObjectText(std::int64_t objNr) {
    if (IsInObjectStream(objNr)) return GetObjectStreamText(objNr);
    const auto pos = GotoObject(objNr);
    if (!pos) return std::nullopt;
    return file_.substr(*pos);
}

// Follows references until a value comes. A missing object, and a chain or circle still unresolved
// after kMaxResolveDepth steps, give an empty value, so callers need no test of their own for
// references.
PdfValue PdfFile::Resolve(PdfValue value) {
    for (int step = 0; value.kind == ValueKind::Reference && step < kMaxResolveDepth; ++step) {
        const auto text = ObjectText(value.number);
        if (!text) return {};
        std::size_t pos = 0;
        value = ReadValue(*text, pos, text->size());
        Touch(*text, 0, std::max<std::size_t>(pos, 1));
    }
    return value.kind == ValueKind::Reference ? PdfValue{} : value;
}

std::optional<PdfDict> PdfFile::DictionaryOf(PdfValue value) {
    value = Resolve(value);
    if (value.kind != ValueKind::Dictionary) return std::nullopt;
    std::size_t pos = 0;
    return ReadDictionary(value.text, pos, value.text.size());
}

void PdfFile::Rebuild() {
    if (rebuilt_) return;
    // Set before any work, so the scan is tried once, and also when it is put off for a partial
    // reading.
    rebuilt_ = true;
    if (coverage_) {
        // A reading of parts of the file: the scan needs all of it, and the reason for it may be
        // a part not read yet. The caller reads what is missing and reads again.
        coverage_->whole = true;
        return;
    }

    // Every "n g obj" in the file; a later definition of a number replaces an earlier one.
    std::vector<std::pair<std::int64_t, std::size_t>> found;
    for (std::size_t p = file_.find("obj"); p != Buffer::npos; p = file_.find("obj", p + 3)) {
        if (!EndsToken(file_, p + 3)) continue;
        std::size_t q = p;
        const auto skipWhiteBack = [&] {
            const std::size_t from = q;
            while (q > 0 && IsWhite(file_[q - 1])) --q;
            return q < from;
        };
        const auto digitsBack = [&] {
            const std::size_t from = q;
            while (q > 0 && file_[q - 1] >= '0' && file_[q - 1] <= '9' && from - q < 10) --q;
            return q < from;
        };
        // From "obj" the text is read backward: white space, generation, white space, number. For
        // "12 0 obj" `q` ends at the 1, while "endobj" fails at once, as no white space stands
        // before its "obj".
        if (!skipWhiteBack() || !digitsBack() || !skipWhiteBack() || !digitsBack()) continue;
        // The number must start a token: "x12 0 obj" is refused, and so is a number of more than
        // ten digits, since a digit is then left before `q`.
        if (q > 0 && !IsWhite(file_[q - 1]) && !IsDelimiter(file_[q - 1])) continue;
        std::size_t pos = q;
        if (const auto number = ReadObjectHeader(file_, pos); number && *number <= kMaxObjectNumber) {
            found.emplace_back(*number, q);
        }
    }
    for (const auto& [number, offset] : found) {
        // `found` is in file order, so the last definition stays. Section -1 puts these entries
        // before those of any table that the chain left in tables_.
        objects_[number] = ObjectLocation{static_cast<std::int32_t>(number), static_cast<std::int64_t>(offset), -1, -1};
    }

    // The trailer values the chain did not give: from the last "trailer", else from the newest
    // cross-reference stream.
    std::size_t cur = file_.size();
    if (FindText(file_, cur, file_.size(), "trailer", 0, false)) {
        if (auto dict = ReadDictionary(file_, cur, file_.size())) MergeTrailer(*dict);
    }
    // The scan goes from the end of the file, so the newest cross-reference stream comes first,
    // and it stops once a /Root is known.
    for (auto it = found.rbegin(); it != found.rend() && !trailer_.Root; ++it) {
        std::size_t pos = it->second;
        if (!ReadObjectHeader(file_, pos)) continue;
        if (auto dict = ReadDictionary(file_, pos, file_.size()); dict && dict->get("/Type").isName("/XRef")) {
            MergeTrailer(*dict);
        }
    }
    // Direct objects must be in place by now, because the object streams are found among them. The
    // catalog is searched for last, as it may lie in such a stream.
    AddObjectStreamEntries();
    if (!trailer_.Root) FindCatalog();
}

// The stream numbers are collected first, because the second loop adds to objects_ and must not do
// so while the map is being walked.
void PdfFile::AddObjectStreamEntries() {
    std::vector<std::int64_t> streams;
    for (const auto& [number, entry] : objects_) {
        if (entry.StreamObjNr >= 0 || streams.size() >= kMaxObjectStreamsScanned) continue;
        std::size_t pos = static_cast<std::size_t>(entry.Offset);
        if (!ReadObjectHeader(file_, pos)) continue;
        if (auto dict = ReadDictionary(file_, pos, file_.size()); dict && dict->get("/Type").isName("/ObjStm")) {
            streams.push_back(number);
        }
    }
    for (const std::int64_t streamNr : streams) {
        const ObjectStream* os = LoadObjectStream(streamNr);
        if (!os) continue;
        std::int64_t index = 0;
        for (const auto& [objNr, offset] : os->offsets) {
            if (objNr <= kMaxObjectNumber) {
                // try_emplace leaves a number that is already known as it is, so a definition
                // found directly in the file wins over one in an object stream.
                objects_.try_emplace(objNr, ObjectLocation{static_cast<std::int32_t>(objNr), index,
                                                           static_cast<std::int32_t>(streamNr), -1});
            }
            ++index;
        }
    }
}

void PdfFile::FindCatalog() {
    std::vector<std::int64_t> numbers;
    numbers.reserve(objects_.size());
    for (const auto& [number, entry] : objects_) numbers.push_back(number);
    // Sorting makes the catalog with the lowest number win, whatever order the map has.
    std::sort(numbers.begin(), numbers.end());
    for (const std::int64_t number : numbers) {
        const auto text = ObjectText(number);
        if (!text) continue;
        std::size_t pos = 0;
        const auto dict = ReadDictionary(*text, pos, text->size());
        if (dict && dict->get("/Type").isName("/Catalog")) {
            // The root is stored as a reference, the form it has in a trailer, so later readers
            // resolve it in the usual way.
            PdfValue root;
            root.kind = ValueKind::Reference;
            root.number = number;
            trailer_.Root = root;
            return;
        }
    }
}

}  // namespace folimo::pdf
