// Tags written into pictures, looked at by the programs photo users have: for the real-world JPEGs
// of the shared corpus, exiftool shows the tags in XMP, IPTC, the Windows keywords and the
// UserComment (with the right header), no new warning and every other tag as it was; exiv2 finds
// nothing new to complain of; the image data stay byte-identical, and folimo-cli reads the tags
// back. Pictures tagged by exiftool, and PNG, TIFF and WebP pictures made by ImageMagick, are
// tagged through folimo-cli as a user would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include <exiv2/exiv2.hpp>

#include "core/error.h"
#include "formats/metadata_io.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;

// Pictures whose write exiftool notices, and why (none at present).
// (Pictures Folimo refuses to write are left out: the corpus tests give their reasons.)
const std::map<std::string, std::string> kKnownExceptions{};

std::map<std::string, json> Views(const fs::path& folder, const std::string& options) {
    std::map<std::string, json> views;
    const auto run = RunCommand("exiftool -j -G1 " + options + " " + ShellQuote(folder.string()) + " 2>/dev/null");
    if (run.output.empty()) return views;
    for (const auto& v : json::parse(run.output)) views[fs::path(v["SourceFile"].get<std::string>()).filename()] = v;
    return views;
}

// exiftool's warnings for every file of a folder (its text output keeps repeated tags apart).
std::map<std::string, std::set<std::string>> Warnings(const fs::path& folder) {
    std::map<std::string, std::set<std::string>> out;
    std::istringstream in(
        RunCommand("exiftool -validate -warning -a -G1 -s " + ShellQuote(folder.string()) + " 2>/dev/null").output);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("======== ", 0) == 0)
            current = fs::path(line.substr(9)).filename();
        else if (line.find("Warning") != std::string::npos)
            out[current].insert(line);
    }
    return out;
}

// What exiv2 says is wrong with a picture's metadata (damaged directories, values out of
// bounds), one line each.
std::set<std::string> Exiv2Complaints(const fs::path& file) {
    std::set<std::string> lines;
    std::istringstream in(RunCommand("exiv2 -pa " + ShellQuote(file.string()) + " 2>&1 >/dev/null").output);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The tags of exiftool's view that a write changes: the places of the tag list, the IPTC
// character set that a written IPTC block declares, its record version and digest.
const std::set<std::string> kTagPlaces{"UserComment", "Subject",           "Keywords",
                                       "XPKeywords",  "CodedCharacterSet", "ApplicationRecordVersion",
                                       "IPTCDigest",  "CurrentIPTCDigest"};

// The tags of exiftool's view that differ between two views of a picture (the first ten, and
// how many), but the comment, the file's own properties and the positions of parts (which the
// picture library moves when it rewrites the EXIF block).
std::string ChangedTags(const json& before, const json& after) {
    std::string changed;
    int count = 0;
    for (const auto& [key, value] : before.items()) {
        const std::string tag = key.substr(key.find(':') + 1);
        const auto endsWith = [&](std::string_view end) {
            return tag.size() >= end.size() && tag.compare(tag.size() - end.size(), end.size(), end) == 0;
        };
        const bool position = endsWith("Offset") || endsWith("Offsets") || endsWith("Start");
        if (key.rfind("System:", 0) == 0 || key.rfind("File:", 0) == 0 || key.rfind("ExifTool:", 0) == 0 ||
            key.rfind("Composite:", 0) == 0 || key == "SourceFile" || position || kTagPlaces.count(tag)) {
            continue;
        }
        if ((!after.contains(key) || after[key] != value) && ++count <= 10) changed += " " + key;
    }
    return count > 10 ? changed + " and " + std::to_string(count - 10) + " more" : changed;
}

// The image data: from the start-of-scan marker, found by walking the segments, to the end.
std::string ImageData(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    std::size_t pos = 2;
    while (pos + 4 <= bytes.size() && static_cast<unsigned char>(bytes[pos]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(bytes[pos + 1]);
        if (marker == 0xDA) return bytes.substr(pos);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        pos += 2 + ((static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]));
    }
    return "<no image data>";
}

// The stored UserComment's character-code header, as Exiv2 reads the raw value.
std::string Header(const fs::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    if (it == image->exifData().end() || it->size() < 8) return "<none>";
    std::string raw(static_cast<std::size_t>(it->size()), '\0');
    it->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), image->byteOrder());
    return raw.substr(0, raw.find('\0'));
}

