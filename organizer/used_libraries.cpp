/*
 * Builds a fixed table of library records anew on each call, with version text that comes either
 * from a function of the library or from its numeric version macros, joined with dots.
 */
#include "organizer/used_libraries.h"

#include <sqlite3.h>
#include <taglib/taglib.h>
#include <zip.h>
#include <zlib.h>
#include <exiv2/version.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace folimo {
namespace {

std::string Dotted(int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace

// The rows stand in alphabetical order regardless of letter case, and nothing here sorts them, so
// a new row has to be put in its place by hand. pugixml packs its version into one number, which
// is split by division: 1140 gives 1140 / 1000 = 1, 1140 % 1000 / 10 = 14 and 1140 % 10 = 0, hence
// "1.14.0".
std::vector<UsedLibrary> UsedLibraries() {
    // The versions of the shared libraries are those loaded now; the header-only ones and TagLib
    // name the version built against.
    return {
        {"Exiv2", Exiv2::versionString(), "GPL-2.0-or-later", "https://exiv2.org"},
        {"libzip", zip_libzip_version(), "BSD-3-Clause", "https://libzip.org"},
        {"Nettle", "", "LGPL-3.0-or-later OR GPL-2.0-or-later", "https://www.lysator.liu.se/~nisse/nettle/"},
        {"nlohmann/json", Dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH),
         "MIT", "https://github.com/nlohmann/json"},
        {"pugixml", Dotted(PUGIXML_VERSION / 1000, PUGIXML_VERSION % 1000 / 10, PUGIXML_VERSION % 10), "MIT",
         "https://pugixml.org"},
        {"SimpleIni", "", "MIT", "https://github.com/brofield/simpleini"},
        {"SQLite", sqlite3_libversion(), "Public domain", "https://sqlite.org"},
        {"TagLib", Dotted(TAGLIB_MAJOR_VERSION, TAGLIB_MINOR_VERSION, TAGLIB_PATCH_VERSION), "LGPL-2.1-only OR MPL-1.1",
         "https://taglib.org"},
        {"zlib", zlibVersion(), "Zlib", "https://zlib.net"},
    };
}

}  // namespace folimo
