#include "pdf/pdf_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "pdf/document.h"
#include "pdf/pdf_date.h"
#include "pdf/pdf_reader.h"
#include "pdf/text_string.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/scratch.h"
#include "xmp/xmp_packet.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using pdf::PdfValue;
using test::PdfBuilder;
using test::ReadFile;
using test::ScratchDir;
using test::Subjects;
using test::WriteFile;
using test::XmpPacket;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kCatalogWithXmp = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

Settings Options(bool changeDate = false) {
    Settings s;
    s.write(keys::ChangeModifyDate, changeDate);
    return s;
}

Info ReadFrom(const fs::path& file) {
    Info info;
    ReadPdfMetadata(info, file, Settings());
    return info;
}

// Reads the file, applies the change, writes it back; returns the reason of a refusal. Whatever
// the outcome, the original bytes must stay as they were: a write only appends (a signature
// covers the bytes of the revision it signs), a refusal leaves the file as it is.
template <typename Change>
std::string Update(const fs::path& file, Change change, const Settings& settings = Options()) {
    const std::string original = ReadFile(file);
    Info info = ReadFrom(file);
    change(info);
    std::string reason;
    const bool ok = WritePdfMetadata(file, info, settings, &reason);
    const std::string now = ReadFile(file);
    if (ok) {
        EXPECT_TRUE(now.size() > original.size() && now.starts_with(original))
            << file << ": a byte of the original changed";
    } else {
        EXPECT_EQ(now, original) << file << ": a refused write changed the file";
    }
    return ok ? "" : (reason.empty() ? "refused without a reason" : reason);
}

std::string WithPacket(const std::string& description, const std::string& namespaces = "", std::size_t padding = 0) {
    PdfBuilder b;
    b.obj(1, kCatalogWithXmp);
    b.obj(2, kPages);
    b.obj(3, "<< /Title (Old) /Trapped /False /Company (ACME \\(Ltd\\)) /Keywords (old) >>");
    std::string packet = XmpPacket(description, namespaces);
    packet.insert(packet.rfind("<?xpacket end"), std::string(padding, ' ') + "\n");
    b.stream(4, "/Type /Metadata /Subtype /XML", packet);
    b.classic("/Size 5 /Root 1 0 R /Info 3 0 R /ID [<01> <02>]");
    return b.str();
}

