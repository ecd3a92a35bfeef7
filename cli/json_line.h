#pragma once
// The JSON lines folimo-cli prints: one object a line, without blanks, its keys in the order in
// which they were added (nlohmann::ordered_json).
//
// JSON text is UTF-8, while a file name or a text read from a file may hold any bytes. Each byte
// that cannot start a valid UTF-8 character shows as U+FFFD, so that a line is always valid
// UTF-8; HexBytes gives such bytes exactly. Control characters and DEL are escaped (\n, \u007f),
// so that a line holds none of them raw.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace folimo::cli {

// The object, whose values are texts or booleans, as one line without its line break.
std::string JsonLine(nlohmann::ordered_json object);

// The bytes in hexadecimal, two lower-case digits a byte ("\xFF" gives "ff").
std::string HexBytes(std::string_view bytes);

}  // namespace folimo::cli
