// Every PDF of the shared corpus of real-world files, read by Folimo and compared with what
// pdfinfo and exiftool show (recorded by tests/pdf/record_corpus_views.py into
// tests/data/pdf_corpus_views.json).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "core/info.h"
#include "pdf/pdf_reader.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;

// Files on which Folimo deliberately or knowingly differs, and why.
const std::map<std::string, std::string> kKnownDifferences{
    {"pdf20_utf8_bad_startxref.pdf",
     "its strings are UTF-8 with a byte order mark (PDF 2.0), which pdfinfo 22.12 shows as "
     "ISO-8859-1 mojibake; Folimo decodes them"},
    {"pdf20_offset_start.pdf",
     "656 bytes stand before its header: exiftool 12.57 takes it for a text file and pdfinfo shows no "
     "dictionary (it has none); Folimo reads its XMP packet, the values `pdfinfo -meta` shows"},
};

// Dates are compared as moments: the tools print them in their own forms, and a packet may
// hold a dictionary's local time in UTC. "D:20030708104030-07'00'", "2003-07-08T17:40:30Z" and
// "2003:07:08 17:40:30Z" are the same. A date without a time zone is compared as written.
std::string Moment(const std::string& date) {
    std::string digits;
    int sign = 0, zoneDigits = 0, zone = 0;
    bool utc = false;
    std::size_t i = date.rfind("D:", 0) == 0 ? 2 : 0;
    for (; i < date.size(); ++i) {
        const char c = date[i];
        if (c >= '0' && c <= '9') {
            if (sign == 0)
                digits += c;
            else if (zoneDigits < 4)
                zone = zone * 10 + (c - '0'), ++zoneDigits;
        } else if ((c == '+' || c == '-') && digits.size() >= 10 && sign == 0) {
            sign = c == '+' ? 1 : -1;
        } else if (c == 'Z' && sign == 0) {
            utc = true;
        } else if (c == '.' && sign == 0) {
            while (i + 1 < date.size() && date[i + 1] >= '0' && date[i + 1] <= '9') ++i;  // fraction of a second
        }
    }
    if (digits.size() < 14) digits.resize(14, '0');
    if (sign == 0 && !utc) return digits.substr(0, 14);
    if (zoneDigits == 2) zone *= 100;
    const auto num = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
    // Days from the civil date (proleptic Gregorian), then seconds, then the zone taken off.
    int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long seconds = days * 86400LL + num(8, 2) * 3600LL + num(10, 2) * 60LL + num(12, 2) -
                              sign * ((zone / 100) * 3600LL + (zone % 100) * 60LL);
    return "UTC" + std::to_string(seconds);
}

TEST(PdfCorpus, AgreesWithTheReferenceTools) {
    const fs::path corpus = test::CorpusFolder("pdf");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/pdf is absent";
    std::ifstream in(test::TestDataFolder() / "pdf_corpus_views.json");
    ASSERT_TRUE(in);
    const auto views = nlohmann::json::parse(in);
    const Settings settings;
    int files = 0, agreeing = 0;
    for (const auto& [name, expected] : views.items()) {
        const fs::path file = corpus / name;
        if (!fs::exists(file)) continue;
        ++files;
        Info info;
        ASSERT_NO_THROW(ReadPdfMetadata(info, file, settings)) << name;
        const std::map<std::string, std::string> ours{{"title", info.Title},          {"author", info.Author},
                                                      {"subject", info.Subject},      {"keywords", info.Keywords},
                                                      {"creator", info.Creator},      {"producer", info.Producer},
                                                      {"created", info.CreationDate}, {"modified", info.ModDate}};
        std::string differences;
        for (const auto& [field, value] : ours) {
            std::string theirs = expected.at(field).get<std::string>();
            std::string mine = value;
            if (field == "created" || field == "modified") {
                theirs = Moment(theirs);
                mine = Moment(mine);
            }
            if (mine != theirs)
                differences +=
                    "\n  " + field + ": Folimo '" + value + "', tools '" + expected.at(field).get<std::string>() + "'";
        }
        if (differences.empty()) {
            ++agreeing;
            EXPECT_EQ(kKnownDifferences.count(name), 0u) << name << " now agrees; take it off the list";
        } else {
            EXPECT_EQ(kKnownDifferences.count(name), 1u) << name << differences;
        }
    }
    EXPECT_GT(files, 0);
    std::cout << agreeing << " of " << files << " corpus PDFs agree on all eight fields\n";
    EXPECT_GE(agreeing * 100, files * 97);
}

}  // namespace
}  // namespace folimo