TEST(PdfWriter, WritesEveryCharacterIntoTheDictionary) {
    struct Case {
        std::string text;
        std::string token;
    };
    const Case cases[] = {
        {"Report (final)", "(Report \\(final\\))"},
        {"back\\slash", "(back\\\\slash)"},
        {"two\r\nlines", "(two\\r\\nlines)"},
        {"caf\xC3\xA9 \xE2\x80\xA2 \xE2\x82\xAC", "(caf\xE9 \x80 \xA0)"},  // PDFDocEncoding has all three
        {"\xE4\xB8\xAD\xE6\x96\x87", "<FEFF4E2D6587>"},
        {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::EncodeTextString(c.text), c.token) << c.text;

    ScratchDir dir;
    const auto file = dir / "a.pdf";
    WriteFile(file, WithPacket(""));
    const std::string title = "Title (with) \\ \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87";
    ASSERT_EQ(Update(file, [&](Info& i) { i.Title = title; }), "");
    const Info back = ReadFrom(file);
    EXPECT_EQ(back.Title, title);  // from the dictionary (no packet value yet was there) and from the packet
    Settings dictionaryFirst;
    dictionaryFirst.write(keys::XmlPrio, false);
    Info fromDictionary;
    ReadPdfMetadata(fromDictionary, file, dictionaryFirst);
    EXPECT_EQ(fromDictionary.Title, title);
}

TEST(PdfWriter, KeepsWhatItDoesNotManage) {
    ScratchDir dir;
    const auto file = dir / "a.pdf";
    const std::string namespaces =
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
        "xmlns:my=\"urn:example:custom\" pdfaid:part=\"1\" pdfaid:conformance=\"B\" xmp:CreatorTool=\"Old tool\"";
    WriteFile(file,
              WithPacket(Subjects({"old"}) +
                             "<xmpMM:DocumentID>uuid:1234</xmpMM:DocumentID>"
                             "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">(c) Me</rdf:li></rdf:Alt></dc:rights>"
                             "<my:Thing>kept &amp; sound</my:Thing><pdf:Keywords>old</pdf:Keywords>"
                             "<xmp:MetadataDate>2001-01-01T00:00:00Z</xmp:MetadataDate>",
                         namespaces, 400));
    ASSERT_EQ(Update(
                  file,
                  [](Info& i) {
                      i.Keywords = "Tax;R&D;<b>";
                      i.Creator = "";
                      i.Author = "Ann";
                  },
                  Options(true)),
              "");
    const std::string bytes = ReadFile(file);
    const Info info = ReadFrom(file);
    const std::string packet = bytes.substr(static_cast<std::size_t>(info.snapshot.pdf.xmpOffset),
                                            static_cast<std::size_t>(info.snapshot.pdf.xmpLength));
    for (const char* kept :
         {"pdfaid:part=\"1\"", "pdfaid:conformance=\"B\"", "<xmpMM:DocumentID>uuid:1234</xmpMM:DocumentID>", "(c) Me",
          "<my:Thing>kept &amp; sound</my:Thing>"}) {
        EXPECT_NE(packet.find(kept), std::string::npos) << kept << "\n" << packet;
    }
    EXPECT_EQ(packet.find("Old tool"), std::string::npos);    // an emptied property is removed
    EXPECT_EQ(packet.find("2001-01-01"), std::string::npos);  // the metadata date follows the write
    EXPECT_NE(packet.find("R&amp;D"), std::string::npos);     // values are escaped
    EXPECT_NE(packet.find("&lt;b&gt;"), std::string::npos);
    const auto xmp = xmp::ParseXmpPacket(packet, ';');
    ASSERT_TRUE(xmp);
    EXPECT_EQ(xmp->keywords, "Tax;R&D;<b>");  // pdf:Keywords, as the file had one
    EXPECT_EQ(xmp->author, "Ann");
    EXPECT_EQ(info.Keywords, "Tax;R&D;<b>");

    // The dictionary keeps its other entries; an emptied managed entry is left out.
    const std::size_t dict = bytes.rfind("\n3 0 obj\n<<");
    const std::string appended = bytes.substr(dict);
    EXPECT_NE(appended.find("/Trapped /False"), std::string::npos) << appended;
    EXPECT_NE(appended.find("/Company (ACME \\(Ltd\\))"), std::string::npos) << appended;
    EXPECT_EQ(appended.find("/Creator"), std::string::npos) << appended;
}

// Every form of packet gets a new version of its stream appended, a roomy one too: rewriting
// it where it stands would change bytes a signature may cover.
TEST(PdfWriter, AppendsANewVersionOfTheMetadataStream) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::size_t padding;
        bool compressed;
    };
    for (const Case& c :
         {Case{"room to spare", 3000, false}, Case{"no room", 0, false}, Case{"compressed", 3000, true}}) {
        PdfBuilder b;
        b.obj(1, kCatalogWithXmp);
        b.obj(2, kPages);
        b.obj(3, "<< /Title (Old) >>");
        std::string packet =
            XmpPacket(Subjects({"one", "two"}) +
                      "<xmpMM:DocumentID xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">uuid:9</xmpMM:DocumentID>");
        packet.insert(packet.rfind("<?xpacket end"), std::string(c.padding, ' ') + "\n");
        b.stream(4, "/Type /Metadata /Subtype /XML", packet, c.compressed);
        b.classic("/Size 5 /Root 1 0 R /Info 3 0 R");
        const auto file = dir / "a.pdf";
        WriteFile(file, b.str());
        const Info before = ReadFrom(file);
        ASSERT_EQ(Update(file, [](Info& i) { i.Keywords = "Tax;invoice;tax"; }), "") << c.what;

        const std::string bytes = ReadFile(file);
        const std::string appended = bytes.substr(b.str().size());
        EXPECT_NE(appended.find("4 0 obj\n<< /Type /Metadata /Subtype /XML /Length"), std::string::npos) << c.what;
        EXPECT_EQ(appended.find("1 0 obj"), std::string::npos) << c.what << ": the catalog needs no new version";
        const Info after = ReadFrom(file);
        EXPECT_GT(after.snapshot.pdf.xmpOffset, static_cast<std::int64_t>(b.str().size())) << c.what;
        EXPECT_FALSE(after.snapshot.pdf.xmpCompressed) << c.what;
        EXPECT_EQ(after.snapshot.pdf.prevXRef, before.snapshot.pdf.startXRef) << c.what;
        EXPECT_EQ(after.Title, "Old") << c.what;
        const std::string newPacket = bytes.substr(static_cast<std::size_t>(after.snapshot.pdf.xmpOffset),
                                                   static_cast<std::size_t>(after.snapshot.pdf.xmpLength));
        EXPECT_TRUE(newPacket.ends_with("<?xpacket end=\"w\"?>")) << newPacket;
        EXPECT_NE(newPacket.find("uuid:9"), std::string::npos) << c.what << ": the other properties come along";
        const auto xmp = xmp::ParseXmpPacket(newPacket, ';');
        ASSERT_TRUE(xmp) << c.what;
        EXPECT_EQ(xmp->keywords, "invoice;Tax") << c.what;  // one item per tag, sorted, case duplicates dropped
    }
}

