#pragma once
// Helpers shared by the tests: scratch folders, whole-file I/O, running programs, and making
// permission checks bite when the tests run as root.
#include <filesystem>
#include <string>
#include <vector>

namespace folimo::test {

// A fresh folder that is removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Runs a command line through the shell; returns its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& commandLine);
// The argument quoted for the shell.
std::string ShellQuote(const std::string& arg);
bool ProgramAvailable(const std::string& name);

// The shared corpus folder of real-world files (../shared/corpus beside the project), or an
// empty path when it is absent.
std::filesystem::path CorpusFolder(const std::string& kind);
std::filesystem::path TestDataFolder();

// While it lives, the process obeys file permission bits and may not give files away even when
// it runs as root (the override capabilities are lowered, and restored at the end). Without
// effect for other users.
class PermissionsEnforced {
public:
    PermissionsEnforced();
    bool privileged() const { return lowered_; }  // the process ran with the overrides
    ~PermissionsEnforced();
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    bool lowered_ = false;
};

}  // namespace folimo::test
