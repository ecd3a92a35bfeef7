#include "picture/exiv2_view.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <set>

namespace folimo::picture {
namespace {

// Exiv2 reports what it finds wrong in a picture through its log: the messages of the current
// read are collected per thread, never printed.
thread_local std::vector<std::string>* t_messages = nullptr;

// Installed as the log handler for the whole process, but it writes to the collector of the
// calling thread. A message is dropped when that thread has no Messages object alive.
void CollectMessage(int level, const char* message) {
    if (t_messages && level >= Exiv2::LogMsg::warn) {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        t_messages->push_back(text);
    }
}

// Collects the library's messages while it lives.
class Messages {
public:
    // The previous collector is remembered so that a nested object hands back to the outer one
    // when it ends. The thread's pointer refers to a member of this object, which is why copying
    // is ruled out.
    Messages() : outer_(t_messages) {
        PreparePictureLibrary();
        t_messages = &messages_;
    }
    ~Messages() { t_messages = outer_; }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    std::vector<std::string>& messages() { return messages_; }

private:
    std::vector<std::string> messages_;
    std::vector<std::string>* outer_;
};

std::string RawValue(const Exiv2::Exifdatum& datum, Exiv2::ByteOrder order) {
    std::string raw(static_cast<std::size_t>(datum.size()), '\0');
    if (!raw.empty()) datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), order);
    return raw;
}

std::vector<std::string> Previews(const Exiv2::Image& image) {
    std::vector<std::string> previews;
    const Exiv2::PreviewManager manager(image);
    for (const auto& properties : manager.getPreviewProperties()) {
        const Exiv2::PreviewImage preview = manager.getPreviewImage(properties);
        // The preview object owns its bytes and ends with this round of the loop, so they are
        // copied.
        previews.emplace_back(reinterpret_cast<const char*>(preview.pData()), static_cast<std::size_t>(preview.size()));
    }
    return previews;
}

void Fill(Exiv2View& view, Exiv2::Image& image, bool withPlaces) {
    view.mimeType = image.mimeType();
    // Copying and encoding below need a definite byte order, so a picture that reports none is
    // treated as little-endian.
    const Exiv2::ByteOrder order = image.byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
    for (const auto& datum : image.exifData()) {
        // An entry reads as type, count and raw bytes: a little-endian unsigned short (type 3) of
        // value 1 becomes "3 1: " followed by 01 00. Type and count keep two entries apart even
        // where their bytes agree.
        view.exif.emplace(datum.key(), std::to_string(datum.typeId()) + " " + std::to_string(datum.count()) + ": " +
                                           RawValue(datum, order));
    }
    for (const auto& datum : image.iptcData()) {
        if (datum.key() != "Iptc.Application2.Keywords") continue;
        std::string raw(static_cast<std::size_t>(datum.size()), '\0');
        if (!raw.empty()) datum.copy(reinterpret_cast<Exiv2::byte*>(raw.data()), Exiv2::bigEndian);
        view.iptcKeywords.push_back(raw);
    }
    const Exiv2::XmpData& xmp = image.xmpData();
    if (const auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")); subject != xmp.end()) {
        for (long i = 0; i < subject->count(); ++i) view.xmpSubjects.push_back(subject->toString(i));
    }
    view.previews = Previews(image);
    if (!withPlaces) return;
    if (!image.xmpPacket().empty()) view.places.xmp = image.xmpPacket();
    if (!image.exifData().empty()) {
        Exiv2::Blob blob;
        // The block is encoded anew from the parsed entries, so it need not equal the bytes in the
        // picture.
        Exiv2::ExifParser::encode(blob, order, image.exifData());
        view.places.exif = std::string(blob.begin(), blob.end());
    }
    if (!image.iptcData().empty()) {
        const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image.iptcData());
        view.places.iptc =
            std::string(reinterpret_cast<const char*>(iptc.pData_), static_cast<std::size_t>(iptc.size_));
    }
}

// The library's XMP toolkit is not safe to use from several threads unless it is given a lock.
std::mutex& XmpToolkitMutex() {
    // The toolkit keeps this mutex's address after initialization, so it has to be one object that
    // lives as long as the process uses XMP.
    static std::mutex mutex;
    return mutex;
}

