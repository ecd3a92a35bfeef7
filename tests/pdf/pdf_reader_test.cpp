#include "pdf/pdf_reader.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/error.h"
#include "pdf/mapped_file.h"
#include "pdf/pdf_writer.h"
#include "tests/pdf/pdf_builder.h"
#include "tests/support/scratch.h"
#include "xmp/xmp_packet.h"

namespace folimo {
namespace {
using test::PdfBuilder;
using test::Subjects;
using test::XmpPacket;

// Reads from memory with fresh settings, so no test depends on another's. xmlPrio decides which
// source wins when both the dictionary and the packet hold a field. Separator 1 joins keywords
// with a semicolon, 0 with a comma, as MergesTheTwoSourcesFieldByField shows.
Info Read(const std::string& pdf, bool xmlPrio = true, int separator = 1) {
    Settings settings;
    settings.write(keys::XmlPrio, xmlPrio);
    settings.write(keys::Separator, separator);
    Info info;
    ReadPdfMetadataFromBuffer(info, pdf, settings);
    return info;
}

// The numbers in these texts bind the tests: the page tree must be object 2 and, with
// kCatalogWithXmp, the packet must be object 4.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kCatalogWithXmp = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

// A classic file: catalog 1, pages 2, information dictionary 3, XMP packet 4 when given.
std::string ClassicFile(const std::string& infoDict, const std::string& xmpDescription = "") {
    PdfBuilder b;
    // The catalog names /Metadata only when object 4 is really written below, so a file without a
    // packet has no dangling reference.
    b.obj(1, xmpDescription.empty() ? kCatalog : kCatalogWithXmp);
    b.obj(2, kPages);
    b.obj(3, infoDict);
    if (!xmpDescription.empty()) b.stream(4, "/Type /Metadata /Subtype /XML", XmpPacket(xmpDescription));
    b.classic("/Size 5 /Root 1 0 R /Info 3 0 R /ID [<0A0B> <0C0D>]");
    return b.str();
}

TEST(PdfReader, ReadsTheInformationDictionaryOfAClassicFile) {
    const std::string pdf =
        ClassicFile("<< /Title (Report) /Keywords (a;b) /CreationDate (D:20240101120000+01'00') >>");
    const Info info = Read(pdf);
    EXPECT_EQ(info.DocType, DocKind::Pdf);
    EXPECT_EQ(info.Title, "Report");
    EXPECT_EQ(info.Keywords, "a;b");
    EXPECT_EQ(info.CreationDate, "D:20240101120000+01'00'");
    EXPECT_EQ(info.Author, "");
    EXPECT_EQ(info.snapshot.pdf.rootObjNr, 1);
    EXPECT_EQ(info.snapshot.pdf.infoObjNr, 3);
    EXPECT_EQ(info.snapshot.pdf.xrefSize, 5);
    // The identifier is kept as the text between the array's brackets, not decoded to bytes.
    EXPECT_EQ(info.snapshot.pdf.fileId, "<0A0B> <0C0D>");
    // The leading line feed in the search keeps it from matching the end of "startxref"; adding 1
    // steps over it to the table's first byte.
    EXPECT_EQ(info.snapshot.pdf.startXRef, static_cast<std::int64_t>(pdf.rfind("\nxref\n") + 1));
    // -1 stands for a trailer without /Prev.
    EXPECT_EQ(info.snapshot.pdf.prevXRef, -1);
    EXPECT_FALSE(info.snapshot.pdf.hasXmp);
    EXPECT_FALSE(info.Encrypted);
    EXPECT_FALSE(info.snapshot.pdf.xrefDamaged);
}

TEST(PdfReader, AcceptsBytesBeforeTheHeaderAsOtherReadersDo) {
    const std::string file = ClassicFile("<< /Title (T) >>");
    struct Case {
        std::string prefix;
        bool offsetsFromHeader;  // how the file's offsets count
        bool isPdf;
    };
    // The prefixes of 3, 656 and 600 bytes are accepted, the one of 1030 is not, because the
    // header then begins too far into the file. The prefix of 600 is the one whose offsets count
    // from the file's start.
    for (const Case& c : {Case{"", true, true}, Case{"abc", true, true}, Case{std::string(656, '#'), true, true},
                          Case{std::string(600, '#'), false, true}, Case{std::string(1030, '#'), true, false}}) {
        std::string pdf = c.prefix + file;
        // Passing the prefix as part of the builder's header makes it count in every offset, as
        // the builder takes offsets from the length of its output.
        if (!c.offsetsFromHeader) {
            // Offsets counted from the file's start: every entry and startxref moved by the prefix.
            PdfBuilder b(c.prefix + "%PDF-1.7\n");
            b.obj(1, kCatalog);
            b.obj(2, kPages);
            b.obj(3, "<< /Title (T) >>");
            b.classic("/Size 4 /Root 1 0 R /Info 3 0 R");
            pdf = b.str();
        }
        // Reading from a buffer reports a missing header through isPdf and leaves the fields
        // empty; it does not throw, unlike ReadPdfMetadata on a file.
        const Info info = Read(pdf);
        EXPECT_EQ(info.snapshot.pdf.isPdf, c.isPdf) << c.prefix.size();
        EXPECT_EQ(info.Title, c.isPdf ? "T" : "") << c.prefix.size();
        EXPECT_FALSE(info.snapshot.pdf.xrefDamaged) << c.prefix.size();
        // headerOffset is what has to be added to the file's own offsets. It is 656 for the second
        // long prefix, but 0 for the prefix of 600, whose offsets already include it.
        EXPECT_EQ(info.snapshot.pdf.headerOffset,
                  c.isPdf && c.offsetsFromHeader ? static_cast<std::int64_t>(c.prefix.size()) : 0);
    }
}

// The newest section defines a new information dictionary; the catalog and its XMP packet
// stand only in the oldest section. Every form of update must reach both.
TEST(PdfReader, ReadsTheWholeChainOfIncrementalUpdates) {
    // The first three start from a classic table and differ in the update: another table, a
    // cross-reference stream, or a table whose /Prev is one byte too low. TwoStreams uses streams
    // throughout and has three sections instead of two.
    enum Update { Classic, Stream, PrevOnWhiteSpace, TwoStreams };
    for (const Update update : {Classic, Stream, PrevOnWhiteSpace, TwoStreams}) {
        PdfBuilder b;
        b.obj(1, kCatalogWithXmp);
        b.obj(2, kPages);
        b.obj(3, "<< /Title (Old) /Author (Me) >>");
        b.stream(4, "/Type /Metadata /Subtype /XML", XmpPacket(Subjects({"x", "y"})));
        std::int64_t base = update == TwoStreams ? b.xrefStream(5, "/Size 6 /Root 1 0 R /Info 3 0 R")
                                                 : b.classic("/Size 5 /Root 1 0 R /Info 3 0 R");
        // The builder forgets its objects after each section, so this one lists only objects 3 and
        // 6. The catalog and the packet can then be reached only by following /Prev twice.
        if (update == TwoStreams) {
            b.obj(3, "<< /Title (Middle) >>");
            base = b.xrefStream(6, "/Size 7 /Root 1 0 R /Info 3 0 R /Prev " + std::to_string(base));
        }
        b.obj(3, "<< /Title (New) >>");
        // The byte before the table is the line feed that ends the last object, so base - 1 points
        // at white space and the reader has to skip it.
        const std::int64_t prev = update == PrevOnWhiteSpace ? base - 1 : base;
        const std::string trailer = "/Size 8 /Root 1 0 R /Info 3 0 R /Prev " + std::to_string(prev);
        if (update == Classic || update == PrevOnWhiteSpace)
            b.classic(trailer);
        else
            b.xrefStream(7, trailer);

        const Info info = Read(b.str(), /*xmlPrio=*/false);
        EXPECT_EQ(info.Title, "New") << update;
        EXPECT_EQ(info.Keywords, "x;y") << update;  // from the packet of the oldest section
        // Dictionaries of different sections are not merged: the author of the old one does not
        // shine through.
        EXPECT_EQ(info.Author, "") << update;       // the newest dictionary has none
        // prevXRef holds the number as the trailer gives it, even when that is one byte short of
        // the table.
        EXPECT_EQ(info.snapshot.pdf.prevXRef, prev) << update;
        EXPECT_TRUE(info.snapshot.pdf.hasXmp) << update;
        EXPECT_FALSE(info.snapshot.pdf.xrefDamaged) << update;
    }
}

TEST(PdfReader, FindsObjectsInObjectStreamsAndHybridFiles) {
    // Catalog and information dictionary inside an object stream.
    for (const bool withInfo : {true, false}) {
        PdfBuilder b;
        // Objects 1 and 3 get no offset of their own. The cross-reference stream records them by
        // the number of their object stream, 10, and their index in it, so the reader has to
        // inflate object 10 to get even the catalog.
        b.objStream(10, {{1, kCatalogWithXmp}, {3, "<< /Title (Packed) >>"}});
        b.obj(2, kPages);
        b.stream(4, "/Type /Metadata /Subtype /XML", XmpPacket(Subjects({"p"})));
        b.xrefStream(11, std::string("/Size 12 /Root 1 0 R") + (withInfo ? " /Info 3 0 R" : ""));
        const Info info = Read(b.str());
        EXPECT_EQ(info.Keywords, "p") << withInfo;  // a stream without /Info still gives its packet
        EXPECT_EQ(info.Title, withInfo ? "Packed" : "") << withInfo;
        // Without /Info in the trailer the number stays -1, although object 3 still exists in the
        // file.
        EXPECT_EQ(info.snapshot.pdf.infoObjNr, withInfo ? 3 : -1);
        EXPECT_TRUE(info.snapshot.pdf.xrefFiltered);
    }
    // A hybrid file: the classic table names a cross-reference stream (/XRefStm) that holds
    // the information dictionary's place in an object stream.
    PdfBuilder b;
    // The order matters. xrefStream closes its section, so object 3 is listed only there, and the
    // later classic table lists just objects 1 and 2. A title therefore proves that /XRefStm was
    // followed.
    b.objStream(10, {{3, "<< /Title (Hybrid) >>"}});
    const std::int64_t stm = b.xrefStream(11, "/Size 12");
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.classic("/Size 12 /Root 1 0 R /Info 3 0 R /XRefStm " + std::to_string(stm));
    EXPECT_EQ(Read(b.str()).Title, "Hybrid");
}

TEST(PdfReader, ReadsTablesWithNonStandardEntries) {
    // Entries of 19 bytes (no space before the line end), as some writers make them.
    std::string pdf = ClassicFile("<< /Title (Short lines) >>");
    const std::size_t table = pdf.rfind("\nxref\n");
    // Only bytes behind the table's start are removed, so the object offsets and the table's own
    // position stay right while each entry shrinks from 20 bytes to 19.
    for (std::size_t at = pdf.find(" n \n", table); at != std::string::npos; at = pdf.find(" n \n", at))
        pdf.replace(at, 4, " n\n");
    for (std::size_t at = pdf.find(" f \n", table); at != std::string::npos; at = pdf.find(" f \n", at))
        pdf.replace(at, 4, " f\n");
    // "startxref" and its line feed take 10 bytes, so this is where the number begins.
    const std::size_t startxref = pdf.rfind("startxref\n") + 10;
    pdf.replace(startxref, pdf.find('\n', startxref) - startxref, std::to_string(table + 1));
    const Info info = Read(pdf);
    EXPECT_EQ(info.Title, "Short lines");
    // The title alone would not prove much, as a scan for objects finds it too; the flag shows
    // that the table itself was understood.
    EXPECT_FALSE(info.snapshot.pdf.xrefDamaged);
}

TEST(PdfReader, MatchesKeysAsWholeNames) {
    PdfBuilder b;
    b.obj(1, kCatalogWithXmp);
    b.obj(2, kPages);
    // /AuthorEmail stands before /Author to catch a search that accepts a longer name. The ">>"
    // inside the /Note string must not end the dictionary, or the title behind it would be lost.
    b.obj(3, "<< /AuthorEmail (me@example.org) /Author (Me) /Note (a >> b) /Title (T) >>");
    const std::string packet = XmpPacket(Subjects({"k"}));
    // Written with obj because stream would put a correct /Length first. Here /Length1 comes
    // first, and a reader taking it for /Length would get 999999.
    b.obj(4, "<< /Type /Metadata /Subtype /XML /Length1 999999 /Length " + std::to_string(packet.size()) +
                 " >>\nstream\n" + packet + "\nendstream");
    // /InfoX names the catalog, so a match on the beginning of the name would read object 1 as the
    // information dictionary.
    b.classic("/Size 5 /Root 1 0 R /InfoX 1 0 R /Info 3 0 R");
    const Info info = Read(b.str());
    EXPECT_EQ(info.Author, "Me");
    EXPECT_EQ(info.Title, "T");
    EXPECT_EQ(info.Keywords, "k");
    EXPECT_EQ(info.snapshot.pdf.xmpLength, static_cast<std::int64_t>(packet.size()));
}

TEST(PdfReader, NumbersTooLargeEndOnlyTheirStep) {
    PdfBuilder b;
    b.obj(1, kCatalog);
    b.obj(2, "<< /Type /Pages /Kids [] /Count 99999999999999999999999 >>");
    b.obj(3, "<< /Title (Still read) >>");
    // Twenty nines do not fit into 64 bits. Only the size is given up and stays 0; /Root and /Info
    // behind it are still read.
    b.classic("/Size 99999999999999999999 /Root 1 0 R /Info 3 0 R");
    const Info info = Read(b.str());
    EXPECT_EQ(info.Title, "Still read");
    EXPECT_EQ(info.snapshot.pdf.xrefSize, 0);
}

TEST(PdfReader, ResolvesIndirectValuesWhereverTheyLive) {
    for (const bool packed : {false, true}) {
        PdfBuilder b;
        b.obj(1, kCatalog);
        b.obj(2, kPages);
        // Both values are references, so the reader has to look up objects 12 and 13 before it can
        // decode a string. The loop places them once in the file body and once in an object
        // stream.
        b.obj(3, "<< /Title 12 0 R /Author 13 0 R >>");
        if (packed) {
            b.objStream(20, {{12, "(Indirect \\(1\\))"}, {13, "<FEFF004D00FC>"}});
            b.xrefStream(21, "/Size 22 /Root 1 0 R /Info 3 0 R");
        } else {
            b.obj(12, "(Indirect \\(1\\))");
            b.obj(13, "<FEFF004D00FC>");
            b.classic("/Size 14 /Root 1 0 R /Info 3 0 R");
        }
        const Info info = Read(b.str());
        EXPECT_EQ(info.Title, "Indirect (1)") << packed;
        // FEFF marks the hexadecimal string as UTF-16 with the high byte first; 004D is M and 00FC
        // is u with diaeresis, which in UTF-8 becomes the bytes C3 BC.
        EXPECT_EQ(info.Author, "M\xC3\xBC") << packed;
    }
}

TEST(PdfReader, ReadsCompressedPacketsWithIndirectLengths) {
    PdfBuilder b;
    b.obj(1, kCatalogWithXmp);
    b.obj(2, kPages);
    b.obj(3, "<< >>");
    const std::string packed = test::Deflate(
        XmpPacket(Subjects({"zipped", "tags"}) +
                  "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Zipped</rdf:li></rdf:Alt></dc:title>"));
    // The length stands in object 5, behind the stream it measures, so it has to be looked up
    // through the table before the packet can be cut out. Built with obj because stream always
    // writes a direct /Length.
    b.obj(4,
          "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /Length 5 0 R >>\nstream\n" + packed + "\nendstream");
    b.obj(5, std::to_string(packed.size()));
    b.classic("/Size 6 /Root 1 0 R /Info 3 0 R");
    const Info info = Read(b.str());
    EXPECT_EQ(info.Keywords, "zipped;tags");
    EXPECT_EQ(info.Title, "Zipped");
    EXPECT_TRUE(info.snapshot.pdf.xmpCompressed);
    // Offset and length describe the bytes as they stand in the file, compressed, not the inflated
    // packet.
    EXPECT_EQ(info.snapshot.pdf.xmpLength, static_cast<std::int64_t>(packed.size()));
    EXPECT_EQ(info.snapshot.pdf.metadataObjNr, 4);
    ASSERT_GT(info.snapshot.pdf.xmpOffset, 0);
    EXPECT_EQ(b.str().substr(static_cast<std::size_t>(info.snapshot.pdf.xmpOffset), packed.size()), packed);
}

TEST(PdfReader, MergesTheTwoSourcesFieldByField) {
    const std::string pdf =
        ClassicFile("<< /Title (Dictionary title) /Author (Dictionary author) >>",
                    Subjects({"x", "y"}) +
                        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">XMP title</rdf:li></rdf:Alt></dc:title>");
    struct Case {
        bool xmlPrio;
        int separator;
        const char *title, *author, *keywords;
    };
    // Only the title is in both sources, so only it changes with xmlPrio. The author comes from
    // the dictionary and the keywords from the packet in all three cases, since the source with
    // priority does not blank a field it lacks.
    for (const Case& c : {Case{true, 1, "XMP title", "Dictionary author", "x;y"},
                          Case{false, 1, "Dictionary title", "Dictionary author", "x;y"},
                          Case{true, 0, "XMP title", "Dictionary author", "x,y"}}) {
        const Info info = Read(pdf, c.xmlPrio, c.separator);
        EXPECT_EQ(info.Title, c.title) << c.xmlPrio;
        EXPECT_EQ(info.Author, c.author) << c.xmlPrio;
        EXPECT_EQ(info.Keywords, c.keywords) << c.xmlPrio;
        EXPECT_TRUE(info.snapshot.pdf.hasXmp);
    }
}

// Encryption Folimo cannot open gives the trailer and the reason only, never bytes it could not
// decrypt. (Files it opens are compared with qpdf's decrypted copies in the interop tests.)
TEST(PdfReader, EncryptionThatCannotBeOpenedGivesTheTrailerAndTheReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", "damaged (its /O entry)"},
        {"<< /Filter /Adobe.PubSec /V 4 /R 4 /Recipients [<00>] >>", "public-key security"},
        {"<< /Filter /FOPN_foweb /V 1 /R 2 >>", "security handler Folimo does not know (/FOPN_foweb)"},
        {"<< /V 1 /R 2 >>", "names no security handler"},
        {"<< /Filter /Standard /V 3 /R 3 /O <00> /U <00> /P -4 >>", "version 3, revision 3"},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /Strange >> >> /StrF /StdCF /StmF /StdCF >>",
         "crypt filter Folimo does not know"},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /Other /StmF /StdCF >>",
         "does not define"},
        {"<< /Filter /Standard /V -2 /R -3 /O <00> /U <00> /P -4 >>", "version -2, revision -3"},
        {"<< /Filter /Standard /V 4294967298 /R 4294967299 /O <00> /U <00> /P -4 >>", "version 4294967298"},
        // AES keys of a size the cipher does not take.
        {"<< /Filter /Standard /V 4 /R 4 /Length 40 /CF << /StdCF << /CFM /AESV2 >> >> /StrF /StdCF /StmF /StdCF "
         "/O <0000000000000000000000000000000000000000000000000000000000000000> /U <00> /P -4 >>",
         "inconsistent"},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV3 >> >> /StrF /StdCF /StmF /StdCF "
         "/O <0000000000000000000000000000000000000000000000000000000000000000> /U <00> /P -4 >>",
         "inconsistent"},
    };
    for (const auto& [encrypt, reason] : cases) {
        PdfBuilder b;
        b.obj(1, kCatalog);
        b.obj(2, kPages);
        b.obj(3, "<< /Title (secret) >>");
        b.obj(5, encrypt);
        b.classic("/Size 6 /Root 1 0 R /Info 3 0 R /Encrypt 5 0 R /ID [<01> <02>]");
        const Info info = Read(b.str());
        EXPECT_TRUE(info.Encrypted) << encrypt;
        EXPECT_TRUE(info.snapshot.pdf.locked) << encrypt;
        EXPECT_FALSE(info.snapshot.pdf.needsPassword) << encrypt;
        EXPECT_NE(info.snapshot.pdf.encryptionRefusal.find(reason), std::string::npos)
            << encrypt << ": " << info.snapshot.pdf.encryptionRefusal;
        EXPECT_EQ(info.Title, "") << encrypt;
        EXPECT_EQ(info.snapshot.pdf.encryptObjNr, 5);
        EXPECT_EQ(info.snapshot.pdf.rootObjNr, 1);
        EXPECT_EQ(info.snapshot.pdf.fileId, "<01> <02>");
    }
}

