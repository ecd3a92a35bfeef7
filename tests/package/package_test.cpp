/*
 * Checks how keywords, title, author and dates are read from and written into OOXML and ODF zip
 * packages. A typical test builds a package in a scratch folder, reads it into an Info, changes
 * fields, writes the Info back, then inspects the raw part, the raw zip entries or a second read.
 * The Info given to a write normally comes from reading the same document, so it already holds
 * that document's kind and values. Unreadable packages must throw on reading, ambiguous ones must
 * read with a warning, and a refused write must give a reason and leave every byte alone. The tag
 * separator is process-wide, and the expected keyword strings here assume ';'.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "core/error.h"
#include "core/separator.h"
#include "formats/metadata_io.h"
#include "package/odf_meta.h"
#include "package/ooxml_core.h"
#include "tests/package/zip_builder.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::EntryText;
using test::MakeZip;
using test::RawEntries;
using test::ScratchDir;

// The root element is left open: each user appends the children and then "</cp:coreProperties>".
// The prefixes used in the tests' fragments are bound here, so a fragment with another prefix must
// declare it itself.
const std::string kCoreStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
// Left open like kCoreStart, but one level higher: office:meta is not included, so a test can also
// build a document that lacks it.
const std::string kMetaStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "office:version=\"1.3\">";

// Builds the package without "_rels/.rels", so the metadata part can only be found by its usual
// name, docProps/core.xml. The other entries are ballast that a rewrite must carry over: a long
// compressible one and one whose true flag asks for storing without compression.
fs::path Docx(const ScratchDir& dir, const std::string& core, const std::string& name = "a.docx") {
    const fs::path path = dir / name;
    MakeZip(path, {{"[Content_Types].xml", "<Types/>"},
                   {"word/document.xml", std::string(3000, 'w')},
                   {"docProps/core.xml", core},
                   {"word/media/image1.png", "\x89PNG stored bytes", true}});
    return path;
}

// ODF expects "mimetype" as the first entry and uncompressed, hence its place in the list and its
// true flag. The rewrite test relies on both.
fs::path Odt(const ScratchDir& dir, const std::string& meta, const std::string& name = "a.odt") {
    const fs::path path = dir / name;
    MakeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.text", true},
                   {"content.xml", std::string(2000, 'c')},
                   {"meta.xml", meta},
                   {"META-INF/manifest.xml", "<manifest/>"}});
    return path;
}

// Chooses the reader by extension alone: ".odt" goes to the ODF reader, everything else to the
// OOXML one. An Error is not caught, so a document that cannot be read fails the calling test.
Info Read(const fs::path& path) {
    Info info;
    if (path.extension() == ".odt")
        ReadOdfMetadata(info, path, Settings());
    else
        ReadOoxmlMetadata(info, path, Settings());
    return info;
}

// Settings for a write that must not add a modification date, which lets a test compare or count
// the part's content without a value taken from the clock.
Settings KeepDate() {
    Settings s;
    s.write(keys::ChangeModifyDate, false);
    return s;
}

// Elements are matched by namespace, not prefix, and only as children of the root. With
// cp:keywords inside cp:x, a search through all descendants would give "deep" where the test
// expects nothing.
TEST(OoxmlCore, ReadsTheDirectChildrenByNamespace) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string core;
        std::string keywords, title, author;
    };
    // In the entities case the character reference U+4E2D must come out as UTF-8: its bits split
    // 4-6-6 into the three bytes E4 B8 AD.
    const std::vector<Case> cases{
        {"usual prefixes",
         kCoreStart +
             "<cp:keywords>a;b</cp:keywords><dc:title></dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>",
         "a;b", "", "Ann"},
        {"default namespace",
         "<coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:d=\"http://purl.org/dc/elements/1.1/\"><keywords>k</keywords><d:title>T</d:title></coreProperties>",
         "k", "T", ""},
        {"entities", kCoreStart + "<cp:keywords>R&amp;D;&#x4E2D;</cp:keywords></cp:coreProperties>", "R&D;\xE4\xB8\xAD",
         "", ""},
        {"one level too deep", kCoreStart + "<cp:x><cp:keywords>deep</cp:keywords></cp:x></cp:coreProperties>", "", "",
         ""},
        {"the later one wins", kCoreStart + "<dc:title>first</dc:title><dc:title>second</dc:title></cp:coreProperties>",
         "", "second", ""},
    };
    // Each turn builds a.docx anew under the same name, so nothing from the previous case may
    // survive in the package or in the Info, which Read creates afresh.
    for (const auto& c : cases) {
        const Info info = Read(Docx(dir, c.core));
        EXPECT_EQ(info.DocType, DocKind::Docx);
        EXPECT_EQ(info.Keywords, c.keywords) << c.what;
        EXPECT_EQ(info.Title, c.title) << c.what;
        EXPECT_EQ(info.Author, c.author) << c.what;
    }
}

// ODF holds one element per keyword, so the reader has to gather and join them. The third stands
// inside a foreign element and still counts, unlike the OOXML rule that accepts direct children
// only.
TEST(OdfMeta, ReadsEveryKeywordAnywhere) {
    ScratchDir dir;
    // The keywords are joined with the current separator, so it has to be fixed before the read
    // for "a;b;c" to be the right answer whatever ran earlier.
    SetCurrentSeparator(';');
    const Info info = Read(Odt(
        dir,
        kMetaStart +
            "<office:meta><meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword>"
            "<x:deep xmlns:x=\"urn:x\"><meta:keyword>c</meta:keyword></x:deep>"
            "<dc:date>2020-01-01T00:00:00</dc:date><dc:creator>Me</dc:creator></office:meta></office:document-meta>"));
    EXPECT_EQ(info.DocType, DocKind::Odt);
    EXPECT_EQ(info.Keywords, "a;b;c");
    EXPECT_EQ(info.ModDate, "2020-01-01T00:00:00");
    EXPECT_EQ(info.Author, "Me");
}

TEST(OoxmlCore, WritesReplacedElementsLastKeepingTheirAttributes) {
    ScratchDir dir;
    const fs::path doc =
        Docx(dir, kCoreStart +
                      "<cp:keywords>x</cp:keywords><dc:title>Old</dc:title>"
                      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-01T00:00:00Z</dcterms:created>"
                      "<cp:lastModifiedBy>Bob</cp:lastModifiedBy></cp:coreProperties>");
    // Reading first fills in the document's kind and the values the test does not touch, so the
    // write below changes just the fields set here.
    Info info = Read(doc);
    info.Keywords = "R&D;b";
    info.Title = "";  // cleared by the user
    ASSERT_TRUE(WriteOoxmlMetadata(doc, info, Settings()));
    const std::string core = EntryText(doc, "docProps/core.xml");
    // rfind with position 0 can match only at the start, so this is a prefix test: the XML
    // declaration, including standalone, must survive the rewrite.
    EXPECT_EQ(core.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << core;
    // Bob's element stood after the keywords before the write and stands directly before them now:
    // the old element is taken out and the new one appended. The value is escaped again on the
    // way, "R&D;b" becoming "R&amp;D;b".
    EXPECT_NE(core.find("<cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:keywords>R&amp;D;b</cp:keywords>"),
              std::string::npos)
        << core;
    // An emptied title removes its element altogether instead of leaving an empty one.
    EXPECT_EQ(core.find("dc:title"), std::string::npos) << core;
    EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-01T00:00:00Z</dcterms:created>"),
              std::string::npos)
        << core;
    // A new modification date: UTC with a zone designator, and the date type.
    EXPECT_TRUE(std::regex_search(core, std::regex("<dcterms:modified "
                                                   "xsi:type=\"dcterms:W3CDTF\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                                                   "\\d\\dZ</dcterms:modified></cp:coreProperties>$")))
        << core;
    const Info back = Read(doc);
    EXPECT_EQ(back.Keywords, "R&D;b");
    EXPECT_EQ(back.Title, "");
}

// The part binds the core-properties namespace as the default one and never declares dc. New
// keywords must therefore be written without a prefix, while the title needs a declaration of dc
// to be added before it can be written.
TEST(OoxmlCore, NewElementsUseThePrefixesThePartDeclares) {
    ScratchDir dir;
    const fs::path doc =
        Docx(dir,
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"
             "<coreProperties xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\">"
             "<keywords>old</keywords></coreProperties>");
    Info info = Read(doc);
    EXPECT_EQ(info.Keywords, "old");
    info.Keywords = "new";
    info.Title = "T";
    ASSERT_TRUE(WriteOoxmlMetadata(doc, info, KeepDate()));
    const std::string core = EntryText(doc, "docProps/core.xml");
    // The byte order mark precedes the declaration, so both are checked as one prefix. Losing
    // either would alter the start of the part although only its elements were edited.
    EXPECT_EQ(core.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u)
        << "mark and declaration kept";
    EXPECT_NE(core.find("<keywords>new</keywords>"), std::string::npos) << core;
    EXPECT_NE(core.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos) << core;
    EXPECT_NE(core.find("<dc:title>T</dc:title>"), std::string::npos) << core;
    // KeepDate turns the new date off and the part had none, so the word must not occur at all,
    // not even as an empty element.
    EXPECT_EQ(core.find("modified"), std::string::npos) << "no modification date was there nor asked for";
    EXPECT_EQ(Read(doc).Title, "T");
}

// Runs once with an office:meta element holding old values and once with none, where the writer
// has to create the element before it can place anything in it.
TEST(OdfMeta, WritesIntoOfficeMetaAndLeavesTheAuthorAlone) {
    ScratchDir dir;
    for (const bool withMeta : {true, false}) {
        const std::string body =
            "<meta:keyword>a</meta:keyword><meta:keyword>b</meta:keyword><dc:creator>Me</dc:creator>";
        const fs::path doc =
            Odt(dir, kMetaStart + (withMeta ? "<office:meta>" + body + "</office:meta>" : std::string()) +
                         "</office:document-meta>");
        Info info = Read(doc);
        info.Keywords = "x;y";
        // The author is set to something else on purpose: an ODF write must leave dc:creator as it
        // was, so this text may not turn up anywhere in the part.
        info.Author = "Someone else";
        info.Category = "ignored";
        ASSERT_TRUE(WriteOdfMetadata(doc, info, Settings()));
        const std::string meta = EntryText(doc, "meta.xml");
        // The position found here is where the later keyword search starts, which proves that the
        // keywords come after the opening tag and not merely somewhere in the part.
        const std::size_t office = meta.find("<office:meta>");
        ASSERT_NE(office, std::string::npos) << meta;
        // One element a keyword, as ODF programs list them.
        EXPECT_NE(meta.find("<meta:keyword>x</meta:keyword><meta:keyword>y</meta:keyword>", office), std::string::npos)
            << meta;
        EXPECT_EQ(meta.find("<meta:keyword>a</meta:keyword>"), std::string::npos) << meta;
        EXPECT_EQ(meta.find("Someone else"), std::string::npos) << meta;
        // Unlike the OOXML date, this one has milliseconds and no zone designator. The pattern
        // also requires the date to be the last child of office:meta.
        EXPECT_TRUE(std::regex_search(
            meta, std::regex("<dc:date>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}</dc:date></office:meta>")))
            << meta;
        // The creator belongs to the body, which is used only when office:meta is present. In the
        // other turn there was never an author to keep.
        if (withMeta) {
            EXPECT_NE(meta.find("<dc:creator>Me</dc:creator>"), std::string::npos) << meta;
        }
        EXPECT_EQ(Read(doc).Keywords, "x;y");
    }
}

TEST(Packages, RewriteChangesOnlyTheMetadataPart) {
    ScratchDir dir;
    const fs::path odt = Odt(dir, kMetaStart + "<office:meta/></office:document-meta>");
    const fs::path docx = Docx(dir, kCoreStart + "</cp:coreProperties>");
    for (const fs::path& doc : {odt, docx}) {
        // Taken before the write, this snapshot of names, methods and stored bytes is what the
        // entries are compared with afterwards, without decompressing them. Recompressing an entry
        // to the same content could therefore still fail the comparison.
        const auto before = RawEntries(doc);
        Info info = Read(doc);
        info.Keywords = "k";
        ASSERT_TRUE(doc.extension() == ".odt" ? WriteOdfMetadata(doc, info, Settings())
                                              : WriteOoxmlMetadata(doc, info, Settings()));
        const auto after = RawEntries(doc);
        ASSERT_EQ(after.size(), before.size());
        // The sizes were asserted equal just above, so one index is valid in both lists. Comparing
        // by position also checks that the order is unchanged.
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].name, before[i].name);  // order kept: "mimetype" stays first
            if (after[i].name == "meta.xml" || after[i].name == "docProps/core.xml") continue;
            EXPECT_TRUE(after[i] == before[i]) << after[i].name;  // same method, same stored bytes
        }
        std::vector<std::string> names;
        // The scratch folder holds exactly the two documents, so a temporary file left behind by
        // either write would make the count 3.
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
        EXPECT_EQ(names.size(), 2u) << "nothing else written beside the documents";
    }
    EXPECT_EQ(RawEntries(odt)[0].method, ZIP_CM_STORE);
}

TEST(Packages, HostileEntryNamesTouchNothingOutside) {
    ScratchDir root;
    fs::create_directory(root / "docs");
    // The document sits one folder down so that "../escaped.txt", if it were ever unpacked next to
    // the document, would land in the scratch root, where the checks below can see it.
    const fs::path doc = root / "docs" / "evil.docx";
    MakeZip(doc, {{"../escaped.txt", "x"},
                  {"/tmp/folimo-absolute.txt", "y"},
                  {"docProps/core.xml", kCoreStart + "</cp:coreProperties>"}});
    Info info = Read(doc);
    info.Keywords = "safe";
    ASSERT_TRUE(WriteOoxmlMetadata(doc, info, Settings()));
    EXPECT_EQ(Read(doc).Keywords, "safe");
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/folimo-absolute.txt"));
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root.path()))
        names.push_back(e.path().lexically_relative(root.path()));
    // The listing is exact, so any extra file fails the test. The order is settled too, because a
    // folder is visited before its contents and each level has just one entry.
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/evil.docx"}));
    EXPECT_EQ(RawEntries(doc)[0].name, "../escaped.txt");  // the package keeps what it had
}

// Every bad input goes through the same two steps: the read must throw an Error that names both
// the cause and the file, and the write must return false, give a reason parameter the chance to
// be filled, and leave the bytes as they were.
TEST(Packages, BadInputIsAClearErrorAndChangesNothing) {
    ScratchDir dir;
    const std::string core = kCoreStart + "<cp:keywords>k</cp:keywords></cp:coreProperties>";
    Docx(dir, core, "good.docx");
    // The good package is kept as bytes so that half of it can serve as the truncated case.
    // Cutting the tail removes the zip directory, which stands at the end of the file.
    const std::string good = test::ReadFile(dir / "good.docx");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    std::vector<Case> cases{
        {"not a zip", "just text", "not a valid zip package"},
        {"empty", "", "empty file"},
        // What Office saves with a password: a compound file, not a zip package.
        {"encrypted Office file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
         "password-protected"},
        {"truncated", good.substr(0, good.size() / 2), "not a valid zip package"},
    };
    MakeZip(dir / "bad-xml.docx", {{"docProps/core.xml", "<cp:coreProperties><unclosed>"}});
    cases.push_back({"malformed part", test::ReadFile(dir / "bad-xml.docx"), "not well-formed XML"});
    // 65 << 20 is 68,157,440 bytes, just over the limit of 67,108,864. The filler is plain spaces,
    // so the XML stays well-formed and only the size can be the cause of the error.
    MakeZip(dir / "huge.docx",
            {{"docProps/core.xml", kCoreStart + std::string(65u << 20, ' ') + "</cp:coreProperties>"}});
    cases.push_back({"part above 64 MiB", test::ReadFile(dir / "huge.docx"), "larger than 64 MiB"});
    for (const auto& c : cases) {
        // All cases use this one name, which lets the handler check that the message mentions the
        // file as well as the cause.
        const fs::path doc = dir / "bad.docx";
        test::WriteFile(doc, c.bytes);
        Info info;
        try {
            ReadOoxmlMetadata(info, doc, Settings());
            // ADD_FAILURE records the failure without leaving the test, so the write is still
            // checked for this case and the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.docx"), std::string::npos) << c.what;
        }
        // The read threw, so the kind cannot be relied on to have been set. Filling it in makes
        // the write attempt a genuine OOXML one that must fail because of the package.
        info.DocType = DocKind::Docx;
        info.Keywords = "x";
        std::string reason;
        EXPECT_FALSE(WriteOoxmlMetadata(doc, info, Settings(), &reason)) << c.what;
        EXPECT_EQ(test::ReadFile(doc), c.bytes) << c.what;
    }

    // A package without the metadata part reads reset and is left alone; the write says it
    // stored nothing rather than claim the tags are there.
    MakeZip(dir / "bare.docx", {{"word/document.xml", "w"}});
    const std::string bare = test::ReadFile(dir / "bare.docx");
    Info info = Read(dir / "bare.docx");
    EXPECT_EQ(info.DocType, DocKind::Docx);
    info.Keywords = "x";
    std::string reason;
    // This package also lacks the relationships part, so there is nowhere to register a new
    // metadata part. That separates it from the package below that does get one added.
    EXPECT_FALSE(WriteOoxmlMetadata(dir / "bare.docx", info, Settings(), &reason));
    EXPECT_NE(reason.find("no metadata part (docProps/core.xml)"), std::string::npos) << reason;
    EXPECT_EQ(test::ReadFile(dir / "bare.docx"), bare);
}

// The relationship to the document is always rId1; a non-empty type adds a second one, rId2. Both
// arguments are pasted in unescaped, so callers must pass text that is already valid in an XML
// attribute and a target already percent-encoded.
std::string Rels(const std::string& type, const std::string& target) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"word/document.xml\"/>" +
           (type.empty() ? std::string()
                         : "<Relationship Id=\"rId2\" Type=\"" + type + "\" Target=\"" + target + "\"/>") +
           "</Relationships>";
}

// The core properties are the part the package's relationships name, whatever its name; the
// usual name counts only where no relationship names one.
TEST(OoxmlCore, ThePartIsTheOneTheRelationshipsName) {
    ScratchDir dir;
    const std::string transitional =
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
    const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/core-properties";
    // The target is written as a URI and the part is the zip entry it leads to:
    // "/my%20props/core.xml" loses its leading slash and has %20 decoded, giving "my
    // props/core.xml". The empty type stands for relationships that name no core properties.
    const struct {
        std::string type, target, part;  // part: the one read and written
    } cases[] = {
        {transitional, "props/core1.xml", "props/core1.xml"},
        {strict, "/my%20props/core.xml", "my props/core.xml"},
        {"", "", "docProps/core.xml"},
    };
    for (const auto& c : cases) {
        const fs::path doc = dir / "a.docx";
        // Every package holds a part under the usual name, titled "stray". Where a relationship
        // names another part, reading "stray" would show that the usual name was wrongly
        // preferred.
        std::vector<test::ZipEntry> entries{
            {"_rels/.rels", Rels(c.type, c.target)},
            {"docProps/core.xml", kCoreStart + "<dc:title>stray</dc:title></cp:coreProperties>"}};
        if (c.part != "docProps/core.xml")
            entries.push_back({c.part, kCoreStart + "<dc:title>named</dc:title></cp:coreProperties>"});
        MakeZip(doc, entries);
        const std::string expected = c.part == "docProps/core.xml" ? "stray" : "named";
        Info info = Read(doc);
        EXPECT_EQ(info.Title, expected) << c.part;
        info.Title = "new";
        ASSERT_TRUE(WriteOoxmlMetadata(doc, info, Settings())) << c.part;
        EXPECT_EQ(Read(doc).Title, "new") << c.part;
        // A write that updated both parts would pass the read above, so the unnamed part is
        // checked separately for its old title.
        if (c.part != "docProps/core.xml") {
            EXPECT_NE(EntryText(doc, "docProps/core.xml").find("stray"), std::string::npos) << "the stray part stays";
        }
    }
}

// A package without core properties gets the part, its relationship and its content type;
// one without relationships to name it in is left as it is.
TEST(OoxmlCore, APackageWithoutThePartGetsIt) {
    ScratchDir dir;
    const fs::path doc = dir / "a.docx";
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    // Three entries go in, among them the content types and the relationships that the write has
    // to extend. The package has no core part, so the added one must become the fourth entry, at
    // index 3.
    MakeZip(doc, {{"[Content_Types].xml", types}, {"_rels/.rels", Rels("", "")}, {"word/document.xml", "<w/>"}});
    Info info = Read(doc);
    info.Keywords = "alpha;Beta Gamma";
    ASSERT_TRUE(WriteOoxmlMetadata(doc, info, KeepDate()));
    EXPECT_EQ(Read(doc).Keywords, "alpha;Beta Gamma");
    const auto entries = RawEntries(doc);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].name, "docProps/core.xml");
    const std::string rels = EntryText(doc, "_rels/.rels");
    // rId1 is already taken by the document's relationship, so the new one has to use the next
    // free id. A repeated id would make the relationships part invalid.
    EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                        "core-properties\" Target=\"docProps/core.xml\""),
              std::string::npos)
        << rels;
    EXPECT_NE(EntryText(doc, "[Content_Types].xml")
                  .find("<Override PartName=\"/docProps/core.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"),
              std::string::npos);
    // Written again, it has the part now: nothing more is added.
    info = Read(doc);
    info.Keywords = "x";
    ASSERT_TRUE(WriteOoxmlMetadata(doc, info, KeepDate()));
    EXPECT_EQ(RawEntries(doc).size(), 4u);
    EXPECT_EQ(Read(doc).Keywords, "x");
}

// Reads four bytes, lowest first, by starting at the highest: 10 02 00 00 gives 0, 0, 0x02 and
// then 0x0210, which is 528. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the higher bits. The caller must make sure that at + 3 lies inside the
// string.
std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Packages that readers could take differently are refused, byte-identical, and reading them warns.
TEST(Packages, AmbiguousArchivesAreRefused) {
    ScratchDir dir;
    using test::RawZip;
    using test::RawZipEntry;
    const RawZipEntry mimetype{"mimetype", "application/vnd.oasis.opendocument.text"};
    const RawZipEntry content{"content.xml", "<office:document-content/>"};
    // This copy carries the keyword "one" and the other copy below "two", so in a joined archive
    // two readers could report different tags for the same file.
    const RawZipEntry meta{"meta.xml", kMetaStart +
                                           "<office:meta><meta:keyword>one</meta:keyword></office:meta>"
                                           "</office:document-meta>"};
    const RawZipEntry other{"meta.xml", kMetaStart +
                                            "<office:meta><meta:keyword>two</meta:keyword></office:meta>"
                                            "</office:document-meta>"};

    // meta.xml's central record points into content.xml's data, where a whole meta.xml stands.
    const std::string inner = RawZip({meta}).substr(0, 30 + meta.name.size() + meta.data.size());
    std::string overlapping = RawZip({mimetype, {"content.xml", inner}, meta});
    const std::size_t record = overlapping.rfind(std::string("PK\x01\x02", 4));  // meta.xml's, the last
    // Where the hidden record starts: mimetype's record takes 30 + 8 + 39 = 77 bytes, and
    // content.xml's header and name another 30 + 11 = 41, so its data begins at 118.
    const std::size_t innerAt = 30 + mimetype.name.size() + mimetype.data.size() + 30 + content.name.size();
    // Offset 42 of a central record holds the position of the local header as four little-endian
    // bytes, so 118 is written as 76 00 00 00. The original meta.xml record stays in the file, but
    // the directory no longer points to it.
    for (int i = 0; i < 4; ++i) overlapping[record + 42 + i] = static_cast<char>((innerAt >> (8 * i)) & 0xFF);

    // Only the local header gets this name; the central directory keeps "meta.xml", so the two
    // disagree about one entry.
    RawZipEntry misnamed = meta;
    misnamed.localName = "meta.xmL";
    RawZipEntry swappedContent = content, swappedMeta = meta;
    // Each extra field gives the other entry's name, so a reader that honours the field and one
    // that ignores it would swap content.xml and meta.xml.
    swappedContent.extra = test::UnicodePathField("content.xml", "meta.xml");
    swappedMeta.extra = test::UnicodePathField("meta.xml", "content.xml");
    const std::string first = RawZip({mimetype, content, meta});
    // A second central directory before the one the end record names (a reader that scans the
    // file from its start would take the other).
    std::string twoDirectories = first;
    // The end record is 22 bytes when the archive has no comment, and its field at offset 16 says
    // where the central directory starts. All patching below depends on there being no comment.
    const std::size_t endAt = twoDirectories.size() - 22;
    const std::size_t directoryAt = Le32At(twoDirectories, endAt + 16);
    const std::string directory = twoDirectories.substr(directoryAt, endAt - directoryAt);
    // The copy takes the directory's old place and pushes the original, with the end record, back
    // by the directory's length. The end record's offset field is then raised by the same length,
    // so it names the second directory and the first one stands unannounced before it.
    twoDirectories.insert(directoryAt, directory);
    for (int i = 0; i < 4; ++i)
        twoDirectories[endAt + directory.size() + 16 + i] =
            static_cast<char>(((directoryAt + directory.size()) >> (8 * i)) & 0xFF);
    const fs::path data = test::TestDataFolder() / "package";
    // The name defaults to a.odt, so only a case that needs the other format spells it out. The
    // extension then decides which reader and writer are exercised.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
        const char* name = "a.odt";
    } cases[] = {
        {"overlapping entries", overlapping, "overlap"},
        {"a local header naming another entry", RawZip({mimetype, content, misnamed}), "disagrees"},
        {"Unicode path fields naming each other", RawZip({mimetype, swappedContent, swappedMeta}), "Unicode path"},
        {"two archives joined", first + RawZip({mimetype, content, other}), "central directory does not end"},
        {"two archives joined, offsets moved", first + RawZip({mimetype, content, other}, first.size()),
         "hold another zip archive"},
        {"two central directories", twoDirectories, "another central directory"},
        // One inside a stored entry, which libzip takes (the other's local header times differ).
        {"a central directory hidden in an entry", test::ReadFile(data / "hidden_directory.odt"),
         "readers would take different ones"},
        {"a twin of meta.xml in another letter case", RawZip({mimetype, content, meta, {"META.XML", meta.data}}),
         "letter case aside"},
        {"a ZIP64 archive over two disks", test::ReadFile(data / "zip64_second_disk.docx"), "several disks", "a.docx"},
    };
    for (const auto& c : cases) {
        const fs::path doc = dir / c.name;
        test::WriteFile(doc, c.bytes);
        Info info;
        // Goes through ReadMetadata because it returns the problems as warnings. These archives
        // can still be read, so exactly one warning is expected and no exception.
        const auto warnings = ReadMetadata(doc, info, Settings());
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_EQ(warnings[0].code, ProblemCode::DamagedButRead) << c.what;
        EXPECT_NE(warnings[0].detail.find(c.reason), std::string::npos) << c.what << ": " << warnings[0].detail;
        info.Keywords = "x";
        std::string reason;
        EXPECT_FALSE(doc.extension() == ".odt" ? WriteOdfMetadata(doc, info, Settings(), &reason)
                                               : WriteOoxmlMetadata(doc, info, Settings(), &reason))
            << c.what;
        // The write must refuse for the same cause the read warned about, and its reason must also
        // name the document.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_NE(reason.find(c.name), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(test::ReadFile(doc), c.bytes) << c.what;
    }
}

// Writes that would pick one part of two, or put core properties where none are, leave the
// package as it is.
TEST(Packages, AWriteThatCouldMissThePartReadersTakeIsRefused) {
    ScratchDir dir;
    const std::string coreType =
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
    const std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const std::string meta = kMetaStart + "<office:meta/></office:document-meta>";
    // MakeZip writes to a path, so the bytes are fetched through a file that is overwritten by
    // each call. It uses its own name to stay apart from the documents under test.
    const auto zipped = [&](const std::vector<test::ZipEntry>& entries) {
        MakeZip(dir / "made.zip", entries);
        return test::ReadFile(dir / "made.zip");
    };
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"two meta.xml", "a.odt",
         test::RawZip(
             {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"meta.xml", meta}, {"meta.xml", meta}}),
         "two of its entries are named meta.xml"},
        {"the relationship naming the document", "a.docx",
         zipped({{"[Content_Types].xml", types},
                 {"_rels/.rels", Rels(coreType, "word/document.xml")},
                 {"word/document.xml", "<w:document xmlns:w=\"urn:w\"/>"}}),
         "holds none"},
        {"a core part in another letter case", "a.docx",
         zipped({{"[Content_Types].xml", types},
                 {"_rels/.rels", Rels("", "")},
                 {"docProps/Core.xml", kCoreStart + "</cp:coreProperties>"}}),
         "docProps/Core.xml stands where one would be added"},
    };
    for (const auto& c : cases) {
        const fs::path doc = dir / c.name;
        test::WriteFile(doc, c.bytes);
        const std::string before = c.bytes;
        // Reading these packages must succeed; only the write is refused. An exception here would
        // fail the test before the reason is looked at.
        Info info = Read(doc);
        info.Keywords = "x";
        std::string reason;
        const bool written = doc.extension() == ".odt" ? WriteOdfMetadata(doc, info, Settings(), &reason)
                                                       : WriteOoxmlMetadata(doc, info, Settings(), &reason);
        EXPECT_FALSE(written) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(test::ReadFile(doc), before) << c.what;
    }
}

// Entries the write does not change keep every byte of their headers and data (even a date no
// calendar has); the metadata part keeps its compression method.
TEST(Packages, UntouchedEntriesKeepEveryByte) {
    ScratchDir dir;
    test::RawZipEntry oddDate{"content.xml", "<office:document-content/>"};
    // All bits set decode to 31:63:62, no real time of day. A rewrite that converted times to a
    // calendar value and back could not reproduce this, so only copying the raw fields passes.
    oddDate.time = 0xFFFF;
    oddDate.date = 0x01A0;  // month 13
    oddDate.flags = 0x0000;
    const std::vector<test::RawZipEntry> entries{
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        oddDate,
        {"meta.xml", kMetaStart + "<office:meta/></office:document-meta>"},
        {"styles.xml", "<office:document-styles/>"},
    };
    const fs::path doc = dir / "a.odt";
    const std::string before = test::RawZip(entries);
    test::WriteFile(doc, before);
    Info info = Read(doc);
    info.Keywords = "k";
    ASSERT_TRUE(WriteOdfMetadata(doc, info, Settings()));
    const std::string after = test::ReadFile(doc);
    // mimetype and content.xml stand where they stood, byte for byte; styles.xml moved with
    // meta.xml's new size, its local record unchanged.
    std::vector<std::size_t> at{0};  // where each local record starts
    // Sums 30 header bytes, name and data per entry, which is exact because the entries are stored
    // and have no extra fields. mimetype starts at 0, content.xml at 77 and meta.xml at 77 + 30 +
    // 11 + 26 = 144; at[3] and at[4] enclose styles.xml.
    for (const auto& e : entries) at.push_back(at.back() + 30 + e.name.size() + e.data.size());
    // Everything before meta.xml is compared in place. The styles.xml record is searched for
    // instead, since the larger metadata part ahead of it moves it to a new offset.
    EXPECT_EQ(after.substr(0, at[2]), before.substr(0, at[2]));
    EXPECT_NE(after.find(before.substr(at[3], at[4] - at[3])), std::string::npos);
    EXPECT_EQ(RawEntries(doc)[2].method, ZIP_CM_STORE);
    EXPECT_EQ(Read(doc).Keywords, "k");
}

TEST(Packages, AFailedRewriteSaysSoAndLeavesTheDocument) {
    ScratchDir dir;
    const fs::path doc = Docx(dir, kCoreStart + "</cp:coreProperties>");
    const std::string before = test::ReadFile(doc);
    Info info = Read(doc);
    info.Keywords = "k";
    // The new file may not grow beyond a few bytes: the write fails half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. 100 bytes
    // cannot hold the package, as its four local headers alone take 4 * 30 = 120.
    tight.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &tight);
    std::string reason;
    const bool ok = WriteOoxmlMetadata(doc, info, Settings(), &reason);
    // The limit applies to the whole process, so it is lifted before any check runs; otherwise
    // later file writes, including the test output, could fail as well.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_NE(reason.find("Error while trying to rewrite document."), std::string::npos) << reason;
    EXPECT_EQ(test::ReadFile(doc), before);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only the document itself may remain: a half-written replacement left in the folder would
    // make this 2.
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace folimo