void LockXmpToolkit(void* mutex, bool lock) {
    if (lock)
        static_cast<std::mutex*>(mutex)->lock();
    else
        static_cast<std::mutex*>(mutex)->unlock();
}

}  // namespace

// Has to run before any XMP work, because the library takes the lock function at its first
// initialization; the Messages constructor sees to that here. Threads arriving during the first
// call wait until it is done, and later calls do nothing.
void PreparePictureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(CollectMessage);
        Exiv2::XmpParser::initialize(LockXmpToolkit, &XmpToolkitMutex());
    });
}

namespace {

// The text of an error the library raised while reading or encoding damaged metadata.
std::string LibraryError(const char* doing, const std::exception& e) {
    return std::string(doing) + " (" + e.what() + ")";
}

// The library's XMP toolkit keeps one table of namespaces and their prefixes for the whole
// process, and reading a packet changes it: a namespace met for the first time is registered,
// and one that a picture writes with another prefix ("xap" where others write "xmp") is
// registered anew. A read on another thread meanwhile may fail with an error its picture does not
// hold, or lose properties without a word. So the library reads one picture at a time; what is
// taken from a picture it has read (keys, values, previews) no longer touches that table.
std::mutex& OnePictureRead() {
    static std::mutex one;
    return one;
}

}  // namespace

std::optional<Exiv2View> ViewWithExiv2(std::string_view bytes, std::string* problem, bool withPlaces) {
    Messages messages;
    Exiv2View view;
    try {
        Exiv2::Image::AutoPtr image;
        {
            const std::lock_guard<std::mutex> alone(OnePictureRead());
            image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                              static_cast<long>(bytes.size()));
            if (!image.get()) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
            image->readMetadata();
        }
        Fill(view, *image, withPlaces);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {  // Exiv2's own errors, and length or overflow errors on damaged sizes
        if (problem) *problem = LibraryError("the picture library cannot read it", e);
        return std::nullopt;
    }
    view.warnings = std::move(messages.messages());
    return view;
}

std::optional<std::string> ExifRewrittenByExiv2(std::string_view tiff, const std::vector<ExifChange>& changes,
                                                std::string* problem) {
    Messages messages;
    // Rarely needed, and not worth finding out which parts of the library a read beside it may
    // disturb.
    const std::lock_guard<std::mutex> alone(OnePictureRead());
    try {
        const auto* data = reinterpret_cast<const Exiv2::byte*>(tiff.data());
        const auto size = static_cast<std::uint32_t>(tiff.size());
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, data, size);
        if (order == Exiv2::invalidByteOrder) throw Exiv2::Error(Exiv2::kerNotAnImage, "EXIF");
        for (const ExifChange& change : changes) {
            auto value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(change.type));
            value->read(reinterpret_cast<const Exiv2::byte*>(change.bytes.data()),
                        static_cast<long>(change.bytes.size()), order);
            const Exiv2::ExifKey key(change.tag, change.inIfd0 ? "Image" : "Photo");
            if (const auto it = exif.findKey(key); it != exif.end()) exif.erase(it);
            exif.add(key, value.get());
        }
        Exiv2::Blob blob;
        // The library keeps the block as it is and changes values in place where it can.
        Exiv2::ExifParser::encode(blob, data, size, order, exif);
        if (!messages.messages().empty()) {
            if (problem) *problem = "the picture library finds them damaged (" + messages.messages().front() + ")";
            return std::nullopt;
        }
        return std::string(blob.begin(), blob.end());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (problem) *problem = LibraryError("the picture library cannot write them either", e);
    }
    return std::nullopt;
}

// Recognizes keys whose values are positions of other data, which can change when a block is laid
// out anew although the data they point to stay the same.
bool IsExifOffsetKey(const std::string& key) {
    static const std::set<std::string> kOffsetTags{
        "ExifTag", "GPSTag", "InteroperabilityTag", "SubIFDs", "JPEGInterchangeFormat", "StripOffsets", "TileOffsets"};
    const std::size_t dot = key.rfind('.');
    // "Exif.Image.StripOffsets" is looked up as "StripOffsets". Without a dot, npos + 1 wraps to 0
    // and the whole key is looked up. The maker note key is compared in full because a bare
    // "Offset" is not in the set.
    return key == "Exif.MakerNote.Offset" || kOffsetTags.count(key.substr(dot + 1)) != 0;
}

}  // namespace folimo::picture
