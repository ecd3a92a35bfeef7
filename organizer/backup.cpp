#include "organizer/backup.h"

#ifdef __APPLE__
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "core/error.h"
#include "core/file_ops.h"

namespace folimo {
namespace fs = std::filesystem;

fs::path BackupCopyPath(const fs::path& document, int n) {
    const fs::path name = document.filename();
    return document.parent_path() / ".backup" /
           (name.stem().string() + std::to_string(n) + name.extension().string());
}

bool BackupFile(const fs::path& path, const Settings& settings) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !settings.read(keys::Backup)) return true;

    const fs::path folder = path.parent_path() / ".backup";
    fs::create_directory(folder, ec);
    if (ec) return false;
#ifdef __APPLE__
    ::chflags(folder.c_str(), UF_HIDDEN);  // Unix-like systems hide it by its leading dot alone
#endif

    // The copy count comes from the Options page (0 to 5); a hand-edited value is kept in range.
    const int newest = std::clamp(settings.read(keys::Backups), 0, 99);
    bool complete = true;
    for (int k = newest - 1; k >= 0; --k) {
        const fs::path older = BackupCopyPath(path, k);
        if (!fs::exists(older, ec)) continue;
        // A rename keeps the content and the modification time, like a copy, without the I/O.
        fs::rename(older, BackupCopyPath(path, k + 1), ec);
        if (ec) complete = false;
    }
    try {
        CopyFileKeepTime(path, BackupCopyPath(path, 0));
    } catch (const Error&) {
        complete = false;
    }
    return complete;
}

}  // namespace folimo