// Writes the tag list through the registry, as the tagging commands do. False when the picture
// cannot be read or the write is refused.
bool WriteTags(const fs::path& path, const std::string& tags) {
    Info info;
    try {
        ReadMetadata(path, info, Settings());
    } catch (const Error&) {
        return false;
    }
    info.Keywords = tags;
    return WriteInfo(path, info, Settings()).ok();
}

// exiftool's value of a tag as one text, lists joined by ", ".
std::string Shown(const json& view, const std::string& key) {
    if (!view.contains(key)) return "<none>";
    const json& v = view[key];
    if (!v.is_array()) return v.is_string() ? v.get<std::string>() : v.dump();
    std::string joined;
    for (const auto& item : v)
        joined += (joined.empty() ? "" : ", ") + (item.is_string() ? item.get<std::string>() : item.dump());
    return joined;
}

TEST(PictureWriteInterop, OtherProgramsReadWhatFolimoWritesIntoTheCorpus) {
    const fs::path corpus = test::CorpusFolder("jpeg");
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus/jpeg is absent";
    if (!test::ProgramAvailable("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps.sh)";
    struct Round {
        std::string tags;
        const char* header;
    };
    const Round rounds[] = {{"Strand;M\xC3\xB6we", "UNICODE"}, {"Holiday;Beach", "ASCII"}};
    test::ScratchDir originals;
    std::map<std::string, std::string> failures;
    std::set<std::string> accepted;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".jpg") continue;
        fs::copy_file(entry.path(), originals / entry.path().filename());
    }
    const auto before = Warnings(originals.path());
    const auto tagsBefore = Views(originals.path(), "-a -n");
    const bool haveExiv2 = test::ProgramAvailable("exiv2");
    std::map<std::string, std::set<std::string>> complaintsBefore;
    if (haveExiv2) {
        for (const auto& entry : fs::directory_iterator(originals.path()))
            complaintsBefore[entry.path().filename()] = Exiv2Complaints(entry.path());
    }
    for (const Round& round : rounds) {
        test::ScratchDir dir;
        for (const auto& entry : fs::directory_iterator(originals.path())) {
            const fs::path file = dir / entry.path().filename();
            fs::copy_file(entry.path(), file);
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
            if (!WriteTags(file, round.tags)) {
                // Refused or unreadable: it must be left as it was.
                if (ReadFile(file) != ReadFile(entry.path()))
                    failures[file.filename()] += "changed by a refused write\n";
                fs::remove(file);
                continue;
            }
            accepted.insert(file.filename());
            if (ImageData(file) != ImageData(entry.path())) failures[file.filename()] += "image data changed\n";
        }
        const auto after = Warnings(dir.path());
        const auto text = Views(dir.path(), "-UserComment -XMP-dc:Subject -IPTC:Keywords -XPKeywords");
        const auto tagsAfter = Views(dir.path(), "-a -n");
        std::string files;
        for (const auto& e : fs::directory_iterator(dir.path())) files += " " + ShellQuote(e.path().string());
        std::istringstream reads(RunCommand(ShellQuote(FOLIMO_CLI) + " read" + files).output);
        std::map<std::string, json> read;
        for (std::string line; std::getline(reads, line);) {
            const json j = json::parse(line);
            read[fs::path(j["path"].get<std::string>()).filename()] = j;
        }
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename();
            std::string& why = failures[name];
            const json view = text.count(name) ? text.at(name) : json::object();
            const std::string comment = view.value("ExifIFD:UserComment", "");
            if (comment != "  " + round.tags && comment != round.tags)
                why += "exiftool UserComment: '" + comment + "'\n";
            std::string list = round.tags;
            for (std::size_t at = list.find(';'); at != std::string::npos; at = list.find(';', at))
                list.replace(at, 1, ", ");
            if (Shown(view, "XMP-dc:Subject") != list)
                why += "exiftool XMP-dc:Subject: " + Shown(view, "XMP-dc:Subject") + "\n";
            if (const std::string had =
                    Shown(tagsBefore.count(name) ? tagsBefore.at(name) : json::object(), "IPTC:Keywords");
                had != "<none>" && Shown(view, "IPTC:Keywords") != list)
                why += "exiftool IPTC:Keywords: " + Shown(view, "IPTC:Keywords") + "\n";
            if (Header(e.path()) != round.header)
                why += std::string("header is not ") + round.header + ": " + Header(e.path()) + "\n";
            const std::set<std::string> old = before.count(name) ? before.at(name) : std::set<std::string>{};
            for (const auto& w : after.count(name) ? after.at(name) : std::set<std::string>{}) {
                // The count line changes with the warnings themselves.
                if (!old.count(w) && w.find("Validate") == std::string::npos) why += "new warning: " + w + "\n";
            }
            if (!read.count(name) || read[name].value("keywords", "") != round.tags)
                why += "folimo-cli read: " + (read.count(name) ? read[name].dump() : "nothing") + "\n";
            if (tagsBefore.count(name) && tagsAfter.count(name)) {
                const std::string changed = ChangedTags(tagsBefore.at(name), tagsAfter.at(name));
                if (!changed.empty()) why += "exiftool sees other tags changed:" + changed + "\n";
            } else {
                why += "no exiftool view\n";
            }
            if (haveExiv2) {
                for (const auto& line : Exiv2Complaints(e.path())) {
                    if (!complaintsBefore[name].count(line)) why += "new exiv2 complaint: " + line + "\n";
                }
            }
            if (why.empty()) failures.erase(name);
        }
    }
    for (const auto& [name, why] : failures) {
        if (!kKnownExceptions.count(name)) ADD_FAILURE() << name << ":\n" << why;
    }
    for (const auto& [name, why] : kKnownExceptions) {
        if (accepted.count(name) && !failures.count(name)) ADD_FAILURE() << name << " passes now; take it off the list";
    }
    EXPECT_GT(accepted.size(), 40u);
    std::cout << accepted.size() << " corpus JPEGs took both writes; " << failures.size() << " failed\n";
}

