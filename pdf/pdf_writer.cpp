#include "pdf/pdf_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "pdf/document.h"
#include "pdf/mapped_file.h"
#include "pdf/pdf_date.h"
#include "pdf/text_string.h"
#include "pdf/xmp_packet.h"
#include "pdf/xmp_rewrite.h"

namespace folimo {
namespace {
using namespace folimo::pdf;

constexpr const char* kManagedKeys[] = {"/Title", "/Author", "/Keywords", "/Subject",
                                        "/Creator", "/Producer", "/CreationDate", "/ModDate"};

bool IsManagedKey(std::string_view key) {
    for (const char* k : kManagedKeys) {
        if (key == k) return true;
    }
    return false;
}

// Copies `length` bytes from offset `from` of one file into the current position of another,
// in the kernel where it can (a clone on file systems that offer one).
void CopyRange(int in, int out, std::int64_t from, std::int64_t length, const std::filesystem::path& what) {
    off_t offset = static_cast<off_t>(from);
    std::int64_t left = length;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, static_cast<size_t>(std::min<std::int64_t>(left, 1 << 30)), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) throw Error("Cannot copy " + what.string() + ": it became shorter while it was being written");
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
            throw Error("Cannot copy " + what.string() + ": " + std::strerror(errno));
        }
        // No kernel copy between these files: copy through a buffer.
        std::vector<char> buffer(1 << 20);
        while (left > 0) {
            const ssize_t got = ::pread(in, buffer.data(), static_cast<size_t>(std::min<std::int64_t>(left, buffer.size())), offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw Error("Cannot read " + what.string() + ": " + (got < 0 ? std::strerror(errno) : "unexpected end"));
            WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)), what);
            offset += got;
            left -= got;
        }
    }
}

// Whether a reader of the packet finds exactly the tags just written. A packet of unusual form
// (a namespace declaration misspelt or given twice, a property in two places) can hide them
// behind an old value that the rewrite brought back into view.
bool PacketCarriesTags(std::string_view packet, const std::vector<std::string>& tags, char separator) {
    const auto values = ParseXmpPacket(packet, separator);
    if (!values) return false;
    TagList read = SetSL(separator);
    read.split(values->keywords);
    std::vector<std::string> found;
    for (const auto& tag : read.tags()) {
        if (!tag.empty()) found.push_back(tag);
    }
    return found == tags;
}

std::string XrefEntry(std::int64_t offset, std::int64_t generation) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05lld n \n", static_cast<long long>(offset), static_cast<long long>(generation));
    return line;
}

}  // namespace

std::optional<std::string> PdfWriteRefusal(const Info& info) {
    if (!info.IsPdf) return "the file is not a PDF (it does not start with %PDF)";
    if (info.Encrypted) return "the PDF is encrypted";
    if (info.XRefDamaged) return "the PDF's cross-reference data are damaged; let a PDF program repair it first";
    if (info.StartXRef < 0 || info.RootObjNr < 0 || info.XRefSize <= 0) {
        return "the PDF's cross-reference data could not be read";
    }
    return std::nullopt;
}

