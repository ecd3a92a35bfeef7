/*
 * Answers questions by field name from two constant tables: one binds each name to a member of
 * Info, the other lists names by document kind. Only the spelling joins them, so a name in the
 * second must match one in the first exactly, case included.
 */
#include "core/info_fields.h"

#include <algorithm>
#include <array>

namespace folimo {
namespace {

constexpr std::array<InfoField, 13> kFields{{
    {"title", &Info::Title},
    {"author", &Info::Author},
    {"subject", &Info::Subject},
    {"keywords", &Info::Keywords},
    {"creator", &Info::Creator},
    {"producer", &Info::Producer},
    {"comments", &Info::Comments},
    {"category", &Info::Category},
    {"created", &Info::CreationDate},
    {"modified", &Info::ModDate},
    {"artist", &Info::Artist},
    {"album", &Info::Album},
    {"year", &Info::Year},
}};

struct KindFields {
    DocKind kind;
    std::array<std::string_view, 8> names;  // unused slots stay empty
};

constexpr std::array<KindFields, 5> kKindFields{{
    {DocKind::Pdf, {"title", "author", "subject", "producer", "creator", "keywords", "created", "modified"}},
    {DocKind::Docx, {"title", "author", "subject", "comments", "category", "keywords", "created", "modified"}},
    {DocKind::Odt, {"title", "author", "subject", "comments", "keywords", "created", "modified"}},
    {DocKind::Jpg, {"keywords"}},
    {DocKind::Mp3, {"title", "artist", "album", "year", "keywords"}},
}};

}  // namespace

std::span<const InfoField> AllInfoFields() { return kFields; }

bool KindHasField(DocKind kind, std::string_view fieldName) {
    // Unused slots hold empty names, so without this test an empty name would match one of the
    // seven spare slots of Jpg.
    if (fieldName.empty()) return false;
    for (const auto& row : kKindFields) {
        if (row.kind == kind) {
            return std::find(row.names.begin(), row.names.end(), fieldName) != row.names.end();
        }
    }
    return false;
}

// The result points into the static table, so it stays valid for the whole run.
const InfoField* FindInfoField(std::string_view name) {
    for (const auto& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

}  // namespace folimo
