#include "organizer/workspace.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/config_folder.h"
#include "core/separator.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// A file that cannot even be looked at (a folder without search permission) counts as absent,
// as an absent pool or index is no error.
bool Present(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

}  // namespace

Workspace::Workspace(fs::path folder, WorkspaceParts parts)
    : configFolder(std::move(folder)), settings(SettingsFile(configFolder)) {
    SetCurrentSeparator(SeparatorFromSetting(settings.read(keys::Separator)));
    if (parts.pool && Present(PoolFile(configFolder))) pool.load(PoolFile(configFolder));
    const fs::path documentsTable = configFolder / (std::string(kIndexTableNames.front()) + ".dat");
    if (parts.index && Present(documentsTable)) {
        tables.Load(configFolder);
        indexed = true;
    }
}

}  // namespace folimo