bool UpdatePDF(const std::filesystem::path& path, Info info, const Settings& settings, std::string* reason) {
    const auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (const auto refusal = PdfWriteRefusal(info)) return refuse(*refusal);
    if (const auto problem = WriteProblem(path)) return refuse(*problem);

    try {
        const FileState readState = StateOf(path);
        const MappedFile mapped(path);
        // Offsets count from the header; bytes before it (rare) stay as they are.
        const std::int64_t base = info.HeaderOffset;
        if (base < 0 || static_cast<std::uint64_t>(base) >= mapped.bytes().size()) {
            return refuse("the file changed since it was read; read it again");
        }
        const Buffer source = mapped.bytes().substr(static_cast<std::size_t>(base));
        const auto fileSize = static_cast<std::int64_t>(source.size());

        // The file must still be the one the record was read from.
        PdfFile file(source);
        const bool read = file.ReadCrossReference();
        const TrailerValues& trailer = file.trailer();
        if (!read || file.startXRef() != info.StartXRef || trailer.Root.kind != ValueKind::Reference ||
            trailer.Root.number != info.RootObjNr) {
            return refuse("the file changed since it was read; read it again");
        }
        const auto catalog = file.DictionaryOf(trailer.Root);
        if (!catalog) return refuse("the PDF's catalog cannot be found");

        // Dates: now, in both forms, when the modification date follows the write.
        const bool changeDate = settings.read(keys::ChangeModifyDate);
        const DateStamps now = LocalStamps(std::time(nullptr));

        // The XMP packet.
        std::optional<std::pair<std::int64_t, std::string>> packetInPlace;  // offset, bytes
        std::string metadataObject;
        const PdfValue metadataRef = catalog->get("/Metadata");
        if (metadataRef.kind == ValueKind::Reference) {
            if (info.MetadataObjNr >= 0 && metadataRef.number != info.MetadataObjNr) {
                return refuse("the file changed since it was read; read it again");
            }
            XmpUpdate update;
            update.title = info.Title;
            update.author = info.Author;
            update.subject = info.Subject;
            update.creator = info.Creator;
            update.producer = info.Producer;
            update.created = ToXmpDate(info.CreationDate);
            update.modified = changeDate ? now.xmp : ToXmpDate(info.ModDate);
            update.metadataDate = changeDate ? now.xmp : "";
            const char separator = SeparatorFromSetting(settings.read(keys::Separator));
            TagList tags = SetSL(separator);
            tags.split(info.Keywords);
            for (const auto& tag : tags.tags()) {
                if (!tag.empty()) update.tags.push_back(tag);
            }
            update.keywords = info.Keywords;

            std::optional<std::string> oldPacket;
            const auto stream = file.GetStream(metadataRef.number);
            if (stream && info.HasXMP &&
                (stream->fileOffset != info.XMPOffset || static_cast<std::int64_t>(stream->data.size()) != info.XMPLength)) {
                return refuse("the file changed since it was read; read it again");
            }
            if (stream) {
                if (!stream->filtered && info.HasXMP) {
                    if (auto rewritten = RewritePacketInPlace(stream->data, update);
                        rewritten && PacketCarriesTags(*rewritten, update.tags, separator)) {
                        packetInPlace.emplace(stream->fileOffset, std::move(*rewritten));
                    }
                }
                oldPacket = file.DecodeStream(*stream);
            } else if (const auto text = file.GetObjectStreamText(metadataRef.number)) {
                oldPacket = std::string(*text);
            }
            if (!packetInPlace) {
                const std::string packet = NewPacket(oldPacket.value_or(""), update);
                if (!PacketCarriesTags(packet, update.tags, separator)) {
                    return refuse("the PDF's XMP metadata are malformed in a way that would hide the new tags; "
                                  "the file is left as it is");
                }
                metadataObject = std::to_string(metadataRef.number) + " " + std::to_string(metadataRef.generation) +
                                 " obj\n<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                                 " >>\nstream\n" + packet + "\nendstream\nendobj\n";
            }
        }

        // The information dictionary: the record's values for the managed keys, every other
        // entry of the old dictionary as it was.
        if (changeDate) info.ModDate = now.pdf;
        std::int64_t infoNr = info.InfoObjNr;
        std::int64_t xrefSize = info.XRefSize;
        if (infoNr < 0) {  // a new dictionary, numbered above every object
            infoNr = xrefSize + 1;
            xrefSize += 2;
        }
        // A new version of an object keeps its number and generation (a higher generation would
        // name another object: references to the old one would dangle).
        const std::int64_t generation = info.InfoObjNr >= 0 ? info.InfoGenNr : 0;
        std::string dict = "<<";
        const std::pair<const char*, std::string> values[] = {
            {"/Title", info.Title},         {"/Author", info.Author},     {"/Keywords", info.Keywords},
            {"/Subject", info.Subject},     {"/Creator", info.Creator},   {"/Producer", info.Producer},
            {"/CreationDate", ToPdfDate(info.CreationDate)}, {"/ModDate", ToPdfDate(info.ModDate)}};
        for (const auto& [key, value] : values) {
            if (!value.empty()) dict += std::string(key) + " " + EncodeTextString(value) + "\n";
        }
        if (info.InfoObjNr >= 0) {
            PdfValue ref;
            ref.kind = ValueKind::Reference;
            ref.number = info.InfoObjNr;
            if (const auto old = file.DictionaryOf(ref)) {
                for (const auto& [key, value] : old->entries) {
                    if (!IsManagedKey(key) && value) dict += std::string(key) + " " + std::string(value.text) + "\n";
                }
            }
        }
        dict += ">>";

        // The appended update: the objects, one subsection each, and the trailer.
        std::string appended = "\n";
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> entries;  // number -> (offset, generation)
        entries[infoNr] = {fileSize + static_cast<std::int64_t>(appended.size()), generation};
        appended += std::to_string(infoNr) + " " + std::to_string(generation) + " obj\n" + dict + "\nendobj\n";
        if (!metadataObject.empty()) {
            entries[metadataRef.number] = {fileSize + static_cast<std::int64_t>(appended.size()), metadataRef.generation};
            appended += metadataObject;
        }
        std::int64_t newSize = xrefSize;
        for (const auto& [number, entry] : entries) newSize = std::max(newSize, number + 1);
        const std::int64_t xrefAt = fileSize + static_cast<std::int64_t>(appended.size());
        appended += "xref\n";
        for (const auto& [number, entry] : entries) {
            appended += std::to_string(number) + " 1\n" + XrefEntry(entry.first, entry.second);
        }
        appended += "trailer\n<<\n/Root " + std::to_string(info.RootObjNr) + " " + std::to_string(info.RootGenNr) +
                    " R/Info " + std::to_string(infoNr) + " " + std::to_string(generation) + " R";
        if (!info.FileID.empty()) appended += "/ID [" + info.FileID + "] ";
        appended += "/Size " + std::to_string(newSize) + "\n/Prev " + std::to_string(info.StartXRef) +
                    "\n>>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";

        // The new file: the original bytes (with the packet rewritten) and the update.
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return refuse(std::string("cannot open the file: ") + std::strerror(errno));
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        ReplaceFile(path, [&](int out) {
            std::int64_t at = 0;
            if (packetInPlace) {
                CopyRange(in, out, 0, base + packetInPlace->first, path);
                WriteAll(out, packetInPlace->second, path);
                at = base + packetInPlace->first + static_cast<std::int64_t>(packetInPlace->second.size());
            }
            CopyRange(in, out, at, base + fileSize - at, path);
            WriteAll(out, appended, path);
        }, readState);
        return true;
    } catch (const Error& e) {
        return refuse(e.what());
    }
}

}  // namespace folimo