// Encrypted files made to break the reader (found by a hostile-input campaign): it neither
// raises nor loses what it can read.
TEST(PdfReader, HostileEncryptedFiles) {
    const std::filesystem::path folder = test::TestDataFolder() / "pdf" / "encrypted";
    // Opens with the empty password, but its AES key has 40 bits: refused, not raised.
    Info shortKey;
    ASSERT_NO_THROW(ReadPdfMetadata(shortKey, folder / "aes_key_too_short.pdf", Settings()));
    EXPECT_TRUE(shortKey.snapshot.pdf.locked);
    EXPECT_NE(shortKey.snapshot.pdf.encryptionRefusal.find("inconsistent"), std::string::npos);
    // Damaged cross-reference data: the rebuilt table finds the objects of the encrypted object
    // streams.
    Info damaged;
    ReadPdfMetadata(damaged, folder / "damaged_packed.pdf", Settings());
    EXPECT_TRUE(damaged.snapshot.pdf.xrefDamaged);
    EXPECT_EQ(damaged.Title, "untitled");
    EXPECT_EQ(damaged.Author, "anonymous");
}

// A file with a user password opens with it or with the owner's, and with nothing else.
TEST(PdfReader, AFileWithAUserPasswordOpensWithEitherPassword) {
    const std::filesystem::path file = test::TestDataFolder() / "pdf" / "encrypted" / "user_password.pdf";
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false}, {"", false}, {"Geheim", false}, {"geheim", true}, {"owner", true}};
    for (const auto& [password, opens] : cases) {
        Settings settings;
        if (password) settings.passwords().Add(file, *password);
        Info info;
        ReadPdfMetadata(info, file, settings);
        const std::string what = password.value_or("(none)");
        EXPECT_TRUE(info.Encrypted) << what;
        EXPECT_EQ(info.snapshot.pdf.locked, !opens) << what;
        EXPECT_EQ(info.snapshot.pdf.needsPassword, !opens) << what;
        EXPECT_EQ(info.Title, opens ? "Kontoauszug" : "") << what;
        EXPECT_EQ(info.Keywords, opens ? "Bank;2024" : "") << what;
        EXPECT_EQ(PdfWriteRefusal(info).value_or(""), opens ? "" : "the PDF is protected by a password") << what;
    }
}

