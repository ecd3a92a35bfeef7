#pragma once
// The descriptive fields of a record by name, and which of them each kind of document stores.
// The command line uses these names for its JSON keys and its --field options.
#include <span>
#include <string>
#include <string_view>

#include "core/info.h"

namespace folimo {

struct InfoField {
    std::string_view name;   // "title", "keywords", "created", ...
    std::string Info::*member;
};

// Every descriptive field, in the order the command line prints them.
std::span<const InfoField> AllInfoFields();

// The fields that a kind of document stores (and so its reader fills and its writer writes).
bool KindHasField(DocKind kind, std::string_view fieldName);

// The field of the given name, or nullptr.
const InfoField* FindInfoField(std::string_view name);

}  // namespace folimo
