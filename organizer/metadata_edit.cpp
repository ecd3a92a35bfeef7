#include "organizer/metadata_edit.h"

#include "organizer/document_write.h"

namespace folimo {

bool MetadataChanged(const Info& before, const Info& edited) {
    for (const MetadataField* field : DialogFields(edited.DocType)) {
        if (before.*field->member != edited.*field->member) return true;
    }
    return false;
}

MetadataWrite WriteMetadataChanges(const std::filesystem::path& path, const Info& before, const Info& edited,
                                   const Settings& settings, IndexTables& tables, const GroupLookup& groupOf) {
    MetadataWrite result;
    if (!MetadataChanged(before, edited)) return result;
    // Only the fields the user changed are written, into the record as the file holds it now:
    // the dialog may have stood open while another program changed the file.
    const auto change = [&](Info& record) {
        for (const MetadataField* field : DialogFields(edited.DocType)) {
            if (before.*field->member != edited.*field->member) record.*field->member = edited.*field->member;
        }
    };
    const DocumentWrite write = DocumentWriter(settings).write(path, change);
    result.outcome = write.outcome;
    if (!write.written()) return result;
    result.written = true;
    result.before = write.before;
    result.after = write.after;
    IndexFollowsFile(tables, path.string(), write.after, groupOf);  // what the file holds now
    return result;
}

}  // namespace folimo
