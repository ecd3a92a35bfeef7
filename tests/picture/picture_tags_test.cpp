// A picture's tags and fields in every place photo programs keep them, for every picture format:
// pictures are made by the picture library as another program would tag them, read and written
// by Folimo through the registry, and looked at again by the picture library.
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "core/error.h"
#include "core/taglist.h"
#include "core/text_encoding.h"
#include "formats/metadata_io.h"
#include "picture/exiv2_view.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// What another program put into a picture.
struct Tagged {
    // A field left empty means MakePicture does not write that place. The cases use designated
    // initializers, which must follow the order of declaration, so reordering these members breaks
    // them.
    std::vector<std::string> xmp, iptc;
    std::string windows, comment;  // XPKeywords ('Sun;Sea'), UserComment text
    // The first three go to XMP and the next four to EXIF, xpTitle being the Windows title there.
    // The two dates are kept apart so that a case can set them differently and show which one
    // wins.
    std::string title, description, author, xpTitle, imageDescription, artist, dateTaken, xmpDateCreated;
    // The default is the escape sequence that declares IPTC texts to be UTF-8. It is written only
    // when iptc holds tags.
    std::string titleInGerman, iptcCharacterSet = "\x1B%G";
};

// The extension includes its dot: ".png" gives picture/small.png, while ".jpg" has a fixture of
// its own in the jpeg folder.
std::string Fixture(const std::string& ext) {
    return test::ReadFile(ext == ".jpg" ? test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg"
                                        : test::TestDataFolder() / "picture" / ("small" + ext));
}

// Opening sets the position back to the start, so the read takes in the whole picture, wherever
// the library's writing left off.
std::string Bytes(Exiv2::BasicIo& io) {
    if (io.open() != 0) throw std::runtime_error("cannot read the picture back");
    const Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
    io.close();
    return std::string(reinterpret_cast<const char*>(out.pData_), static_cast<std::size_t>(out.size_));
}

// The bytes go in through the value's binary read. Assigning text to a byte-typed tag would have
// the library parse it as a list of numbers. The byte order has no effect on unsignedByte, the
// type both callers pass. The value is copied by add, so the local one may go.
void SetRaw(Exiv2::ExifData& exif, const char* key, const std::string& bytes, Exiv2::TypeId type) {
    auto value = Exiv2::Value::create(type);
    value->read(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()),
                Exiv2::littleEndian);
    exif.add(Exiv2::ExifKey(key), value.get());
}

