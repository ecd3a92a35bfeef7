#pragma once
// Numbered backup copies of a document, made before it is rewritten. They live in the hidden
// ".backup" folder beside the document: '/docs/report.pdf' has '/docs/.backup/report0.pdf'
// (the content before the latest write), 'report1.pdf' (before the write before), and so on up
// to the number in the setting "Backups". Copies keep the modification time of what they copy.
// Copies numbered above the current setting, left from a larger value earlier, stay untouched.
//
// With backups on, a document whose copy cannot be made is not written: the copy is what the
// user counts on to undo the write. A ".backup" that is a symbolic link is not followed (it
// could send copies of private documents anywhere).
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_ops.h"
#include "core/settings.h"

namespace folimo {

// The copies made for one write. They stay when the write happened (keep); otherwise they are
// taken back (discard, or the destructor), so a write that did not happen leaves the copies as
// they were before.
class BackupCopies {
public:
    // Makes the copies of the file when the setting "Backup" is on and the file exists; nothing
    // otherwise. Raises Error, naming the file and the reason, when a copy cannot be made; the
    // copies are then as they were. With a batch, the newest copy is left to the batch's
    // replacement of the file (ReplaceBatch::keepFormerContent): the old file itself stays as the
    // copy, without a byte copied, and there is no copy when the replacement fails.
    BackupCopies(const std::filesystem::path& document, const Settings& settings, ReplaceBatch* batch = nullptr);
    ~BackupCopies();
    BackupCopies(const BackupCopies&) = delete;
    BackupCopies& operator=(const BackupCopies&) = delete;

    // The write happened: the copies stay, the one that fell off the end goes.
    void keep();
    // The write did not happen: the copies are put back as they were. Returns why that failed
    // in part, or nothing.
    std::optional<std::string> discard();

private:
    void make(const Settings& settings, ReplaceBatch* batch);
    void releaseSetAside();

    std::filesystem::path document_;
    std::filesystem::path folder_;
    bool createdFolder_ = false;
    // Copies renamed one number up (from, to), in that order.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> shifted_;
    std::filesystem::path setAside_;  // the copy that falls off the end, until kept
    std::filesystem::path setAsideFrom_;
    int setAsideLock_ = -1;
    bool madeNewest_ = false;
    bool settled_ = false;
};

// The name of backup copy number n of a document.
std::filesystem::path BackupCopyPath(const std::filesystem::path& document, int n);

}  // namespace folimo