TEST(PdfReader, RebuildsDamagedCrossReferenceData) {
    const std::string good = ClassicFile("<< /Title (Found anyway) >>", Subjects({"t"}));
    const std::size_t xref = good.rfind("\nxref\n") + 1;
    // The default header is 15 bytes long, so the junk goes right before the first object. It has
    // 12 bytes, which leaves each recorded offset, and startxref too, 12 bytes short. In the last
    // case one row needs 1 + 4 + 2 = 7 bytes but the stream holds 2.
    const std::vector<std::pair<const char*, std::string>> damaged{
        // Every offset of the table is off by the junk inserted before the objects.
        {"shifted offsets", good.substr(0, 15) + "% some junk\n" + good.substr(15)},
        // No "startxref" at all.
        {"no startxref", good.substr(0, good.rfind("startxref"))},
        // The table is gone; only the trailer is left.
        {"table cut out", good.substr(0, xref) + good.substr(good.find("trailer", xref))},
        // An update appended a cross-reference stream that cannot be read and has no /Prev.
        {"broken stream", good + "9 0 obj\n<< /Type /XRef /W [1 4 2] /Length 2 >>\nstream\nxx" +
                              "\nendstream\nendobj\nstartxref\n" + std::to_string(good.size()) + "\n%%EOF\n"},
    };
    for (const auto& [what, pdf] : damaged) {
        const Info info = Read(pdf);
        EXPECT_EQ(info.Title, "Found anyway") << what;
        EXPECT_EQ(info.Keywords, "t") << what;
        // The values are recovered in every case, but the flag must tell that they came from a
        // rebuilt table.
        EXPECT_TRUE(info.snapshot.pdf.xrefDamaged) << what;
    }
}

