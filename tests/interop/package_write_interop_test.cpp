// Tags written into the real-world packages of the shared corpus: unzip still tests them
// good, lists the same entries, finds every other entry unchanged, and exiftool and Folimo read
// the new values.
#include <gtest/gtest.h>
#include <zip.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/package/zip_builder.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

const std::string kKeywords =
    "alpha;Beta Gamma;\xC3\x9C"
    "ber;R&D";
const std::string kTitle = "Title <with> \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87";
const std::string kSubject = "Subject & more";
const std::vector<std::string> kTags{"alpha", "Beta Gamma",
                                     "\xC3\x9C"
                                     "ber",
                                     "R&D"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Packages that must refuse the write and stay byte-identical.
const std::map<std::string, std::string> kRefused{
    {"tika_encrypted.odt", "password-protected"},
    // Its entries are named with backslashes: it has no _rels/.rels to name a new part in.
    {"calamine_backslash.xlsx", "has no metadata part (docProps/core.xml), and no well-formed _rels/.rels"},
};

// The first of the tags exiftool may use for a value: it names the properties of a core part
// in the default namespace "XML:CoreProperties...".
json FirstOf(const json& view, std::initializer_list<const char*> tags) {
    // The order of the names is their priority. With none present the result is a null value,
    // which equals no expected string, so the caller reports it as "null".
    for (const char* tag : tags) {
        if (view.contains(tag)) return view[tag];
    }
    return json();
}

// The header fields unzip -Zv shows for each entry, by name, without the local header's offset.
std::map<std::string, std::string> EntryHeaders(const fs::path& path) {
    std::map<std::string, std::string> headers;
    std::istringstream in(RunCommand("unzip -Zv " + ShellQuote(path.string())).output);
    std::string name, block;
    bool offset = false;   // the offset takes two lines
    bool entries = false;  // past the archive's own lines
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Central directory entry #", 0) == 0) {
            if (!name.empty()) headers[name] = block;
            name.clear();
            block.clear();
            entries = true;
            continue;
        }
        // What lies between entries is no field of the entry: the data descriptor of a rewritten
        // entry goes, for one.
        if (!entries || line.empty() || line.find("bytes preceding this file") != std::string::npos) continue;
        if (name.empty() && line.size() > 2 && line.find_first_not_of(' ') == 2 && line.find(':') == std::string::npos)
            name = line.substr(2);
        const bool skip = offset || line.find("offset of local header") != std::string::npos;
        offset = line.find("offset of local header") != std::string::npos;
        if (!skip) block += line + "\n";
    }
    if (!name.empty()) headers[name] = block;
    return headers;
}

// Every entry by its position: name and decompressed content (nothing when unreadable).
std::vector<std::pair<std::string, std::string>> Entries(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // An archive that does not open gives an empty list. The comparison loop of the test then has
    // no steps, and the package is reported as having lost its metadata part.
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content;
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            content.resize(st.size);
            // The size comes from the archive's directory, so a short read or a read error (-1)
            // both miss it, and the entry gets the marker instead of partial content.
            if (zip_fread(f, content.data(), content.size()) != static_cast<zip_int64_t>(st.size))
                content = "<unreadable>";
            zip_fclose(f);
        } else {
            content = "<unreadable>";
        }
        out.emplace_back(st.name, content);
    }
    zip_discard(za);
    return out;
}