// The object that the catalog's /Metadata (or the trailer's /Info) names by mistake is no
// metadata stream (information dictionary): it stays the file's newest version of that object,
// and the values go into new objects under fresh numbers.
TEST(PdfWriter, LeavesAnObjectOfAnotherKindAsItWas) {
    using test::Layout;
    struct Case {
        const char* what;
        std::string pdf;
        int kept;       // the object named by mistake
        bool metadata;  // named by the catalog's /Metadata; else by the trailer's /Info
    };
    const Case cases[] = {
        {"an image", test::OnePageDocument(Layout::Classic, "/Metadata 5 0 R"), 5, true},
        {"a page's content, catalog in an object stream", test::OnePageDocument(Layout::Packed, "/Metadata 4 0 R"), 4,
         true},
        {"a page inside an object stream", test::OnePageDocument(Layout::Packed, "/Metadata 6 0 R"), 6, true},
        {"a page's content as the information dictionary", test::OnePageDocument(Layout::Classic, "", "4 0 R"), 4,
         false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const auto file = dir / "a.pdf";
        WriteFile(file, c.pdf);
        ASSERT_EQ(Update(file, [](Info& i) { i.Keywords = "new;tags"; }), "") << c.what;
        const std::string bytes = ReadFile(file);

        pdf::PdfFile before(c.pdf), after(bytes);
        ASSERT_TRUE(before.ReadCrossReference() && after.ReadCrossReference()) << c.what;
        const auto was = before.Find(c.kept), is = after.Find(c.kept);
        ASSERT_TRUE(was && is) << c.what;
        EXPECT_EQ(is->Offset, was->Offset) << c.what;
        EXPECT_EQ(is->StreamObjNr, was->StreamObjNr) << c.what;

        // The catalog keeps every entry but a /Metadata that named the wrong object.
        const auto oldCatalog = before.DictionaryOf(before.trailer().Root);
        const auto newCatalog = after.DictionaryOf(after.trailer().Root);
        ASSERT_TRUE(oldCatalog && newCatalog) << c.what;
        for (const auto& [key, value] : oldCatalog->entries) {
            if (key != "/Metadata") {
                EXPECT_EQ(newCatalog->get(key).text, value.text) << c.what << " " << key;
            }
        }
        const Info info = ReadFrom(file);
        EXPECT_EQ(info.Keywords, "new;tags") << c.what;
        if (c.metadata) {
            const PdfValue metadata = newCatalog->get("/Metadata");
            ASSERT_EQ(metadata.kind, pdf::ValueKind::Reference) << c.what;
            EXPECT_GE(metadata.number, before.trailer().Size.number) << c.what << ": a fresh number";
            EXPECT_LT(metadata.number, info.snapshot.pdf.xrefSize) << c.what << ": /Size counts it";
            const auto stream = after.GetStream(metadata.number);
            ASSERT_TRUE(stream) << c.what;
            EXPECT_TRUE(stream->dict.get("/Type").isName("/Metadata") && stream->dict.get("/Subtype").isName("/XML"))
                << c.what;
            const auto packet = after.DecodeStream(*stream);
            ASSERT_TRUE(packet) << c.what;
            const auto xmp = xmp::ParseXmpPacket(*packet, ';');
            ASSERT_TRUE(xmp) << c.what;
            EXPECT_EQ(xmp->keywords, "new;tags") << c.what;
            EXPECT_TRUE(info.snapshot.pdf.hasXmp) << c.what;
        } else {
            EXPECT_NE(info.snapshot.pdf.infoObjNr, c.kept) << c.what;
            EXPECT_GE(info.snapshot.pdf.infoObjNr, before.trailer().Size.number) << c.what << ": a fresh number";
        }
    }
}

// A metadata stream under a crypt filter of its own (RC4 where the file's streams are AES, or
// AES where they are in clear): the new one is encrypted by that filter and names it, so that
// every reader decrypts the packet.
TEST(PdfWriter, AMetadataStreamKeepsItsOwnCryptFilter) {
    ScratchDir dir;
    for (const char* name : {"metadata_own_crypt_filter.pdf", "metadata_crypt_filter_streams_in_clear.pdf"}) {
        const fs::path file = dir / name;
        fs::copy_file(test::TestDataFolder() / "pdf" / "encrypted" / name, file);
        EXPECT_EQ(Update(file, [](Info& i) { i.Keywords = "a;b"; }), "") << name;
        const Info back = ReadFrom(file);
        EXPECT_TRUE(back.snapshot.pdf.hasXmp) << name << ": the packet no longer reads";
        EXPECT_EQ(back.Keywords, "a;b") << name;
        EXPECT_EQ(back.Title, "XMP title") << name;
    }
}

// The trailer's /ID as it stands, also a reference: the keys of an encrypted file are made from it.
TEST(PdfWriter, TheUpdateKeepsAnIndirectId) {
    ScratchDir dir;
    PdfBuilder b;
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.obj(3, "<< /Title (t) >>");
    b.obj(9, "[<0123> <4567>]");
    b.classic("/Size 10 /Root 1 0 R /Info 3 0 R /ID 9 0 R");
    const fs::path file = dir / "id.pdf";
    WriteFile(file, b.str());
    ASSERT_EQ(Update(file, [](Info& i) { i.Keywords = "a"; }), "");
    const std::string now = ReadFile(file);
    EXPECT_NE(now.substr(b.str().size()).find("/ID 9 0 R"), std::string::npos);
}

TEST(PdfWriter, RefusesWhatItMustNotWrite) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string pdf;
        std::string reason;
    };
    PdfBuilder encrypted;
    encrypted.obj(1, kCatalog);
    encrypted.obj(3, "<< /Title (secret) >>");
    encrypted.obj(5, "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /Recipients [<00>] /P -4 >>");
    encrypted.classic("/Size 6 /Root 1 0 R /Info 3 0 R /Encrypt 5 0 R");
    const std::string good = WithPacket("");
    // A packet whose "pdf" namespace declaration is misspelt: its stale pdf:Keywords is no
    // property until a rewrite declares the namespace, and would then hide the new tags.
    PdfBuilder misspelt;
    misspelt.obj(1, kCatalogWithXmp);
    misspelt.obj(2, kPages);
    misspelt.obj(3, "<< /Producer (Distiller) /Keywords (old) >>");
    misspelt.stream(
        4, "/Type /Metadata /Subtype /XML",
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmnls:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><pdf:Keywords>stale</pdf:Keywords>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");
    misspelt.classic("/Size 5 /Root 1 0 R /Info 3 0 R");
    const std::vector<Case> cases{
        {"XMP that would hide the new tags", misspelt.str(), "would hide the new tags"},
        {"encrypted for certificates", encrypted.str(), "public-key security"},
        {"damaged", good.substr(0, 15) + "% junk that shifts every offset\n" + good.substr(15), "damaged"},
        {"no cross-reference data", "%PDF-1.4\n1 0 obj << >> endobj\n", "damaged"},
    };
    for (const auto& c : cases) {
        const auto file = dir / "r.pdf";
        WriteFile(file, c.pdf);
        const std::string reason = Update(file, [](Info& i) { i.Keywords = "x"; });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(ReadFile(file), c.pdf) << c.what;
    }

    // A record that says the file is no PDF (its reader raises; the writer refuses all the same).
    {
        const auto file = dir / "text.pdf";
        WriteFile(file, "hello, this is text\n");
        Info notPdf;
        notPdf.snapshot.pdf.isPdf = false;
        std::string reason;
        EXPECT_FALSE(WritePdfMetadata(file, notPdf, Options(), &reason));
        EXPECT_NE(reason.find("not a PDF"), std::string::npos) << reason;
        EXPECT_EQ(ReadFile(file), "hello, this is text\n");
        fs::remove(file);
    }

    // A record read before another program changed the file.
    const auto file = dir / "changed.pdf";
    WriteFile(file, good);
    Info stale = ReadFrom(file);
    ASSERT_EQ(Update(file, [](Info& i) { i.Keywords = "first"; }), "");
    const std::string now = ReadFile(file);
    stale.Keywords = "second";
    std::string reason;
    EXPECT_FALSE(WritePdfMetadata(file, stale, Options(), &reason));
    EXPECT_NE(reason.find("changed since it was read"), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(file), now);

    // Write protection of the file, and of its folder.
    ::chmod(file.c_str(), 0444);
    EXPECT_NE(Update(file, [](Info& i) { i.Keywords = "x"; }), "");
    EXPECT_EQ(ReadFile(file), now);
    ::chmod(file.c_str(), 0644);
    ::chmod(dir.path().c_str(), 0555);
    {
        test::PermissionsEnforced enforced;
        EXPECT_NE(Update(file, [](Info& i) { i.Keywords = "x"; }), "");
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(file), now);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 2u) << "no temporary file may be left behind";
}

