/*
 * Gives tests throwaway folders, whole-file reads and writes, shell commands and a way to drop
 * root's permission overrides. Trouble with creating a folder or with file I/O is thrown, which
 * ends the test there, while cleanup ignores errors because it runs in a destructor. Arguments
 * pass through ShellQuote on their way into RunCommand, and ProgramAvailable is built from the
 * two. PermissionsEnforced lowers capabilities on Linux and does nothing on other platforms.
 */
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace folimo::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "folimo-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The bits are added before increment descends into the folder, so even one without read
        // permission can be walked.
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open is caught here too, since writing to an unopened stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

CommandResult RunCommand(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
    const int raw = ::pclose(pipe);
    // "exit 3" gives 3; a shell ended by a signal gives -1, the same as when popen fails.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string ShellQuote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool ProgramAvailable(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").status == 0;
}

fs::path CorpusFolder(const std::string& kind) {
    const fs::path folder = fs::path(FOLIMO_SOURCE_DIR) / ".." / "shared" / "corpus" / kind;
    std::error_code ec;
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

fs::path TestDataFolder() { return fs::path(FOLIMO_SOURCE_DIR) / "tests" / "data"; }

#ifdef __linux__
namespace {
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER) |
                                (1u << CAP_LINUX_IMMUTABLE) | (1u << CAP_CHOWN) | (1u << CAP_FSETID);

bool ChangeEffective(bool lower) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the call takes two 32-bit words; the capabilities in kOverrides all have
    // numbers below 32, so only data[0] is changed.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    if (lower) {
        // Returning false here keeps lowered_ false, so the destructor raises nothing.
        if ((data[0].effective & kOverrides) == 0) return false;
        data[0].effective &= ~kOverrides;
    } else {
        // The kernel refuses effective capabilities outside the permitted set. Lowering leaves
        // that set alone, which is what makes restoring possible.
        data[0].effective |= kOverrides & data[0].permitted;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

PermissionsEnforced::PermissionsEnforced() { lowered_ = ChangeEffective(true); }
PermissionsEnforced::~PermissionsEnforced() {
    if (lowered_) ChangeEffective(false);
}
#else
PermissionsEnforced::PermissionsEnforced() = default;
PermissionsEnforced::~PermissionsEnforced() = default;
#endif

}  // namespace folimo::test