TEST(PackageWriteInterop, OtherProgramsReadWhatFolimoWrites) {
    const fs::path corpus = test::CorpusFolder("office");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/office is absent";
    for (const char* tool : {"unzip", "exiftool"}) {
        if (!test::ProgramAvailable(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh)";
    }
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    std::map<std::string, std::string> listBefore;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> entriesBefore;
    std::map<std::string, std::map<std::string, std::string>> headersBefore;
    std::set<std::string> added;  // Office packages that got their core properties part
    std::map<std::string, std::string> failures;
    std::size_t refused = 0;
    const std::string cli = ShellQuote(FOLIMO_CLI) + " --config " + ShellQuote(config.path().string());
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename();
        const std::string ext = entry.path().extension();
        if (ext != ".docx" && ext != ".xlsx" && ext != ".pptx" && ext != ".odt" && ext != ".ods" && ext != ".odp" &&
            ext != ".odg")
            continue;
        if (RunCommand("unzip -tq " + ShellQuote(entry.path().string()) + " >/dev/null 2>&1").status != 0) continue;
        const fs::path file = dir / name;
        fs::copy_file(entry.path(), file);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        listBefore[name] = RunCommand("unzip -Z1 " + ShellQuote(file.string())).output;
        entriesBefore[name] = Entries(file);
        headersBefore[name] = EntryHeaders(file);
        const auto run = RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) +
                                    " " + ShellQuote(file.string()) + " --keywords " + ShellQuote(kKeywords) +
                                    " --title " + ShellQuote(kTitle) + " --subject " + ShellQuote(kSubject) + " 2>&1");
        // An OpenDocument package without its metadata part is refused and left as it is:
        // Folimo does not add that part, and must not claim to have stored what it could not.
        // An Office package gets the part added (checked below with the others).
        const bool odf = name.find(".od") != std::string::npos;
        const std::string part = odf ? "meta.xml" : "docProps/core.xml";
        const std::string& entries = listBefore[name];
        const bool withoutPart =
            entries.find(part + "\n") != 0 && entries.find("\n" + part + "\n") == std::string::npos;
        if (withoutPart && !odf) added.insert(name);
        if (kRefused.count(name) || (withoutPart && odf)) {
            const std::string expected = withoutPart ? "has no metadata part (" + part + ")" : kRefused.at(name);
            if (run.status == 0 || run.output.find(expected) == std::string::npos)
                failures[name] = "not refused: " + run.output;
            else if (ReadFile(file) != ReadFile(entry.path()))
                failures[name] = "changed although refused";
            listBefore.erase(name);
            ++refused;
            continue;
        }
        if (run.status != 0) failures[name] = "write failed: " + run.output;
    }
    ASSERT_FALSE(listBefore.empty());
    std::map<std::string, json> views;
    for (const auto& view :
         json::parse(RunCommand("exiftool -j -G1 " + ShellQuote(dir.path().string()) + " 2>/dev/null").output)) {
        views[fs::path(view["SourceFile"].get<std::string>()).filename()] = view;
    }

    for (const auto& [name, list] : listBefore) {
        if (failures.count(name)) continue;
        std::string why;
        const fs::path file = dir / name;
        const bool odf = name.find(".od") != std::string::npos;
        const std::string part = odf ? "meta.xml" : "docProps/core.xml";
        if (RunCommand("unzip -tq " + ShellQuote(file.string()) + " >/dev/null 2>&1").status != 0)
            why += "unzip -t fails\n";
        // A part added goes after the last entry; its relationship and content type change two
        // entries more.
        const bool gained = added.count(name) > 0;
        const std::set<std::string> changed =
            gained ? std::set<std::string>{part, "_rels/.rels", "[Content_Types].xml"} : std::set<std::string>{part};
        if (RunCommand("unzip -Z1 " + ShellQuote(file.string())).output != list + (gained ? part + "\n" : ""))
            why += "the entry list changed\n";
        const auto after = Entries(file);
        const auto& before = entriesBefore[name];
        bool hasPart = false;
        for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (changed.count(before[i].first)) continue;
            if (after[i] != before[i]) why += "entry changed: " + before[i].first + "\n";
        }
        for (const auto& [entryName, content] : after) hasPart |= entryName == part;
        // unzip's view of every other entry's header fields, as it was (only offsets move).
        const auto headers = EntryHeaders(file);
        for (const auto& [entryName, fields] : headersBefore[name]) {
            if (!changed.count(entryName) && (!headers.count(entryName) || headers.at(entryName) != fields))
                why += "header fields changed: " + entryName + "\n";
        }
        if (hasPart) {
            const json view = views.count(name) ? views[name] : json::object();
            // An ODF package has one element a keyword, which exiftool lists one by one (its JSON
            // keeps the first only).
            const json keywords =
                odf ? json(Lines(RunCommand("exiftool -a -s3 -XMP-meta:Keyword " + ShellQuote(file.string())).output))
                    : FirstOf(view, {"XML:Keywords", "XML:CorePropertiesKeywords"});
            const json title = FirstOf(view, {"XMP-dc:Title", "XML:CorePropertiesTitle"});
            const json subject = FirstOf(view, {"XMP-dc:Subject", "XML:CorePropertiesSubject"});
            if (keywords != (odf ? json(kTags) : json(kKeywords)))
                why += "exiftool keywords: " + keywords.dump() + "\n";
            if (title != json(kTitle)) why += "exiftool title: " + title.dump() + "\n";
            if (subject != json(kSubject)) why += "exiftool subject: " + subject.dump() + "\n";
            const auto read = RunCommand(cli.substr(0, cli.find(" --config")) + " read --config " +
                                         ShellQuote(config.path().string()) + " " + ShellQuote(file.string()));
            const json back = json::parse(read.output);
            if (back.value("keywords", "") != kKeywords || back.value("title", "") != kTitle ||
                back.value("subject", "") != kSubject) {
                why += "read back: " + read.output;
            }
        } else {
            why += "the metadata part is gone\n";
        }
        if (!why.empty()) failures[name] = why;
    }
    for (const auto& [name, why] : failures) ADD_FAILURE() << name << ":\n" << why;
    std::cout << listBefore.size() + refused - failures.size() << " of " << listBefore.size() + refused
              << " corpus packages that unzip tests good behave as they should (" << refused
              << " refused as expected)\n";
}