TEST(PdfWriter, FiveSuccessiveWritesStackUpdates) {
    ScratchDir dir;
    const auto file = dir / "a.pdf";
    PdfBuilder b;  // cross-reference stream with the dictionary in an object stream, no packet
    b.objStream(10, {{1, kCatalog}, {3, "<< /Title (Packed) /Custom (kept) >>"}});
    b.obj(2, kPages);
    b.xrefStream(11, "/Size 12 /Root 1 0 R /Info 3 0 R");
    WriteFile(file, b.str());
    for (int round = 1; round <= 5; ++round) {
        ASSERT_EQ(Update(file, [&](Info& i) { i.Keywords = "round " + std::to_string(round); }), "") << round;
    }
    const Info info = ReadFrom(file);
    EXPECT_EQ(info.Keywords, "round 5");
    EXPECT_EQ(info.Title, "Packed");
    EXPECT_EQ(info.snapshot.pdf.infoGenNr, 0);  // each new version keeps the object's generation
    EXPECT_NE(ReadFile(file).rfind("/Custom (kept)"), std::string::npos);
}

TEST(PdfWriter, NewDictionaryWhenTheFileHadNone) {
    ScratchDir dir;
    const auto file = dir / "a.pdf";
    PdfBuilder b;
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.classic("/Size 12 /Root 1 0 R");
    WriteFile(file, b.str());
    ASSERT_EQ(Update(file, [](Info& i) { i.Keywords = "a;b"; }), "");
    const std::string bytes = ReadFile(file);
    EXPECT_NE(bytes.find("\n13 0 obj\n<</Keywords (a;b)\n>>\nendobj\nxref\n13 1\n"), std::string::npos)
        << bytes.substr(b.str().size());
    EXPECT_NE(bytes.find("/Root 1 0 R/Info 13 0 R/Size 14\n/Prev "), std::string::npos);
    EXPECT_EQ(ReadFrom(file).Keywords, "a;b");
}