// The fixture of the format with what another program would write.
fs::path MakePicture(const fs::path& path, const Tagged& t) {
    picture::PreparePictureLibrary();
    const std::string plain = Fixture(path.extension().string());
    // The picture is opened in memory, so writeMetadata below changes that copy and neither the
    // fixture nor path. The library may refer to these bytes without copying them, so plain has to
    // outlive image.
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.data()), static_cast<long>(plain.size()));
    image->readMetadata();
    Exiv2::XmpData& xmp = image->xmpData();
    if (!t.xmp.empty()) {
        auto bag = Exiv2::Value::create(Exiv2::xmpBag);
        // Each read appends one item to the bag, so a tag holding a comma or a blank stays a
        // single item.
        for (const std::string& tag : t.xmp) bag->read(tag);
        xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
    }
    if (!t.title.empty() || !t.titleInGerman.empty()) {
        auto alt = Exiv2::Value::create(Exiv2::langAlt);
        // Each read sets the text of one language; a picture can thus have the German title
        // without a default one, or both.
        if (!t.title.empty()) alt->read("lang=x-default " + t.title);
        if (!t.titleInGerman.empty()) alt->read("lang=de-DE " + t.titleInGerman);
        xmp.add(Exiv2::XmpKey("Xmp.dc.title"), alt.get());
    }
    if (!t.description.empty()) xmp["Xmp.dc.description"] = "lang=x-default " + t.description;
    if (!t.author.empty()) {
        auto seq = Exiv2::Value::create(Exiv2::xmpSeq);
        seq->read(t.author);
        xmp.add(Exiv2::XmpKey("Xmp.dc.creator"), seq.get());
    }
    if (!t.xmpDateCreated.empty()) xmp["Xmp.photoshop.DateCreated"] = t.xmpDateCreated;
    // Set in every picture, so even the case with no tags has an XMP packet to be read and kept.
    xmp["Xmp.xmp.Rating"] = "3";  // a property of another program, which must stay
    if (!t.iptc.empty()) {
        image->iptcData()["Iptc.Envelope.CharacterSet"] = t.iptcCharacterSet;
        for (const std::string& tag : t.iptc) {
            // Keywords is a repeatable dataset, one per tag. Indexing by key, as for City, would
            // reach the same entry each time and leave just the last tag.
            Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
            keyword.setValue(tag);
            image->iptcData().add(keyword);
        }
        image->iptcData()["Iptc.Application2.City"] = "Kiel";
    }
    Exiv2::ExifData& exif = image->exifData();
    // The tag holds UTF-16 text closed by a two-byte zero, so "Sun" takes 3 × 2 + 2 = 8 bytes.
    const auto windows = [](const std::string& text) { return Utf8ToUtf16(text, true) + std::string(2, '\0'); };
    if (!t.windows.empty()) SetRaw(exif, "Exif.Image.XPKeywords", windows(t.windows), Exiv2::unsignedByte);
    if (!t.xpTitle.empty()) SetRaw(exif, "Exif.Image.XPTitle", windows(t.xpTitle), Exiv2::unsignedByte);
    if (!t.imageDescription.empty()) exif["Exif.Image.ImageDescription"] = t.imageDescription;
    if (!t.artist.empty()) exif["Exif.Image.Artist"] = t.artist;
    if (!t.dateTaken.empty()) exif["Exif.Photo.DateTimeOriginal"] = t.dateTaken;
    // The library reads the charset prefix as an instruction: it chooses the stored character code
    // and is not part of the text.
    if (!t.comment.empty()) exif["Exif.Photo.UserComment"] = "charset=Unicode " + t.comment;
    // The make goes in only beside other EXIF tags, so a picture meant to have XMP alone does not
    // get an EXIF block through it.
    if (!exif.empty()) exif["Exif.Image.Make"] = "Test camera";
    image->writeMetadata();
    // The file comes into being here, after the library has finished, and replaces whatever an
    // earlier case left under the same name.
    test::WriteFile(path, Bytes(image->io()));
    return path;
}

// The optionals tell an absent tag from an empty one, which the tests need to show that a place
// was not created.
struct Seen {
    std::vector<std::string> xmp, iptc;
    std::optional<std::string> windows, comment;
    std::string title, titleInGerman, rating, city;
};

// What the picture library finds in a picture.
Seen Look(const fs::path& path) {
    // Opened from the file anew, without Folimo's reader, so a mistake made alike in Folimo's
    // reading and writing cannot hide itself.
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Seen seen;
    const Exiv2::XmpData& xmp = image->xmpData();
    if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")); it != xmp.end()) {
        // Items are taken one by one; the text of the whole bag would join them with commas and
        // blur tags that hold commas.
        for (long i = 0; i < it->count(); ++i) seen.xmp.push_back(it->toString(i));
    }
    if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.title")); it != xmp.end()) {
        // The cast to a reference throws if the title is not a language alternative. A language
        // that is not there gives an empty string.
        const auto& alt = dynamic_cast<const Exiv2::LangAltValue&>(it->value());
        seen.title = alt.toString("x-default");
        seen.titleInGerman = alt.toString("de-DE");
    }
    if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating")); it != xmp.end()) seen.rating = it->toString();
    // Keywords can occur many times, so all datums are walked; a lookup by key would find the
    // first one alone.
    for (const auto& datum : image->iptcData()) {
        if (datum.key() == "Iptc.Application2.Keywords") seen.iptc.push_back(datum.toString());
        if (datum.key() == "Iptc.Application2.City") seen.city = datum.toString();
    }
    const Exiv2::ExifData& exif = image->exifData();
    // Gives the value's bytes as stored, or nullopt if the tag is absent. The string is sized
    // first because copy writes into it without checking for room.
    const auto raw = [&](const char* key) -> std::optional<std::string> {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end()) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(it->size()), '\0');
        it->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), image->byteOrder());
        return bytes;
    };
    if (const auto xp = raw("Exif.Image.XPKeywords")) {
        std::string text = Utf16ToUtf8(*xp, true);
        // Cuts at the closing zero. If there is none, find gives npos and the whole text is kept.
        seen.windows = text.substr(0, text.find('\0'));
    }
    // comment() gives the text alone, where the value's general text form would put the charset in
    // front.
    if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment")); it != exif.end())
        seen.comment = dynamic_cast<const Exiv2::CommentValue&>(it->value()).comment();
    return seen;
}