// folimo-cli run with its own configuration folder.
struct Cli {
    test::ScratchDir config;
    test::CommandResult operator()(const std::string& arguments) const {
        return RunCommand("FOLIMO_CONFIG_DIR=" + ShellQuote(config.path().string()) + " " + ShellQuote(FOLIMO_CLI) +
                          " " + arguments + " 2>&1");
    }
};

json ExiftoolView(const fs::path& file, const std::string& options) {
    const auto run = RunCommand("exiftool -j -G1 " + options + " " + ShellQuote(file.string()) + " 2>/dev/null");
    return run.output.empty() ? json::object() : json::parse(run.output).at(0);
}

std::set<std::string> FileWarnings(const fs::path& file) {
    std::set<std::string> lines;
    std::istringstream in(
        RunCommand("exiftool -validate -warning -a -G1 -s " + ShellQuote(file.string()) + " 2>/dev/null").output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Warning") != std::string::npos && line.find("Validate") == std::string::npos) lines.insert(line);
    }
    return lines;
}

// A photo tagged 'Vacation' by a photo manager (XMP, IPTC and the Windows keywords, as exiftool
// writes them) shows that tag in Folimo; tags added and removed through folimo-cli reach every
// place, and exiftool finds nothing new to warn of.
TEST(PictureWriteInterop, APhotoTaggedByAPhotoManagerIsTaggedEverywhere) {
    if (!test::ProgramAvailable("exiftool")) GTEST_SKIP() << "exiftool is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir;
    const fs::path photo = dir / "photo.jpg";
    fs::copy_file(test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg", photo);
    fs::permissions(photo, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -XMP-dc:Subject=Vacation -IPTC:Keywords=Vacation "
                         "-XPKeywords=Vacation -IPTCDigest=new " +
                         ShellQuote(photo.string()))
                  .status,
              0);
    const auto warningsBefore = FileWarnings(photo);
    const std::string imageBefore = ImageData(photo);
    const Cli cli;
    const auto read = cli("read " + ShellQuote(photo.string()));
    EXPECT_NE(read.output.find("\"keywords\":\"Vacation\""), std::string::npos) << read.output;

    const std::string places = "-XMP-dc:Subject -IPTC:Keywords -XPKeywords -UserComment -IPTCDigest -CurrentIPTCDigest";
    ASSERT_EQ(cli("tag add 'Beach;Family' " + ShellQuote(photo.string())).status, 0);
    json view = ExiftoolView(photo, places);
    // Folimo keeps a tag list sorted, whatever the kind of file.
    for (const char* key : {"XMP-dc:Subject", "IPTC:Keywords", "IFD0:XPKeywords"})
        EXPECT_EQ(Shown(view, key),
                  key == std::string("IFD0:XPKeywords") ? "Beach;Family;Vacation" : "Beach, Family, Vacation")
            << key;
    EXPECT_EQ(Shown(view, "ExifIFD:UserComment"), "  Beach;Family;Vacation");
    EXPECT_EQ(Shown(view, "Photoshop:IPTCDigest"), Shown(view, "File:CurrentIPTCDigest"));
    EXPECT_EQ(FileWarnings(photo), warningsBefore);
    EXPECT_EQ(ImageData(photo), imageBefore);

    ASSERT_EQ(cli("tag remove vacation " + ShellQuote(photo.string())).status, 0);
    view = ExiftoolView(photo, places);
    for (const char* key : {"XMP-dc:Subject", "IPTC:Keywords"}) EXPECT_EQ(Shown(view, key), "Beach, Family") << key;
    EXPECT_EQ(Shown(view, "IFD0:XPKeywords"), "Beach;Family");
    EXPECT_EQ(Shown(view, "ExifIFD:UserComment"), "  Beach;Family");
    EXPECT_EQ(FileWarnings(photo), warningsBefore);
}

