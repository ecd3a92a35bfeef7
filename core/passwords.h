#pragma once
// The passwords the user gave during this run for documents that need one to be opened (a PDF
// with a user password). They are held in memory only: never written to config.ini, the index,
// a journal or a log. The settings hold one book, which their copies share, so an index build on
// another thread opens what the window was told.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace folimo {

class PasswordBook {
public:
    // The password of one file.
    void Add(const std::filesystem::path& file, std::string password);
    // The password of every file that has none of its own (folimo-cli --password-file).
    void AddForAll(std::string password);
    std::optional<std::string> For(const std::filesystem::path& file) const;

private:
    static std::filesystem::path Key(const std::filesystem::path& file);
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::string> byFile_;
    std::optional<std::string> forAll_;
};

}  // namespace folimo