const std::vector<std::string> kFormats{".jpg", ".png", ".tif", ".webp"};

// Each case fills some places and gives the list expected from them. The order is XMP, IPTC,
// Windows keywords, comment, and a tag met again is dropped even in another case of letters.
TEST(PictureTags, ReadAsTheUnionOfEveryPlaceFirstSpellingKept) {
    struct Case {
        const char* what;
        Tagged tagged;
        std::string expected;
    };
    const std::string gull = "M\xC3\xB6we", tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
    // In the last case XMP gives Vacation and Beach, IPTC adds Sea because beach is held, Windows
    // adds Sun because VACATION is held, and the comment adds Family without its leading blanks.
    // In the quotes case the marks belong to the tag, so joining the list quotes that tag and
    // doubles each mark inside it.
    const std::vector<Case> cases{
        {"nothing", {}, ""},
        {"XMP alone", {.xmp = {"Vacation", gull}}, "Vacation;" + gull},
        {"IPTC alone", {.iptc = {tokyo, "Vacation"}}, tokyo + ";Vacation"},
        {"Windows alone", {.windows = "Sun;" + gull}, "Sun;" + gull},
        {"Windows, quotes are no quoting there", {.windows = "\"quoted\" start;x"}, "\"\"\"quoted\"\" start\";x"},
        {"comment alone", {.comment = "  Family;" + tokyo}, "Family;" + tokyo},
        {"every place, overlapping",
         {.xmp = {"Vacation", "Beach"}, .iptc = {"beach", "Sea"}, .windows = "Sun;VACATION", .comment = "  Family"},
         "Vacation;Beach;Sea;Sun;Family"},
    };
    test::ScratchDir dir;
    for (const std::string& ext : kFormats) {
        for (const Case& c : cases) {
            const bool iptcHeld = ext != ".webp";  // WebP has no place for IPTC
            // Cases that need a place the format lacks are passed over; the comment is tried with
            // JPEG only.
            if ((!c.tagged.iptc.empty() && !iptcHeld) || (!c.tagged.comment.empty() && ext != ".jpg")) continue;
            SCOPED_TRACE(ext + ": " + c.what);
            const fs::path path = MakePicture(dir / ("p" + ext), c.tagged);
            Info info;
            ReadMetadata(path, info, Settings());
            EXPECT_EQ(info.Keywords, c.expected);
        }
    }
}

