/*
 * Entries are read through libzip and replaced by writing a whole new file. Callers pass a path,
 * which is opened once; a Channel then hands libzip the descriptor through ChannelCallback, so the
 * archive reader, the layout reader and the copy share one open file even if the path is renamed
 * meanwhile. A replacement first reads the layout, then checks that libzip sees the same directory
 * and that the names exist, and last lets ReplaceFile run the writer. The Channel and the
 * descriptor must outlive the Archive, which the order of the local variables ensures.
 */
#include "package/zip_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "core/error.h"
#include "core/file_ops.h"
#include "package/zip_layout.h"

namespace folimo::package {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRewriteError = "Error while trying to rewrite document.";

// zip_discard drops the archive without writing anything and releases the source that it took
// over.
struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The archive as libzip sees it: read from the package's descriptor.
struct Channel {
    int in = -1;
    std::int64_t size = 0;
    std::time_t mtime = 0;
    // The position is kept here because pread leaves the descriptor's own offset alone, so several
    // users of one descriptor do not disturb one another.
    std::int64_t readPos = 0;
    // libzip learns of a failure from a result of -1 and then asks for this value with
    // ZIP_SOURCE_ERROR.
    zip_error_t error;
};

zip_int64_t Fail(Channel& c, int zipError, int sysError = 0) {
    zip_error_set(&c.error, zipError, sysError);
    return -1;
}

// Answers libzip's requests on the Channel given as `state`. A result of -1 means that the reason
// is in c.error; otherwise the meaning depends on the command: a byte count, a position, a bit set
// or 0.
zip_int64_t ChannelCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    Channel& c = *static_cast<Channel*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: c.readPos = 0; return 0;
        case ZIP_SOURCE_READ: {
            // A read at the end of the file gives 0, which libzip takes as the end. A short read
            // is fine too, since readPos moves by what really came.
            const ssize_t n = ::pread(c.in, data, len, c.readPos);
            if (n < 0) return Fail(c, ZIP_ER_READ, errno);
            c.readPos += n;
            return n;
        }
        // Nothing is released here: the descriptor belongs to the caller's FdCloser and the
        // Channel to the caller's stack.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &c.error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(c.size);
            st->mtime = c.mtime;
            // libzip looks at a field only when its bit is set in `valid`, so both bits must go
            // with the two values.
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&c.error, data, len);
        case ZIP_SOURCE_SEEK: {
            // The helper turns start, current or end plus an offset into an absolute position and
            // refuses one outside 0 to size, with the reason in c.error.
            const zip_int64_t at = zip_source_seek_compute_offset(
                static_cast<zip_uint64_t>(c.readPos), static_cast<zip_uint64_t>(c.size), data, len, &c.error);
            if (at < 0) return -1;
            c.readPos = at;
            return 0;
        }
        case ZIP_SOURCE_TELL: return c.readPos;
        // This set names the commands of a seekable source without the writing ones, which fits
        // the read-only opening below.
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_SEEKABLE;
        default: return Fail(c, ZIP_ER_OPNOTSUPP);
    }
}

// Opens the package for reading.
Archive OpenArchive(const fs::path& package, Channel& channel) {
    struct stat st {};
    // The descriptor is checked, not the path, so the answer holds for the file that is then read.
    // A FIFO or a directory ends here.
    if (::fstat(channel.in, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error("Cannot read " + package.string() + ": it is not a regular file");
    }
    if (st.st_size == 0) throw Error("Cannot read " + package.string() + ": empty file");
    // Office keeps a password-protected document in a compound file (OLE2) under the same name.
    static constexpr char kCompoundFile[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    char head[8] = {};
    // A file under eight bytes gives a short read, counts as no compound file and is left for
    // libzip to judge.
    if (::pread(channel.in, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        std::memcmp(head, kCompoundFile, sizeof head) == 0) {
        throw Error("Cannot read " + package.string() +
                    ": the document is password-protected (an encrypted Office file, not a zip package)");
    }
    channel.size = st.st_size;
    channel.mtime = st.st_mtime;
    zip_error_init(&channel.error);
    zip_error_t error;
    zip_error_init(&error);
    // The source keeps the address of `channel`, so the caller's Channel must stay where it is
    // until the Archive is gone.
    zip_source_t* source = zip_source_function_create(ChannelCallback, &channel, &error);
    if (!source) throw Error("Cannot read " + package.string() + ": " + zip_error_strerror(&error));
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!za) {
        // libzip takes over the source only when the opening succeeds; after a failure it is still
        // ours to free.
        zip_source_free(source);
        // The text belongs to `error`, so it is copied before zip_error_fini releases it.
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Error("Cannot read " + package.string() + ": it is not a valid zip package (" + reason + ")");
    }
    zip_error_fini(&error);
    return Archive(za);
}

int OpenFile(const fs::path& package) {
    // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer; OpenArchive then refuses
    // it as no regular file.
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw Error("Cannot open " + package.string() + ": " +
                    (errno == ENOENT ? std::string("the file does not exist") : std::string(std::strerror(errno))));
    }
    return fd;
}

// Declared before the Archive in each function that has both, it is destroyed after it, so the
// descriptor is still open while libzip lets go.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// libzip, which reads the entries, must see the central directory the layout does: it takes
// the one it finds most consistent, which a hostile package can make another one.
void CheckSameDirectory(zip_t* za, const ZipLayout& layout, const fs::path& package) {
    const auto differ = [&] {
        return Error("Cannot read " + package.string() +
                     ": it holds two central directories, and readers would take different ones");
    };
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(layout.entries.size())) throw differ();
    // Both sides are in central directory order, so entries are compared by index. ZIP_FL_ENC_RAW
    // gives the name's bytes unconverted, as the layout holds them.
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !st.name || layout.entries[i].name != st.name ||
            st.crc != layout.entries[i].crc || st.comp_size != layout.entries[i].compressedSize) {
            throw differ();
        }
    }
}