// Runs the body with the process in another time zone.
template <typename Body>
void InZone(const char* zone, Body body) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    body();
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(PdfDates, StampsCarryTheRealOffsetOfTheLocalZone) {
    struct Case {
        const char* zone;
        std::time_t when;  // UTC
        const char* pdf;
        const char* xmp;
    };
    const Case cases[] = {
        {"IST-5:30", 1720189805, "D:20240705200005+05'30'", "2024-07-05T20:00:05+05:30"},  // India
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1720189805, "D:20240705163005+02'00'",
         "2024-07-05T16:30:05+02:00"},  // Berlin, July
        {"EST5EDT,M3.2.0,M11.1.0", 1720189805, "D:20240705103005-04'00'",
         "2024-07-05T10:30:05-04:00"},  // New York, July
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1704065400, "D:20240101003000+01'00'",
         "2024-01-01T00:30:00+01:00"},  // 00:30 on 1 January
        {"EST5", 1704065400, "D:20231231183000-05'00'", "2023-12-31T18:30:00-05:00"},
        {"UTC0", 1704065400, "D:20231231233000+00'00'", "2023-12-31T23:30:00+00:00"},
    };
    for (const auto& c : cases) {
        InZone(c.zone, [&] {
            const auto stamps = pdf::LocalStamps(c.when);
            EXPECT_EQ(stamps.pdf, c.pdf) << c.zone;
            EXPECT_EQ(stamps.xmp, c.xmp) << c.zone;
        });
    }
}