TEST(PdfReader, ReadsThePacketOfTheCatalogNotAStaleOne) {
    PdfBuilder b;
    // Object 9 stands first in the file and is listed in the table as well, so a reader that takes
    // the first packet it meets gives "stale". Only the way from the catalog to object 4 gives the
    // right one.
    b.stream(9, "/Type /Metadata /Subtype /XML", XmpPacket(Subjects({"stale"})));  // no longer referenced
    b.obj(1, kCatalogWithXmp);
    b.obj(2, kPages);
    b.obj(3, "<< >>");
    b.stream(4, "/Type /Metadata /Subtype /XML", XmpPacket(Subjects({"current"})));
    b.classic("/Size 10 /Root 1 0 R /Info 3 0 R");
    EXPECT_EQ(Read(b.str()).Keywords, "current");
}

// Only a metadata stream holds the packet; an object of another kind that the catalog's
// /Metadata names by mistake gives no values, whatever its bytes are.
TEST(PdfReader, TakesThePacketOnlyFromAMetadataStream) {
    const std::string packet = XmpPacket(Subjects({"x"}));
    struct Case {
        const char* what;
        std::string dictionary;  // of stream 4; empty: object 4 is the packet's text inside an object stream
        std::string keywords;
    };
    const Case cases[] = {
        {"type and subtype", "/Type /Metadata /Subtype /XML", "x"},
        {"subtype without type", "/Subtype /XML", "x"},
        {"an embedded file", "/Type /EmbeddedFile", ""},
        {"an object inside an object stream", "", ""},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.obj(2, kPages);
        b.obj(3, "<< /Title (T) >>");
        // An empty dictionary text selects the fourth case. Object 4 is then no stream at all,
        // just the packet's text among the packed objects.
        if (c.dictionary.empty()) {
            b.objStream(10, {{1, kCatalogWithXmp}, {4, packet}});
        } else {
            b.obj(1, kCatalogWithXmp);
            b.stream(4, c.dictionary, packet);
        }
        b.xrefStream(11, "/Size 12 /Root 1 0 R /Info 3 0 R");
        const Info info = Read(b.str());
        EXPECT_EQ(info.Keywords, c.keywords) << c.what;
        EXPECT_EQ(info.snapshot.pdf.hasXmp, !c.keywords.empty()) << c.what;
        // The number is recorded as the catalog names it, even when the object is then refused as
        // a packet.
        EXPECT_EQ(info.snapshot.pdf.metadataObjNr, 4) << c.what;
        EXPECT_EQ(info.Title, "T") << c.what;
        // Refusing the packet is no reason to distrust the table, so no rebuilding may follow.
        EXPECT_FALSE(info.snapshot.pdf.xrefDamaged) << c.what;
    }
}