// Two entries whose names differ in letter case only (or not at all) are one part to some readers.
void CheckNamesUnique(const ZipLayout& layout, const fs::path& package) {
    std::set<std::string> seen;
    for (const ZipRecord& rec : layout.entries) {
        std::string folded = rec.name;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which bytes above 127 can be. "Word/A.xml" and "word/a.xml" both fold to
        // "word/a.xml", and the second insertion fails.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.insert(folded).second) {
            throw Error("Cannot read " + package.string() + ": two of its entries are named " + rec.name +
                        " (letter case aside); readers would take different ones");
        }
    }
}

}  // namespace

std::optional<std::string> PackageProblem(const fs::path& package) {
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;  // the reader says why in its own words
    FdCloser closer{fd};
    try {
        const ZipLayout layout = ReadZipLayout(fd, package);
        // libzip can only take another directory when there is another end record to find.
        if (layout.severalEndRecords) {
            Channel channel;
            channel.in = fd;
            Archive za = OpenArchive(package, channel);
            CheckSameDirectory(za.get(), layout, package);
        }
        CheckNamesUnique(layout, package);
        return std::nullopt;
    } catch (const Error& e) {
        // The callers name the file themselves, so the lead is cut off: "Cannot read a.docx: empty
        // file" becomes "empty file". A message that starts otherwise is returned whole.
        const std::string text = e.what(), lead = "Cannot read " + package.string() + ": ";
        return text.rfind(lead, 0) == 0 ? text.substr(lead.size()) : text;
    }
}

std::optional<std::string> ReadEntry(const fs::path& package, std::string_view entry) {
    Channel channel;
    channel.in = OpenFile(package);
    FdCloser closer{channel.in};
    Archive za = OpenArchive(package, channel);

    const std::string name(entry);
    // Without flags the name must match in letter case too. A name that is not found is no error
    // but an empty result.
    const zip_int64_t index = zip_name_locate(za.get(), name.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) {
        throw Error("Cannot read " + name + " in " + package.string() + ": " + zip_strerror(za.get()));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        throw Error("Cannot read " + package.string() + ": its part " + name + " is encrypted");
    }
    // The declared size is checked first, so that an entry known to be too large is not inflated
    // at all. Exactly 64 MiB still passes.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxEntrySize) {
        throw Error("Cannot read " + package.string() + ": its part " + name + " is larger than 64 MiB");
    }
    zip_file_t* file = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file) throw Error("Cannot read " + name + " in " + package.string() + ": " + zip_strerror(za.get()));
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        // Reading goes on until 0 and does not stop at the declared size, because libzip compares
        // the checksum when it reaches the end of the data and reports a mismatch as a failed
        // read.
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // The message belongs to `file` and must be copied before the file is closed.
            const std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw Error("Cannot read " + name + " in " + package.string() + ": " + reason);
        }
        if (n == 0) break;
        // The limit is applied again to what really comes out, as the declared size may be absent
        // or differ. The test comes before the append, so `content` does not grow past the limit.
        if (content.size() + static_cast<std::size_t>(n) > kMaxEntrySize) {
            zip_fclose(file);
            throw Error("Cannot read " + package.string() + ": its part " + name + " is larger than 64 MiB");
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return content;
}

std::vector<std::string> EntryNames(const fs::path& package) {
    Channel channel;
    channel.in = OpenFile(package);
    FdCloser closer{channel.in};
    Archive za = OpenArchive(package, channel);
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // An entry whose name libzip cannot give is left out, so the result can be shorter than
        // the count.
        if (const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            names.emplace_back(name);
    }
    return names;
}

void ReplaceEntry(const fs::path& package, std::string_view entry, std::string_view content,
                  const std::optional<FileState>& readState) {
    ReplaceEntries(package, {{std::string(entry), std::string(content)}}, readState, false);
}

void ReplaceEntries(const fs::path& package, const std::vector<std::pair<std::string, std::string>>& contents,
                    const std::optional<FileState>& readState, bool mayAdd) {
    const int in = OpenFile(package);
    FdCloser closer{in};
    // Refuses a package that readers could take differently before anything is written.
    const ZipLayout layout = ReadZipLayout(in, package);
    {
        // The archive serves this comparison alone and is closed at the end of the block, before
        // the writing starts. Unlike in PackageProblem, the comparison is made even with a single
        // end record.
        Channel channel;
        channel.in = in;
        Archive za = OpenArchive(package, channel);
        CheckSameDirectory(za.get(), layout, package);
    }
    // The whole list is checked before ReplaceFile is called, so one missing name stops the change
    // before a new file is begun.
    for (const auto& change : contents) {
        const std::string& name = change.first;
        const bool present = std::any_of(layout.entries.begin(), layout.entries.end(),
                                         [&](const ZipRecord& rec) { return rec.name == name; });
        if (!present && !mayAdd) throw Error(std::string(kRewriteError) + " (" + name + " is missing)");
    }
    ReplaceFile(
        package,
        [&](int out) {
            try {
                // `in` is the descriptor the layout was read from, so the offsets in the layout
                // fit the bytes copied.
                WriteZipWithEntries(in, out, layout, contents, package);
            } catch (const Error& e) {
                // Only the writer's errors get this prefix; those ReplaceFile raises itself pass
                // on as they are.
                throw Error(std::string(kRewriteError) + " (" + e.what() + ")");
            }
        },
        readState);
}

}  // namespace folimo::package
