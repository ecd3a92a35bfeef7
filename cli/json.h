#pragma once
// Building the one-line JSON objects that folimo-cli prints.
#include <string>
#include <string_view>

namespace folimo::cli {

// The text as a JSON string literal, quotes included. Control characters are escaped; bytes
// that are not valid UTF-8 (file names may hold any bytes) become U+FFFD, so the output is
// always valid UTF-8.
std::string JsonString(std::string_view text);

// The bytes in hexadecimal, two lower-case digits a byte ("\xFF" gives "ff"): a form in which any
// bytes, such as a file name that is not valid UTF-8, can be given exactly.
std::string HexBytes(std::string_view bytes);

// Collects "key":value pairs and prints them as one object.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view text);
    // Without this, a string literal would pick the bool overload.
    JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonObject& add(std::string_view key, bool value);
    std::string str() const { return body_ + "}"; }

private:
    std::string body_ = "{";
};

}  // namespace folimo::cli
