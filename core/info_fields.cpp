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
    TDoc kind;
    std::array<std::string_view, 8> names;  // unused slots stay empty
};

constexpr std::array<KindFields, 5> kKindFields{{
    {D_PDF, {"title", "author", "subject", "producer", "creator", "keywords", "created", "modified"}},
    {D_DOCX, {"title", "author", "subject", "comments", "category", "keywords", "created", "modified"}},
    {D_ODT, {"title", "author", "subject", "comments", "keywords", "created", "modified"}},
    {D_JPG, {"keywords"}},
    {D_MP3, {"title", "artist", "album", "year", "keywords"}},
}};

}  // namespace

std::span<const InfoField> AllInfoFields() { return kFields; }

bool KindHasField(TDoc kind, std::string_view fieldName) {
    if (fieldName.empty()) return false;
    for (const auto& row : kKindFields) {
        if (row.kind == kind) {
            return std::find(row.names.begin(), row.names.end(), fieldName) != row.names.end();
        }
    }
    return false;
}

const InfoField* FindInfoField(std::string_view name) {
    for (const auto& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

}  // namespace folimo