TEST(PdfReader, HostileFilesEndQuietly) {
    std::vector<std::string> hostile;
    {
        PdfBuilder b;  // /Prev pointing at its own section
        b.obj(1, kCatalog);
        b.obj(3, "<< /Title (Loop) >>");
        // A copy, because str returns a reference to the growing output. Its length is the offset
        // at which classic writes its table, so /Prev leads back to the same section.
        const std::string start = b.str();
        b.classic("/Size 4 /Root 1 0 R /Info 3 0 R /Prev " + std::to_string(start.size()));
        hostile.push_back(b.str());
    }
    {
        PdfBuilder b;  // absurd lengths and counts
        b.obj(1, "<< /Type /Catalog /Metadata 4 0 R >>");
        b.obj(4, "<< /Length 999999999999 >>\nstream\n<x:xmpmeta/>\nendstream");
        b.objStream(10, {{3, "<< /Title (x) >>"}});
        b.raw(
            "11 0 obj\n<< /Type /XRef /W [1 4 2] /Index [0 2147483647] /Size 2147483647 /Length 7 "
            ">>\nstream\n\x01\0\0\0\x09\0\0\nendstream\nendobj\n");
        // The object stream claims 99999999 objects, and as many bytes before the first one, while
        // it holds 3 bytes.
        b.raw("12 0 obj\n<< /Type /ObjStm /N 99999999 /First 99999999 /Length 3 >>\nstream\n1 0\nendstream\nendobj\n");
        b.raw("startxref\n" + std::to_string(b.str().find("11 0 obj")) + "\n%%EOF\n");
        hostile.push_back(b.str());
    }
    // The header line is 9 bytes long, so startxref 9 points at whatever follows it: here an
    // object that is no cross-reference stream and whose four bytes are no Flate data.
    hostile.push_back(
        "%PDF-1.4\n1 0 obj << /Filter /FlateDecode /Length 4 >> stream\nabcd\nendstream endobj\ntrailer << /Root 1 0 R "
        ">>\nstartxref\n9\n%%EOF");
    // The table announces 4294967295 entries and has none.
    hostile.push_back("%PDF-1.4\nxref\n0 4294967295\ntrailer << >>\nstartxref\n9\n%%EOF");
    // Three thousand arrays opened and never closed, against a parser that descends one level for
    // each bracket.
    hostile.push_back("%PDF-1.4\n" + std::string(3000, '[') + "\nstartxref\n9\n%%EOF");
    hostile.push_back("%PDF-1.4\n" + std::string(3000, '<') + std::string(3000, '(') + "\nstartxref\n");
    // Every cut of a complete file.
    const std::string full = ClassicFile("<< /Title (Cut) >>", Subjects({"a"}));
    // The cuts lie 13 bytes apart, starting with the empty file, and fall inside keywords, numbers
    // and the packet alike. The complete file is not among them.
    for (std::size_t n = 0; n < full.size(); n += 13) hostile.push_back(full.substr(0, n));

    for (const auto& pdf : hostile) {
        // No values are checked here: the reading only has to come to an end without throwing.
        EXPECT_NO_THROW(Read(pdf)) << pdf.substr(0, 40);
    }
}

