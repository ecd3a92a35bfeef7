// Every MP3 of the shared corpus of real-world files, read by Folimo and compared with
// exiftool's view of its ID3v1 block, recorded in the corpus's expected/ folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

#include "formats/metadata_io.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Where Folimo's reading deliberately differs from exiftool's, and why. exiftool decodes
// version 1 text as Windows-1252; Folimo takes a field that is valid UTF-8 as UTF-8 and decodes
// any other field as ISO-8859-1.
const std::string kUtf8 = "the field is valid UTF-8 (Japanese text), which Folimo shows as written";
const std::string kShiftJis = "Shift-JIS bytes 0x80-0x9F: C1 controls in ISO-8859-1, typographic signs in Windows-1252";
const std::map<std::pair<std::string, std::string>, std::string> kKnownDifferences{
    {{"v10_utf8_bytes", "Title"}, kUtf8},          {{"v10_utf8_bytes", "Artist"}, kUtf8},
    {{"v10_utf8_bytes", "Album"}, kUtf8},          {{"v11_ms932_shiftjis", "Title"}, kShiftJis},
    {{"v11_ms932_shiftjis", "Artist"}, kShiftJis}, {{"v11_ms932_shiftjis", "Album"}, kShiftJis},
};

// exiftool's value of a field, without the padding spaces it keeps and Folimo drops.
std::string ExiftoolValue(const json& view, const std::string& key) {
    const auto it = view.find("ID3v1:" + key);
    if (it == view.end()) return "";
    std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

TEST(Mp3Corpus, AgreesWithExiftoolOnEveryFile) {
    const fs::path corpus = test::CorpusFolder("mp3");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/mp3 is absent";
    const Settings settings;
    int files = 0;
    std::set<std::pair<std::string, std::string>> differences;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".mp3") continue;
        ++files;
        const std::string name = entry.path().stem().string();
        std::ifstream in(corpus / "expected" / (name + ".exiftool.json"));
        ASSERT_TRUE(in) << "no exiftool view of " << name;
        const json view = json::parse(in).at(0);

        Info info;
        ASSERT_NO_THROW(ReadMetadata(entry.path(), info, settings)) << name;
        const std::vector<std::pair<std::string, std::string>> fields{{"Title", info.Title},
                                                                      {"Artist", info.Artist},
                                                                      {"Album", info.Album},
                                                                      {"Year", info.Year},
                                                                      {"Comment", info.Keywords}};
        for (const auto& [key, ours] : fields) {
            const std::string theirs = ExiftoolValue(view, key);
            if (ours == theirs) continue;
            differences.insert({name, key});
            EXPECT_TRUE(kKnownDifferences.count({name, key}))
                << name << " " << key << ": Folimo '" << ours << "', exiftool '" << theirs << "'";
        }
    }
    EXPECT_GT(files, 0);
    for (const auto& [where, why] : kKnownDifferences) {
        EXPECT_TRUE(differences.count(where)) << where.first << " " << where.second << " now agrees: " << why;
    }
}

}  // namespace
}  // namespace folimo
