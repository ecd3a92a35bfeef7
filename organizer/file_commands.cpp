#include "organizer/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>  // RENAME_NOREPLACE
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/taglist.h"

namespace folimo {
namespace fs = std::filesystem;

namespace {

// Renames without ever replacing what is at the target. Returns 0 or an errno value.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef __linux__
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // Without an atomic test: a hard link fails when the target exists, then the old name goes.
    // Folders cannot be linked: test first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

constexpr const char* kNameTaken = "a file of that name is already there";

// Copies a file to a new path that must not exist yet, with its mode and modification time.
// Returns 0 or an errno value; a failed copy leaves no target behind.
int CopyNew(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    ::fstat(in, &st);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int problem = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = errno;
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                problem = errno;
                break;
            }
            done += put;
        }
        if (problem != 0) break;
    }
#ifdef __APPLE__
    const timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
    const timespec times[2] = {st.st_atim, st.st_mtim};
#endif
    if (problem == 0 && ::futimens(out, times) != 0) problem = errno;
    if (problem == 0 && ::fsync(out) != 0) problem = errno;
    if (::close(out) != 0 && problem == 0) problem = errno;
    ::close(in);
    if (problem != 0) ::unlink(to.c_str());
    return problem;
}

}  // namespace

Outcome MoveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return Problem{ProblemCode::FileMissing, from, {}};
    const int err = RenameNoReplace(from, to);
    if (err == 0) return {};
    if (err == EEXIST) return Problem{ProblemCode::NameTaken, to, {}};
    if (err != EXDEV) return Problem{ProblemCode::FileNotMoved, from, std::strerror(err)};
    // Another volume: copy, then remove the original.
    if (const int copyErr = CopyNew(from, to); copyErr != 0) {
        if (copyErr == EEXIST) return Problem{ProblemCode::NameTaken, to, {}};
        return Problem{ProblemCode::FileNotMoved, from, std::strerror(copyErr)};
    }
    Outcome moved;
    if (::unlink(from.c_str()) != 0) {
        moved.warnings.push_back(
            {ProblemCode::OriginalKept, from, "the copy is " + to.string() + "; " + std::strerror(errno)});
    }
    return moved;
}

namespace {

// The index follows a renamed file; the rename's outcome (with its warnings) gains a warning
// when the file's tags cannot be read for it.
Outcome RenamedInIndex(const fs::path& file, const fs::path& target, IndexUpkeep& index, Outcome renamed) {
    try {
        MoveInIndex(index.tables, file, target, index.settings, index.groupOf);
    } catch (const std::exception& e) {
        renamed.warnings.push_back({ProblemCode::NotIndexed, target, DetailAbout(target, e.what())});
    }
    return renamed;
}

}  // namespace

Outcome RenameFile(const fs::path& file, const std::string& newName, IndexUpkeep& index) {
    if (newName.empty()) return Problem{ProblemCode::FileNotRenamed, file, "no name was given"};
    const fs::path target = file.parent_path() / newName;
    if (target == file) return {};
    std::error_code ec;
    // A new spelling of the same name (on a file system that ignores letter case) is no clash.
    if (fs::equivalent(file, target, ec)) {
        if (::rename(file.c_str(), target.c_str()) != 0) {
            return Problem{ProblemCode::FileNotRenamed, file, std::strerror(errno)};
        }
        return RenamedInIndex(file, target, index, {});
    }
    Outcome moved = MoveFile(file, target);
    if (!moved) return Problem{ProblemCode::FileNotRenamed, file, Describe(*moved.problem)};
    return RenamedInIndex(file, target, index, std::move(moved));
}

std::string FileNameExtension(std::string_view name) {
    const std::string ext = fs::path(name).filename().extension().string();
    return ext.size() < 2 ? std::string() : ext.substr(1);  // ext is "" or ".", or begins with '.'
}

std::optional<ExtensionChange> ExtensionChangeOfRename(std::string_view oldName, std::string_view newName) {
    ExtensionChange change{FileNameExtension(oldName), FileNameExtension(newName)};
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const bool same = std::equal(change.from.begin(), change.from.end(), change.to.begin(), change.to.end(),
                                 [&](char a, char b) { return lower(a) == lower(b); });
    if (same) return std::nullopt;
    return change;
}

std::string MarkFilesToMove(const std::vector<fs::path>& selected) {
    TagList marks = TagList(';');
    std::vector<std::string> paths;
    for (const fs::path& p : selected) paths.push_back(p.string());
    marks.addAll(std::move(paths));
    return marks.join();
}

std::vector<fs::path> MarkedFiles(const std::string& marks) {
    TagList list = TagList(';');
    list.split(marks);
    std::vector<fs::path> paths;
    for (const std::string& p : list.tags()) {
        if (!p.empty()) paths.emplace_back(p);
    }
    return paths;
}

MoveReport MoveFilesInto(const std::vector<fs::path>& files, const fs::path& folder, IndexUpkeep& index) {
    MoveReport report;
    for (const fs::path& file : files) {
        const fs::path target = folder / file.filename();
        std::error_code ec;
        if (target == file || fs::equivalent(target, file, ec)) continue;  // it is there already
        Outcome outcome = MoveFile(file, target);
        if (!outcome) {
            report.problems.push_back(std::move(*outcome.problem));
            continue;
        }
        for (Problem& warning : outcome.warnings) report.problems.push_back(std::move(warning));
        report.moved.push_back(file);
        try {
            MoveInIndex(index.tables, file, target, index.settings, index.groupOf);
        } catch (const std::exception& e) {  // moved, but its tags cannot be read for the index
            report.problems.push_back({ProblemCode::NotIndexed, target, DetailAbout(target, e.what())});
        }
    }
    return report;
}

Outcome AddFolder(const fs::path& current, const std::string& name) {
    if (name.empty()) return {};
    std::error_code ec;
    fs::create_directories(current / name, ec);
    if (ec) return Problem{ProblemCode::FolderNotCreated, current / name, ec.message()};
    return {};
}

Outcome RenameFolder(const fs::path& folder, const std::string& newName) {
    if (newName.empty()) return {};
    // The parent is the folder holding this one, whatever names stand further up.
    const fs::path current = folder.has_filename() ? folder : folder.parent_path();
    const fs::path target = current.parent_path() / newName;
    if (target == current) return {};
    if (const int err = RenameNoReplace(current, target); err != 0) {
        return Problem{ProblemCode::FolderNotRenamed, current, err == EEXIST ? kNameTaken : std::strerror(err)};
    }
    return {};
}

Outcome DeleteFolder(const fs::path& folder) {
    if (::rmdir(folder.c_str()) == 0) return {};
    const int err = errno;
    if (err == ENOTEMPTY || err == EEXIST) return Problem{ProblemCode::FolderNotEmpty, folder, {}};
    return Problem{ProblemCode::FolderNotDeleted, folder, std::strerror(err)};
}

}  // namespace folimo
