#include "organizer/workspace.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/config_folder.h"
#include "core/separator.h"
#include "index/index_file.h"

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
    if (parts.makeIndex || (parts.index && HasIndex(configFolder))) {
        OpenedIndex opened =
            OpenIndex(configFolder, parts.checkIndexWhole ? IndexTables::Check::Whole : IndexTables::Check::Schema);
        tables = std::move(opened.tables);
        notices = std::move(opened.notices);
        indexed = true;
    }
}

void Workspace::ReopenIndexChecked() {
    tables = IndexTables();  // the file is let go before it may be set aside
    OpenedIndex opened = OpenIndex(configFolder, IndexTables::Check::Whole);
    tables = std::move(opened.tables);
    for (Problem& notice : opened.notices) notices.push_back(std::move(notice));
    indexed = true;
}

}  // namespace folimo