// photo.JPEG and a PNG, TIFF and WebP made by ImageMagick: tagged through folimo-cli, exiftool
// shows the tags in XMP, warns of nothing new, and the decoded pixels are those of the original.
TEST(PictureWriteInterop, PicturesMadeByImageMagickAreTaggedWithTheirPixelsUnchanged) {
    for (const char* program : {"exiftool", "convert", "compare"})
        if (!test::ProgramAvailable(program)) GTEST_SKIP() << program << " is not installed (scripts/setup-deps.sh)";
    test::ScratchDir dir;
    const Cli cli;
    for (const char* name : {"photo.JPEG", "scan.png", "scan.tif", "scan.tiff", "photo.webp"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name, original = dir / (std::string("original-") + name);
        const std::string format = fs::path(name).extension() == ".JPEG" ? "jpg:" : "";
        ASSERT_EQ(RunCommand("convert -size 64x48 plasma:fractal -seed 7 " + ShellQuote(format + file.string())).status,
                  0);
        fs::copy_file(file, original);
        const auto warningsBefore = FileWarnings(file);
        const auto tagged = cli("tag add 'Beach;M\xC3\xB6we' " + ShellQuote(file.string()));
        ASSERT_EQ(tagged.status, 0) << tagged.output;
        EXPECT_EQ(Shown(ExiftoolView(file, "-XMP-dc:Subject"), "XMP-dc:Subject"), "Beach, M\xC3\xB6we");
        EXPECT_EQ(FileWarnings(file), warningsBefore);
        const auto pixels = RunCommand("compare -metric AE " + ShellQuote(original.string()) + " " +
                                       ShellQuote(file.string()) + " null: 2>&1");
        EXPECT_EQ(pixels.output, "0") << "pixels differ";
        const auto read = cli("read " + ShellQuote(file.string()));
        EXPECT_NE(read.output.find("Beach;M\xC3\xB6we"), std::string::npos) << read.output;
    }
}

}  // namespace
}  // namespace folimo