// A file of some size is read in parts (its head and tail, then what the reading looks at); the
// record must be exactly the one the whole file gives, wherever the objects lie, however many
// rounds it takes, and also when the reading ends in a scan of the whole file. Bytes not read
// yet hold what the buffer held before: here a file of the same layout with other values, so a
// byte the reading uses without having read it shows as a wrong value.
TEST(PdfReader, AFileReadInPartsGivesWhatTheWholeFileGives) {
    // Bytes that do not compress and hold no PDF syntax, to move objects far apart.
    const auto padding = [](int n, std::size_t size) {
        // Lowercase letters only, so the padding holds no delimiter or digit that could pass for
        // an object; n shifts the pattern so that the streams differ.
        std::string bytes(size, 'x');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + n) % 26);
        return bytes;
    };
    // The values lie in the middle of their objects, far from the blocks read for the objects'
    // beginnings and for what follows them.
    const std::string filler(40000, 'f');
    // With 40000 bytes of filler on either side, reading just the beginning of the object cannot
    // reach the title.
    const std::string info = "<< /Filler (" + filler +
                             ") /Title (Far away) /Keywords (red;blue) /CreationDate (D:20200101000000Z) /More (" +
                             filler + ") >>";
    const std::string xmp = XmpPacket("<!-- " + filler + " --><dc:subject><rdf:Bag><rdf:li>green</rdf:li></rdf:Bag>" +
                                      "</dc:subject><!-- " + filler + " -->");
    std::vector<std::pair<const char*, std::string>> cases;
    {  // classic: the objects spread over the file, the packet across block boundaries
        PdfBuilder b;
        b.obj(1, kCatalogWithXmp);
        b.stream(5, "", padding(1, 150000));
        b.obj(2, kPages);
        b.stream(6, "", padding(2, 90000));
        b.obj(3, info);
        // The spaces make the stream 40000 bytes longer than the packet's text, so its end lies
        // well behind the closing tag.
        b.stream(4, "/Type /Metadata /Subtype /XML", xmp + std::string(40000, ' '));
        b.stream(7, "", padding(3, 120000));
        b.classic("/Size 8 /Root 1 0 R /Info 3 0 R");
        cases.emplace_back("classic, spread", b.str());
    }
    {  // an object stream in the middle, under a cross-reference stream at the end
        PdfBuilder b;
        b.stream(5, "", padding(4, 100000));
        b.objStream(10, {{1, kCatalog}, {2, kPages}, {3, info}});
        b.stream(6, "", padding(5, 200000));
        b.xrefStream(11, "/Size 12 /Root 1 0 R /Info 3 0 R");
        cases.emplace_back("object stream", b.str());
    }
    {  // an update at the end whose /Prev leads to a table in the middle
        PdfBuilder b;
        b.obj(1, kCatalog);
        b.obj(2, kPages);
        b.obj(3, "<< /Title (Old) >>");
        b.stream(5, "", padding(6, 100000));
        b.classic("/Size 6 /Root 1 0 R /Info 3 0 R");
        b.stream(6, "", padding(7, 150000));
        b.obj(3, info);
        const std::string first = b.str();
        const std::size_t prev = first.rfind("xref\n");
        b.classic("/Size 7 /Root 1 0 R /Info 3 0 R /Prev " + std::to_string(prev));
        cases.emplace_back("incremental update", b.str());
    }
    {  // a wrong startxref: the objects are found by scanning the whole file
        // Takes the first case, so that one has to stay at the front of the list. The number 17
        // lands inside the first object, which begins at 15, and no table can be read there.
        std::string bytes = cases[0].second;
        const std::size_t number = bytes.rfind("startxref") + 10;
        bytes.replace(number, bytes.find('\n', number) - number, "17");
        cases.emplace_back("damaged", bytes);
    }
    // The same bytes with other values of the same length.
    const auto otherValues = [](std::string bytes) {
        // Both texts of a pair have the same length, as "green" and "olive" with 5 bytes, so no
        // offset in the file moves.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"green", "olive"},
                                       {"Far away", "Near by!"},
                                       {"red;blue", "tan;gray"},
                                       {"D:2020", "D:1999"}}) {
            for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
                bytes.replace(at, from.size(), to);
        }
        return bytes;
    };
    test::ScratchDir dir;
    Settings settings;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Guards the purpose of the test: a small file would not need to be read in parts.
        ASSERT_GT(bytes.size(), 200000u);
        // The order is essential: this file has to be written and loaded before a.pdf is read, or
        // the reused buffer would not hold the other values.
        test::WriteFile(dir / "other.pdf", otherValues(bytes));
        (void)pdf::MappedFile(dir / "other.pdf");  // read whole: its buffer is the one kept for the next file
        test::WriteFile(dir / "a.pdf", bytes);
        Info parts, whole;
        ReadPdfMetadata(parts, dir / "a.pdf", settings);
        ReadPdfMetadataFromBuffer(whole, bytes, settings);
        EXPECT_EQ(parts.Keywords, whole.Keywords);
        EXPECT_EQ(parts.Title, whole.Title);
        EXPECT_EQ(parts.Subject, whole.Subject);
        EXPECT_EQ(parts.CreationDate, whole.CreationDate);
        const PdfReadPositions& p = parts.snapshot.pdf;
        const PdfReadPositions& w = whole.snapshot.pdf;
        // Both ties must name the same members in the same order, since they are compared place by
        // place.
        EXPECT_EQ(std::tie(p.startXRef, p.prevXRef, p.xrefSize, p.infoObjNr, p.rootObjNr, p.metadataObjNr, p.xmpOffset,
                           p.xmpLength, p.hasXmp, p.xrefDamaged, p.xrefFiltered),
                  std::tie(w.startXRef, w.prevXRef, w.xrefSize, w.infoObjNr, w.rootObjNr, w.metadataObjNr, w.xmpOffset,
                           w.xmpLength, w.hasXmp, w.xrefDamaged, w.xrefFiltered));
        // Two empty records would be equal as well, so this makes sure that something was found.
        EXPECT_FALSE(whole.Keywords.empty());
    }
}

