#include "organizer/metadata_edit.h"

#include "organizer/document_write.h"

namespace folimo {

const std::vector<MetadataRow>& MetadataRows(DocKind kind) {
    static const std::vector<MetadataRow> pdf{
        {"Title", &Info::Title},         {"Subject", &Info::Subject},
        {"Author", &Info::Author},       {"Creator", &Info::Creator},
        {"Producer", &Info::Producer},   {"Tags", &Info::Keywords},
        {"Date of creation", &Info::CreationDate}, {"Date of modification", &Info::ModDate}};
    static const std::vector<MetadataRow> docx{
        {"Title", &Info::Title},         {"Subject", &Info::Subject},
        {"Author", &Info::Author},       {"Comments", &Info::Comments},
        {"Tags", &Info::Keywords},       {"Category", &Info::Category},
        {"Date of creation", &Info::CreationDate}, {"Date of modification", &Info::ModDate}};
    static const std::vector<MetadataRow> odt{
        {"Title", &Info::Title},   {"Subject", &Info::Subject},
        {"Comments", &Info::Comments}, {"Tags", &Info::Keywords},
        {"Date of creation", &Info::CreationDate}, {"Date of modification", &Info::ModDate}};
    static const std::vector<MetadataRow> mp3{
        {"Title", &Info::Title}, {"Artist", &Info::Artist}, {"Album", &Info::Album},
        {"Year", &Info::Year},   {"Tags", &Info::Keywords}};
    static const std::vector<MetadataRow> none;
    switch (kind) {
        case DocKind::Pdf: return pdf;
        case DocKind::Docx: return docx;
        case DocKind::Odt: return odt;
        case DocKind::Mp3: return mp3;
        case DocKind::Jpg: break;
    }
    return none;
}

bool MetadataChanged(const Info& before, const Info& edited) {
    for (const MetadataRow& row : MetadataRows(edited.DocType)) {
        if (before.*row.field != edited.*row.field) return true;
    }
    return false;
}

MetadataWrite WriteMetadataChanges(const std::filesystem::path& path, const Info& before, const Info& edited,
                               const Settings& settings, IndexTables& tables, const GroupLookup& groupOf) {
    MetadataWrite result;
    if (edited.DocType == DocKind::Jpg || !MetadataChanged(before, edited)) return result;
    // Only the fields the user changed are written, into the record as the file holds it now:
    // the dialog may have stood open while another program changed the file.
    const auto change = [&](Info& record) {
        for (const MetadataRow& row : MetadataRows(edited.DocType)) {
            if (before.*row.field != edited.*row.field) record.*row.field = edited.*row.field;
        }
    };
    const DocumentWrite write = DocumentWriter(settings).write(path, change);
    result.error = write.problem;
    if (!write.written) return result;
    result.written = true;
    IndexFollowsFile(tables, path.string(), write.after, groupOf);  // what the file holds now
    return result;
}

}  // namespace folimo
