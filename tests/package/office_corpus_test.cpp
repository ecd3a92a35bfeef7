// Every package of the shared corpus of real-world files, read by Folimo and compared with the
// element texts of its metadata part as unzip extracted it (expected/NAME.meta.xml).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "core/separator.h"
#include "core/xml_names.h"
#include "formats/metadata_io.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// Packages whose metadata part Folimo cannot read, and why.
const std::map<std::string, std::string> kKnownExceptions{
    {"tika_encrypted.odt", "its meta.xml is encrypted by the ODF package (a password is needed)"},
};

// Ties an element, named by namespace and local name, to the Info member its text belongs in. The
// pointer to member lets one loop fill different fields.
struct Mapping {
    std::string_view ns, local;
    std::string Info::*field;
};
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
const std::vector<Mapping> kOoxml{
    {"http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "keywords", &Info::Keywords},
    {kDc, "title", &Info::Title},
    {kDc, "creator", &Info::Author},
    {kDc, "subject", &Info::Subject},
    {kDc, "description", &Info::Comments},
    {"http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "category", &Info::Category},
    {"http://purl.org/dc/terms/", "created", &Info::CreationDate},
    {"http://purl.org/dc/terms/", "modified", &Info::ModDate}};
// Keywords are not listed because they may come in several elements, which Expected joins itself.
// Category has no entry, so it stays empty in the expected record and the reader must leave it
// empty too.
const std::vector<Mapping> kOdf{
    {kDc, "title", &Info::Title},
    {kDc, "creator", &Info::Author},
    {kDc, "subject", &Info::Subject},
    {kDc, "description", &Info::Comments},
    {"urn:oasis:names:tc:opendocument:xmlns:meta:1.0", "creation-date", &Info::CreationDate},
    {kDc, "date", &Info::ModDate}};

// The record the part's element texts give by the mapping.
Info Expected(const pugi::xml_document& doc, bool odf) {
    // Works on its own reading of the extracted XML, without calling the package readers, so that
    // the two results can be compared.
    Info info;
    if (!odf) {
        for (pugi::xml_node child : doc.document_element().children()) {
            for (const auto& m : kOoxml) {
                const std::string text = xml::TextContent(child);
                // Looks at direct children of the root only. Empty elements are passed over, so a
                // title "A" followed by an empty title still gives "A", and of several filled ones
                // the last wins.
                if (!text.empty() && xml::IsElement(child, m.ns, m.local)) info.*(m.field) = text;
            }
        }
        return info;
    }
    // ODF elements are searched for at any depth, and here a later empty element does replace an
    // earlier text.
    for (pugi::xpath_node found : doc.select_nodes("//*")) {
        const pugi::xml_node n = found.node();
        if (xml::IsElement(n, "urn:oasis:names:tc:opendocument:xmlns:meta:1.0", "keyword")) {
            // Keywords "a" and "b" become "a;b", which matches the reader only because the test
            // sets ';' as the separator.
            info.Keywords += (info.Keywords.empty() ? "" : ";") + xml::TextContent(n);
        }
        for (const auto& m : kOdf) {
            if (xml::IsElement(n, m.ns, m.local)) info.*(m.field) = xml::TextContent(n);
        }
    }
    return info;
}

TEST(OfficeCorpus, ReadsWhatTheMetadataPartsHold) {
    const fs::path corpus = test::CorpusFolder("office");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/office is absent";
    SetCurrentSeparator(';');
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    // Drops the heading line of the manifest.
    std::getline(manifest, line);
    int withPart = 0, agreeing = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            // For the last column tab is npos, and substr cuts the oversized length to the end of
            // the line. Empty columns are kept, so the column numbers stay right.
            cols.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (cols.size() < 6) continue;
        const std::string name = cols[0];
        const fs::path file = corpus / name;
        Info info;
        std::string error;
        try {
            // Runs even for packages listed without a metadata part. The error is kept and judged
            // later, once the manifest's sixth column is known.
            ReadMetadata(file, info, Settings());
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (cols[5] != "yes") continue;  // packages without the part: only "no crash" above
        ++withPart;
        if (kKnownExceptions.count(name)) {
            // Fails when a listed package becomes readable, so the exception list cannot go stale.
            EXPECT_FALSE(error.empty()) << name << " reads now; take it off the list";
            continue;
        }
        // Ends the whole test at the first unexpected error, leaving later packages unchecked.
        ASSERT_TRUE(error.empty()) << name << ": " << error;
        pugi::xml_document doc;
        // By default pugixml drops text that is only white space; parse_ws_pcdata keeps it, so a
        // title of blanks is not taken for an empty one.
        ASSERT_TRUE(doc.load_file((corpus / "expected" / (name + ".meta.xml")).c_str(),
                                  pugi::parse_default | pugi::parse_ws_pcdata))
            << name;
        const bool odf = name.find(".od") != std::string::npos;
        const Info expected = Expected(doc, odf);
        std::string differences;
        for (const auto field : {&Info::Keywords, &Info::Title, &Info::Author, &Info::Subject, &Info::Comments,
                                 &Info::Category, &Info::CreationDate, &Info::ModDate}) {
            if (info.*field != expected.*field) differences += " '" + info.*field + "' vs '" + expected.*field + "'";
        }
        EXPECT_EQ(differences, "") << name;
        agreeing += differences.empty();
    }
    // Without this, an empty or unreadable manifest would pass with nothing compared.
    EXPECT_GT(withPart, 0);
    std::cout << agreeing << " of " << withPart << " corpus packages with a metadata part agree\n";
}

}  // namespace
}  // namespace folimo