TEST(PdfReader, MissingFileIsAClearError) {
    test::ScratchDir dir;
    Info info;
    try {
        ReadPdfMetadata(info, dir / "missing.pdf", Settings());
        FAIL();
    } catch (const Error& e) {
        // Only the file's name is required in the message, not its wording. An exception of
        // another type is not caught here and fails the test.
        EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos);
    }
}

// A file named .pdf that holds no PDF is an error naming the file, like any other unreadable file.
TEST(PdfReader, FileWithoutAPdfHeaderIsAnError) {
    test::ScratchDir dir;
    std::string noise(4096, '\0');
    // The bytes look random but are computed from the index, so each run tests the same file.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The last case holds a complete document behind the spaces, so nothing but the header's
    // distance from the start can be the reason to refuse it.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.pdf", ""},
        {"random.pdf", noise},
        {"text.pdf", "Dear reader,\nthis is a letter, not a PDF.\n"},
        {"late header.pdf", std::string(kHeaderWindow, ' ') + ClassicFile("<< /Title (T) >>")},
    };
    for (const auto& [name, bytes] : cases) {
        const auto file = dir / name;
        test::WriteFile(file, bytes);
        Info info;
        try {
            ReadPdfMetadata(info, file, Settings());
            ADD_FAILURE() << name << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), file.string() + ": not a PDF file");
        }
    }
}