// Each format runs twice, with and without the older places. Those present must receive the full
// list, and those absent must stay absent.
TEST(PictureTags, AWriteReachesEveryPlaceThePictureHasAndCreatesNoLegacyOnes) {
    test::ScratchDir dir;
    for (const std::string& ext : kFormats) {
        for (const bool legacy : {true, false}) {
            SCOPED_TRACE(ext + (legacy ? " with IPTC and Windows keywords" : " with XMP only"));
            Tagged tagged{.xmp = {"Vacation"}};
            if (legacy) {
                if (ext != ".webp") tagged.iptc = {"Vacation"};
                tagged.windows = "Vacation";
            }
            const fs::path path = MakePicture(dir / ("p" + ext), tagged);
            Info info;
            ReadMetadata(path, info, Settings());
            // The same tag may stand in three places, yet it must be read once.
            ASSERT_EQ(info.Keywords, "Vacation");
            const std::string tags = "Vacation;Beach;M\xC3\xB6we;\xE6\x9D\xB1\xE4\xBA\xAC";
            info.Keywords = tags;
            const Outcome written = WriteInfo(path, info, Settings());
            ASSERT_TRUE(written.ok()) << Describe(written);

            // The list in tags, split at its semicolons: XMP and IPTC hold one entry per tag,
            // Windows and the comment the joined text.
            const std::vector<std::string> list{"Vacation", "Beach", "M\xC3\xB6we", "\xE6\x9D\xB1\xE4\xBA\xAC"};
            const Seen seen = Look(path);
            EXPECT_EQ(seen.xmp, list);
            EXPECT_EQ(seen.rating, "3") << "another program's XMP property is lost";
            // WebP expects an empty list in both runs, and the other formats do when the picture
            // had no IPTC before.
            EXPECT_EQ(seen.iptc, legacy && ext != ".webp" ? list : std::vector<std::string>{});
            if (legacy && ext != ".webp") EXPECT_EQ(seen.city, "Kiel");
            EXPECT_EQ(seen.windows, legacy ? std::optional<std::string>(tags) : std::nullopt);
            // JPEG is the exception to creating nothing: its UserComment is written even though
            // this picture had none, with two blanks before the list. Readers trim those blanks.
            if (ext == ".jpg") {
                ASSERT_TRUE(seen.comment);
                EXPECT_EQ(*seen.comment, "  " + tags);
            } else {
                EXPECT_EQ(seen.comment, std::nullopt);
            }

            // A tag taken off is gone from every place, so none of them brings it back.
            Info again;
            ReadMetadata(path, again, Settings());
            again.Keywords = "Beach";
            ASSERT_TRUE(WriteInfo(path, again, Settings()).ok());
            Info back;
            ReadMetadata(path, back, Settings());
            EXPECT_EQ(back.Keywords, "Beach");
        }
    }
}

// Each tag stands in one place alone. After the write every place the picture has holds the whole
// new list, so IPTC, which never held Kept, now holds it instead of being emptied.
TEST(PictureTags, ATagHeldInOnePlaceOnlyIsRemovedThere) {
    test::ScratchDir dir;
    const fs::path path = MakePicture(dir / "p.jpg", {.xmp = {"Kept"}, .iptc = {"Gone"}, .windows = "Also gone"});
    Info info;
    ReadMetadata(path, info, Settings());
    ASSERT_EQ(info.Keywords, "Kept;Gone;Also gone");
    info.Keywords = "Kept";
    ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
    const Seen seen = Look(path);
    EXPECT_EQ(seen.iptc, std::vector<std::string>{"Kept"});
    EXPECT_EQ(seen.windows, "Kept");
    Info back;
    ReadMetadata(path, back, Settings());
    EXPECT_EQ(back.Keywords, "Kept");
}

// For title, description and author XMP comes before EXIF and the Windows tags, but for the date
// the camera's EXIF value comes before XMP.
TEST(PictureTags, TitleDescriptionAuthorAndTheDateTaken) {
    struct Case {
        const char* what;
        Tagged tagged;
        std::string title, description, author, created;
    };
    // After the tagged values come the expected title, description, author and date. Dates keep
    // the spelling of their source: colons and a time from EXIF, dashes from XMP. The third case
    // sets no description or author, so both are expected empty.
    const std::vector<Case> cases{
        {"XMP",
         {.title = "Harbour", .description = "Boats at dusk", .author = "Ada", .xmpDateCreated = "2019-07-14"},
         "Harbour",
         "Boats at dusk",
         "Ada",
         "2019-07-14"},
        {"EXIF and Windows tags where XMP has none",
         {.xpTitle = "Hafen", .imageDescription = "Boote", .artist = "Bob", .dateTaken = "2018:05:01 10:22:01"},
         "Hafen",
         "Boote",
         "Bob",
         "2018:05:01 10:22:01"},
        {"XMP wins, the camera's date too",
         {.title = "Harbour", .xpTitle = "Hafen", .dateTaken = "2018:05:01 10:22:01", .xmpDateCreated = "2019-07-14"},
         "Harbour",
         "",
         "",
         "2018:05:01 10:22:01"},
    };
    test::ScratchDir dir;
    for (const std::string& ext : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(ext + ": " + c.what);
            const fs::path path = MakePicture(dir / ("p" + ext), c.tagged);
            Info info;
            ReadMetadata(path, info, Settings());
            EXPECT_EQ(info.Title, c.title);
            EXPECT_EQ(info.Comments, c.description);
            EXPECT_EQ(info.Author, c.author);
            EXPECT_EQ(info.CreationDate, c.created);

            // Only the title changes, so the description and date read back are held against the
            // values of the case. They must survive the write unchanged.
            info.Title = "Neuer Titel \xC3\xA4";
            ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
            Info back;
            ReadMetadata(path, back, Settings());
            EXPECT_EQ(back.Title, info.Title);
            EXPECT_EQ(back.Comments, c.description);
            EXPECT_EQ(back.CreationDate, c.created);
            // Looked up in XMP also for the case whose title stood in the Windows tag alone: the
            // write creates the XMP title there, and the old Windows title must not win on reading
            // back.
            EXPECT_EQ(Look(path).title, info.Title);
        }
    }
}

