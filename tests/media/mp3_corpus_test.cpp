// Every MP3 of the shared corpus of real-world files, read by Folimo and compared with
// exiftool's view of its tags, recorded in the corpus's expected/ folder: each field as the ID3v2
// tag holds it where it does, else as the ID3v1 block holds it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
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
const std::string kComments =
    "several ID3v2 comments: exiftool's JSON keeps the last of one name, eyeD3 shows the one without a "
    "description";
const std::map<std::pair<std::string, std::string>, std::string> kKnownDifferences{
    {{"v22_only", "Comment"}, kComments},          {{"v24_plus_v11_combined", "Comment"}, kComments},
    {{"v10_utf8_bytes", "Title"}, kUtf8},          {{"v10_utf8_bytes", "Artist"}, kUtf8},
    {{"v10_utf8_bytes", "Album"}, kUtf8},          {{"v11_ms932_shiftjis", "Title"}, kShiftJis},
    {{"v11_ms932_shiftjis", "Artist"}, kShiftJis}, {{"v11_ms932_shiftjis", "Album"}, kShiftJis},
};

// exiftool's value of a field in the ID3v1 block, without the padding spaces it keeps and Folimo
// drops.
std::string Id3v1Value(const json& view, const std::string& key) {
    const auto it = view.find("ID3v1:" + key);
    if (it == view.end()) return "";
    std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// exiftool's value of a field in the ID3v2 tag (of any version), or nothing when the tag lacks
// it. exiftool names the comment by its language ("Comment-xxx") and shows a comment with a
// description as "(description) text": only a comment without one holds the tags.
std::optional<std::string> Id3v2Value(const json& view, const std::string& key) {
    for (const auto& [name, value] : view.items()) {
        if (name.rfind("ID3v2_", 0) != 0) continue;
        const std::string field = name.substr(name.find(':') + 1);
        const bool matches = key == "Year"      ? field == "Year" || field == "RecordingTime"
                             : key == "Comment" ? field == "Comment" || field.rfind("Comment-", 0) == 0
                                                : field == key;
        if (!matches) continue;
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (key == "Comment" && !text.empty() && text.front() == '(') continue;
        return text;
    }
    return std::nullopt;
}

std::string ExiftoolValue(const json& view, const std::string& key) {
    return Id3v2Value(view, key).value_or(Id3v1Value(view, key));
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