TEST(XmpPacket, ReadsPropertiesByNamespace) {
    struct Case {
        const char* what;
        std::string packet;
        xmp::XmpValues expected;
    };
    // Sets the four fields that are compared below; any others keep their defaults and are not
    // checked.
    const auto values = [](std::string title, std::string author, std::string keywords, std::string producer) {
        xmp::XmpValues v;
        v.title = std::move(title), v.author = std::move(author), v.keywords = std::move(keywords),
        v.producer = std::move(producer);
        return v;
    };
    // Creators are joined with a comma and a space, whatever the keyword separator is. Subject
    // items are joined with the separator passed to the parser, while pdf:Keywords is taken over
    // unsplit, so "k1, k2" keeps its comma. The reference to 4E2D becomes the UTF-8 bytes E4 B8
    // AD.
    const std::vector<Case> cases{
        {"alternatives",
         XmpPacket("<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Hallo</rdf:li><rdf:li "
                   "xml:lang=\"x-default\">Hello</rdf:li></rdf:Alt></dc:title>"),
         values("Hello", "", "", "")},
        {"first when no default",
         XmpPacket("<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Hallo</rdf:li><rdf:li "
                   "xml:lang=\"fr\">Salut</rdf:li></rdf:Alt></dc:title>"),
         values("Hallo", "", "", "")},
        {"creators and entities",
         XmpPacket("<dc:creator><rdf:Seq><rdf:li>A &amp; B</rdf:li><rdf:li>&#x4E2D;</rdf:li></rdf:Seq></dc:creator>"),
         values("", "A & B, \xE4\xB8\xAD", "", "")},
        {"subject items with attributes",
         XmpPacket(
             "<dc:subject><rdf:Bag><rdf:li xml:lang=\"en\">one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"),
         values("", "", "one;two", "")},
        {"pdf:Keywords wins over dc:subject", XmpPacket(Subjects({"s"}) + "<pdf:Keywords>k1, k2</pdf:Keywords>"),
         values("", "", "k1, k2", "")},
        {"attribute form", XmpPacket("", "pdf:Producer=\"Writer 2\""), values("", "", "", "Writer 2")},
        {"element wins over attribute", XmpPacket("<pdf:Producer>Element</pdf:Producer>", "pdf:Producer=\"Attribute\""),
         values("", "", "", "Element")},
        {"other prefixes",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF "
         "xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><r:Description "
         "xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:subject><r:Bag><r:li>q</r:li></r:Bag></d:subject></"
         "r:Description></r:RDF></x:xmpmeta>",
         values("", "", "q", "")},
        {"wrong namespace",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "xmlns:dc=\"urn:other\"><dc:title>No</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>",
         values("", "", "", "")},
    };
    for (const auto& c : cases) {
        const auto got = xmp::ParseXmpPacket(c.packet, ';');
        // A packet that is well formed but holds nothing known, as in the wrong namespace case,
        // still gives a result, with empty fields.
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->title, c.expected.title) << c.what;
        EXPECT_EQ(got->author, c.expected.author) << c.what;
        EXPECT_EQ(got->keywords, c.expected.keywords) << c.what;
        EXPECT_EQ(got->producer, c.expected.producer) << c.what;
    }
    // Text that cannot be parsed gives no result at all, which callers can tell from a packet
    // without values.
    EXPECT_FALSE(xmp::ParseXmpPacket("<x:xmpmeta><rdf:RDF><unclosed>", ';'));
    EXPECT_FALSE(xmp::ParseXmpPacket("no packet at all", ';'));
}

}  // namespace
}  // namespace folimo