// Tags holding blanks, commas or quotes are tags of their own in every place, also after a write
// that changes something else: the list is split where it was joined.
TEST(PictureTags, TagsHoldingBlanksCommasOrQuotesStayWhole) {
    // Single tags are the hard ones: "New York" has no delimiter beside its blank and "Smith,
    // John" none beside its comma, so a wrong guess would make two tags of one. "a;b" holds the
    // very character that lists are joined with and must come back quoted.
    const std::vector<std::vector<std::string>> lists{
        {"New York"}, {"Smith, John"}, {"New York", "Tax"}, {"say \"hi\"", "a;b"}};
    test::ScratchDir dir;
    for (const auto& list : lists) {
        SCOPED_TRACE(list.front());
        const fs::path path = MakePicture(dir / "p.jpg", {.xmp = list});
        Info info;
        ReadMetadata(path, info, Settings());
        // Keywords goes back just as it was read, so any change in the stored tags comes from
        // splitting and joining the list.
        info.Title = "Only the title changes";
        ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
        const Seen seen = Look(path);
        EXPECT_EQ(seen.xmp, list);
        Info back;
        ReadMetadata(path, back, Settings());
        EXPECT_EQ(back.Keywords, info.Keywords);
        // What the index and the tagging commands make of the list, split at its delimiter.
        const std::string_view text = TrimBlanks(back.Keywords);
        EXPECT_EQ(SplitTagsInOrder(text, RealDelimiter(text)), list) << back.Keywords;
    }
}

// The date of zeros, as a camera with no clock set writes it, must be passed over for the XMP
// date. The new title replaces the default language alone.
TEST(PictureTags, ANewTitleKeepsItsTranslationsAndABlankCameraDateIsNoDate) {
    test::ScratchDir dir;
    const fs::path path = MakePicture(dir / "p.png", {.title = "Harbour",
                                                      .dateTaken = "0000:00:00 00:00:00",
                                                      .xmpDateCreated = "2019-07-14",
                                                      .titleInGerman = "Hafen"});
    Info info;
    ReadMetadata(path, info, Settings());
    EXPECT_EQ(info.CreationDate, "2019-07-14");
    info.Title = "Harbour at dusk";
    ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
    const Seen seen = Look(path);
    EXPECT_EQ(seen.title, "Harbour at dusk");
    EXPECT_EQ(seen.titleInGerman, "Hafen");
}

// An IPTC block in a character set Folimo neither reads nor converts (here Cyrillic) is not
// written over: its texts would be stored wrongly.
TEST(PictureTags, IptcInAForeignCharacterSetIsLeftAsItIs) {
    test::ScratchDir dir;
    // The keyword itself is plain ASCII; the declared character set alone must cause the refusal.
    const fs::path path = MakePicture(dir / "p.jpg", {.iptc = {"Moskau"}, .iptcCharacterSet = "\x1B-L"});
    const std::string before = test::ReadFile(path);
    Info info;
    // Reading must not throw here: the foreign character set stops the write, not the read.
    ReadMetadata(path, info, Settings());
    info.Keywords = "Moskau;Winter";
    const Outcome outcome = WriteInfo(path, info, Settings());
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.problem->detail.find("character set"), std::string::npos) << outcome.problem->detail;
    // The write is refused as a whole: the XMP and EXIF places, which could have been written,
    // must stay unchanged too.
    EXPECT_EQ(test::ReadFile(path), before);
}

