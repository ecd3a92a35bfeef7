#include "core/passwords.h"

namespace folimo {

std::filesystem::path PasswordBook::Key(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).lexically_normal();
}

void PasswordBook::Add(const std::filesystem::path& file, std::string password) {
    const std::lock_guard<std::mutex> hold(mutex_);
    byFile_[Key(file)] = std::move(password);
}

void PasswordBook::AddForAll(std::string password) {
    const std::lock_guard<std::mutex> hold(mutex_);
    forAll_ = std::move(password);
}

std::optional<std::string> PasswordBook::For(const std::filesystem::path& file) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const auto it = byFile_.find(Key(file)); it != byFile_.end()) return it->second;
    return forAll_;
}

}  // namespace folimo