TEST(PdfDates, IsEuropeanSummerTime) {
    const auto at = [](int y, int mo, int d, int h, int mi) {
        std::tm t{};
        t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi;
        return pdf::IsEuropeanSummerTime(t);
    };
    EXPECT_TRUE(at(2024, 3, 31, 3, 0));
    EXPECT_FALSE(at(2024, 3, 31, 1, 59));
    EXPECT_TRUE(at(2024, 3, 31, 2, 0));
    EXPECT_FALSE(at(2024, 10, 27, 3, 0));
    EXPECT_TRUE(at(2024, 10, 27, 2, 59));
    EXPECT_TRUE(at(1990, 9, 30, 2, 59));  // 1981 to 1995: the end is in September
    EXPECT_FALSE(at(1990, 9, 30, 3, 0));
    EXPECT_FALSE(at(1980, 7, 1, 12, 0));
}

TEST(PdfDates, ConvertBetweenTheTwoForms) {
    EXPECT_EQ(pdf::ToXmpDate("D:20240705143005+02'00'"), "2024-07-05T14:30:05+02:00");
    EXPECT_EQ(pdf::ToXmpDate("D:20240705143005Z"), "2024-07-05T14:30:05Z");
    EXPECT_EQ(pdf::ToXmpDate("D:2024"), "2024");
    EXPECT_EQ(pdf::ToXmpDate("2024-07-05T14:30:05+02:00"), "2024-07-05T14:30:05+02:00");
    EXPECT_EQ(pdf::ToPdfDate("2024-07-05T14:30:05.25-04:00"), "D:20240705143005-04'00'");
    EXPECT_EQ(pdf::ToPdfDate("2024-07-05"), "D:20240705");
    EXPECT_EQ(pdf::ToPdfDate("D:20240705143005+02'00'"), "D:20240705143005+02'00'");
    EXPECT_EQ(pdf::ToPdfDate("yesterday"), "yesterday");
}

}  // namespace
}  // namespace folimo