// LibreOffice lists the tags of an ODF document one by one (its PDF export joins them with
// ", "), as exiftool does.
TEST(PackageWriteInterop, LibreOfficeListsEachOdfKeyword) {
    if (!test::ProgramAvailable("soffice") || !test::ProgramAvailable("pdfinfo") || !test::ProgramAvailable("exiftool"))
        GTEST_SKIP() << "soffice, pdfinfo or exiftool is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir, config;
    test::WriteFile(config / "config.ini", "[Prompts]\nBackup=0\n");
    const fs::path odt = dir / "letter.odt";
    const std::string office = "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" ";
    test::MakeZip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text", true},
                        {"META-INF/manifest.xml",
                         "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                         "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                         "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                         "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                         "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
                         "</manifest:manifest>"},
                        {"content.xml", "<office:document-content " + office +
                                            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                                            "office:version=\"1.2\"><office:body><office:text><text:p>Hello</text:p>"
                                            "</office:text></office:body></office:document-content>"},
                        {"meta.xml", "<office:document-meta " + office +
                                         "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                                         "office:version=\"1.2\"><office:meta><meta:keyword>old</meta:keyword>"
                                         "</office:meta></office:document-meta>"}});
    const auto write = RunCommand(ShellQuote(FOLIMO_CLI) + " write --config " + ShellQuote(config.path().string()) +
                                  " " + ShellQuote(odt.string()) + " --keywords 'alpha;Beta Gamma' 2>&1");
    ASSERT_EQ(write.status, 0) << write.output;
    EXPECT_EQ(Lines(RunCommand("exiftool -a -s3 -XMP-meta:Keyword " + ShellQuote(odt.string())).output),
              (std::vector<std::string>{"alpha", "Beta Gamma"}));
    const auto convert = RunCommand("soffice --headless --norestore -env:UserInstallation=file://" +
                                    (dir / "profile").string() + " --convert-to pdf --outdir " +
                                    ShellQuote(dir.path().string()) + " " + ShellQuote(odt.string()) + " 2>&1");
    ASSERT_TRUE(fs::exists(dir / "letter.pdf")) << convert.output;
    const std::string info = RunCommand("pdfinfo " + ShellQuote((dir / "letter.pdf").string())).output;
    EXPECT_NE(info.find("Keywords:        alpha, Beta Gamma\n"), std::string::npos) << info;
}

}  // namespace
}  // namespace folimo