// The picture's own data, as the format keeps them.
std::string ImageData(const std::string& bytes, const std::string& ext) {
    // From the first start-of-scan marker to the end of the file.
    if (ext == ".jpg") return bytes.substr(bytes.find("\xFF\xDA"));
    // A PNG chunk has its four-byte length before its name, so the cut starts at the length of the
    // first IDAT and ends just before that of IEND. With IDAT at 41 and IEND at 120 it takes 79
    // bytes from 37 on, up to but not including 116.
    if (ext == ".png") return bytes.substr(bytes.find("IDAT") - 4, bytes.find("IEND") - bytes.find("IDAT"));
    if (ext == ".webp") {
        const std::size_t chunk = bytes.find("VP8 ");
        // The chunk size follows the name, lowest byte first; three of its four bytes are enough
        // below 16 MiB. Bytes 2C 01 00 give 44 + 256 = 300, and the cut is 308 with the eight-byte
        // header. The casts keep a byte above 7F from turning negative.
        const std::size_t size = static_cast<unsigned char>(bytes[chunk + 4]) |
                                 static_cast<unsigned char>(bytes[chunk + 5]) << 8 |
                                 static_cast<unsigned char>(bytes[chunk + 6]) << 16;
        return bytes.substr(chunk, 8 + size);
    }
    // A TIFF's tags and pixels have no fixed order, and a write may move the strips. The place is
    // therefore looked up in the file's own tags each time; toLong takes the first value, that is
    // the first strip.
    picture::PreparePictureLibrary();
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    image->readMetadata();
    const auto offset = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.StripOffsets"));
    const auto length = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.StripByteCounts"));
    if (offset == image->exifData().end() || length == image->exifData().end()) return "no strips";
    return bytes.substr(static_cast<std::size_t>(offset->toLong()), static_cast<std::size_t>(length->toLong()));
}

TEST(PictureTags, TheImageDataStayAsTheyWere) {
    test::ScratchDir dir;
    for (const std::string& ext : kFormats) {
        SCOPED_TRACE(ext);
        const fs::path path = dir / ("plain" + ext);
        // The fixture is written as it is, without MakePicture, so the data compared have not been
        // through the library before Folimo's own write.
        test::WriteFile(path, Fixture(ext));
        const std::string before = test::ReadFile(path);
        Info info;
        ReadMetadata(path, info, Settings());
        info.Keywords = "One;Two";
        ASSERT_TRUE(WriteInfo(path, info, Settings()).ok());
        EXPECT_EQ(ImageData(test::ReadFile(path), ext), ImageData(before, ext));
        Info back;
        ReadMetadata(path, back, Settings());
        EXPECT_EQ(back.Keywords, "One;Two");
    }
}

TEST(PictureTags, AFileThatIsNotAPictureOfItsKindIsAClearErrorAndStaysAsItIs) {
    test::ScratchDir dir;
    const std::string jpeg = Fixture(".jpg");
    // These are plain text, a JPEG under a PNG name, a WebP and a TIFF cut short (the TIFF inside
    // its eight-byte header), and a JPEG that ends where its scan would start.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.png", "not a picture at all"},
        {"jpeg.png", jpeg},
        {"cut.webp", Fixture(".webp").substr(0, 30)},
        {"cut.tif", Fixture(".tif").substr(0, 6)},
        {"header-only.jpg", jpeg.substr(0, jpeg.find("\xFF\xDA"))},  // no image data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        test::WriteFile(path, c.bytes);
        Info info;
        // Set from the name before reading, so the write below has the kind even when the read
        // throws. The result is dereferenced unchecked: each name in the table needs an extension
        // that KindOfPath knows.
        info.DocType = *KindOfPath(path);
        // The read is allowed to succeed, since a file may lack just its image data. If it throws,
        // the message must name the file.
        try {
            ReadMetadata(path, info, Settings());
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        info.Keywords = "x";
        const Outcome outcome = WriteInfo(path, info, Settings());
        // The write must fail whichever way the read went, and leave the bytes as they were.
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(test::ReadFile(path), c.bytes);
    }
}

}  // namespace
}  // namespace folimo
