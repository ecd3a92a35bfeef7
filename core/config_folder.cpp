/*
 * Settles on one configuration folder by trying its sources in order and stopping at the first
 * usable one. Finding the path creates nothing; only the preparing variant touches the disk, on
 * top of the same search.
 */
#include "core/config_folder.h"

#include <cstdlib>

#include "core/error.h"

namespace folimo {
namespace {

// A variable set to an empty string counts as unset, so callers test only for an empty path.
std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path ConfigFolder(const std::filesystem::path& explicitFolder) {
    // Resolved against the current directory: "conf" given in /tmp becomes /tmp/conf.
    if (!explicitFolder.empty()) return std::filesystem::absolute(explicitFolder);
    if (auto env = FromEnvironment("FOLIMO_CONFIG_DIR"); !env.empty()) return std::filesystem::absolute(env);
#ifdef __APPLE__
    const auto home = FromEnvironment("HOME");
    if (home.empty()) throw Error("Cannot find the configuration folder: HOME is not set.");
    return home / "Library" / "Application Support" / "Folimo";
#else
    // A relative value is ignored, not resolved: "cfg" falls through to HOME.
    if (auto xdg = FromEnvironment("XDG_CONFIG_HOME"); !xdg.empty() && xdg.is_absolute()) return xdg / "Folimo";
    const auto home = FromEnvironment("HOME");
    if (home.empty()) throw Error("Cannot find the configuration folder: HOME is not set.");
    return home / ".config" / "Folimo";
#endif
}

std::filesystem::path PrepareConfigFolder(const std::filesystem::path& explicitFolder) {
    auto folder = ConfigFolder(explicitFolder);
    std::error_code ec;
    // A folder that already exists leaves ec clear, so repeated calls succeed.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error("Cannot create the configuration folder " + folder.string() + ": " + ec.message());
    return folder;
}

}  // namespace folimo
