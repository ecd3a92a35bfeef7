#include "core/settings.h"

// The store is compiled into this one file.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/error.h"
#include "core/file_ops.h"

namespace folimo {

struct Settings::Store {
    CSimpleIniA ini{/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false};
};

Settings::Settings() : store_(std::make_unique<Store>()) {}

Settings::Settings(std::filesystem::path file) : store_(std::make_unique<Store>()), file_(std::move(file)) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    const SI_Error rc = store_->ini.LoadFile(file_.c_str());
    if (rc < 0) {
        // Only SI_FILE reports a failed file operation, so only then does errno hold the reason.
        throw Error("Cannot read the settings file " + file_.string() + ": " +
                    (rc == SI_FILE ? std::strerror(errno) : "it is not a valid settings file"));
    }
}

Settings::~Settings() = default;
// The moves and the destructor are defaulted here because Store is incomplete in the header. A
// moved-from object has no store: it may only be destroyed or assigned to.
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

bool Settings::read(const BoolKey& key) const { return store_->ini.GetBoolValue(key.section, key.key, key.fallback); }

int Settings::read(const IntKey& key) const {
    const char* text = store_->ini.GetValue(key.section, key.key, nullptr);
    if (text == nullptr) return key.fallback;
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be a decimal number that fits an int: "12px" stops before the end,
    // "3000000000" is out of range, and both give the fallback.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return key.fallback;
    return value;
}

std::string Settings::read(const TextKey& key) const { return read(key, key.fallback); }

std::string Settings::read(const TextKey& key, std::string_view fallback) const {
    const char* text = store_->ini.GetValue(key.section, key.key, nullptr);
    // Only an absent key gives the fallback; a key stored with an empty value gives an empty
    // string.
    return text ? std::string(text) : std::string(fallback);
}

void Settings::write(const BoolKey& key, bool value) { store_->ini.SetValue(key.section, key.key, value ? "1" : "0"); }

void Settings::write(const IntKey& key, int value) {
    store_->ini.SetValue(key.section, key.key, std::to_string(value).c_str());
}

void Settings::write(const TextKey& key, std::string_view value) {
    store_->ini.SetValue(key.section, key.key, std::string(value).c_str());
}

void Settings::save() const {
    // An empty path is what the default constructor and snapshot leave behind.
    if (file_.empty()) throw Error("These settings belong to no file and cannot be saved.");
    std::string text;
    if (store_->ini.Save(text, /*addSignature=*/false) < 0) {
        throw Error("Cannot write the settings file " + file_.string() + ": out of memory");
    }
    // Replaced whole or not at all: a crash while saving never leaves half a settings file.
    WriteFileAtomically(file_, text);
}

Settings Settings::snapshot() const {
    std::string text;
    if (store_->ini.Save(text, /*addSignature=*/false) < 0) throw Error("Cannot copy the settings: out of memory");
    Settings copy;
    if (copy.store_->ini.LoadData(text) < 0) throw Error("Cannot copy the settings: out of memory");
    copy.passwords_ = passwords_;
    return copy;
}

}  // namespace folimo
