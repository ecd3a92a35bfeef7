// folimo-cli read and write: the metadata fields of single documents.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/json_line.h"
#include "core/config_folder.h"
#include "core/file_ops.h"
#include "formats/document_kinds.h"
#include "formats/metadata_io.h"
#include "organizer/document_write.h"
#include "organizer/undo_journal.h"
#include "organizer/workspace.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

struct ReadArguments {
    std::string config;
    std::string passwordFile;
    std::vector<std::string> files;
};

struct WriteArguments {
    std::string config;
    std::string passwordFile;
    std::string file;
    // In the order of the command line; a field given twice takes the later value.
    std::vector<std::pair<const MetadataField*, std::string>> fields;
};

std::string ReadOne(const fs::path& path, const Settings& settings, bool& ok) {
    nlohmann::ordered_json json;
    json["path"] = path.string();
    if (!KindOfPath(path)) {
        ok = false;
        json["error"] = "unsupported file type";
        return JsonLine(std::move(json));
    }
    try {
        Info info;
        const std::vector<Problem> warnings = ReadMetadata(path, info, settings);
        // An encrypted PDF that could not be opened has no values to show, not empty ones.
        if (info.DocType == DocKind::Pdf && info.snapshot.pdf.locked) {
            ok = false;
            return JsonLine({{"path", path.string()}, {"error", info.snapshot.pdf.encryptionRefusal}});
        }
        json["kind"] = KindName(info.DocType);
        for (const MetadataField& field : AllMetadataFields()) {
            if (KindHasField(info.DocType, field.name)) json[std::string(field.name)] = info.*field.member;
        }
        if (info.DocType == DocKind::Pdf) json["encrypted"] = info.Encrypted;
        // Damaged but read: what other programs show may differ.
        if (!warnings.empty()) {
            Outcome outcome;
            outcome.warnings = warnings;
            json["warning"] = Describe(outcome);
        }
        return JsonLine(std::move(json));
    } catch (const std::exception& e) {  // folimo::Error, and file system or memory failures
        ok = false;
        return JsonLine({{"path", path.string()}, {"error", e.what()}});
    }
}

int Read(const ReadArguments& args, std::ostream& out, std::ostream& err) {
    const Workspace workspace(ConfigFolder(args.config));
    if (!TakePassword(args.passwordFile, workspace.settings, err)) return kFailed;
    bool ok = true;
    for (const std::string& file : args.files) out << ReadOne(file, workspace.settings, ok) << '\n';
    return ok ? kOk : kFailed;
}

// Why the fields cannot be written into the file whatever it holds; nothing when they may be.
std::optional<std::string> FieldsRefusal(const fs::path& path, const WriteArguments& args) {
    const auto kind = KindOfPath(path);
    if (!kind) return path.string() + ": unsupported file type";
    if (const auto problem = WriteProblem(path)) return "cannot write " + path.string() + ": " + *problem;
    // The first field that does not fit refuses the whole command. As Write calls this before it
    // writes, a command with one good and one unsuitable field changes nothing.
    for (const auto& [field, value] : args.fields) {
        if (!KindHasField(*kind, field->name)) {
            return std::string(KindName(*kind)) + " files have no field '" + std::string(field->name) + "'";
        }
        // Writing it would report success with nothing written.
        if (!KindWritesField(*kind, field->name)) {
            return "Folimo reads the field '" + std::string(field->name) + "' of " + std::string(KindName(*kind)) +
                   " files but does not write it";
        }
    }
    return std::nullopt;
}

int Write(const WriteArguments& args, std::ostream& err) {
    if (args.fields.empty()) {
        err << "folimo-cli write: give at least one field to write, for example --keywords 'Tax;2024'\n";
        return kUsage;
    }
    const fs::path path = args.file;
    if (const auto refusal = FieldsRefusal(path, args)) {
        err << "folimo-cli: " << *refusal << '\n';
        return kFailed;
    }
    const Workspace workspace(ConfigFolder(args.config));
    if (!TakePassword(args.passwordFile, workspace.settings, err)) return kFailed;
    // The fields go into the record as the file holds it when it is locked for the write.
    const DocumentWrite write = DocumentWriter(workspace.settings).write(path, [&](Info& info) {
        for (const auto& [field, value] : args.fields) info.*(field->member) = value;
    });
    // The file is written whatever becomes of the journal.
    if (write.written()) {
        if (const auto problem = RecordForUndo(workspace.configFolder, workspace.settings, "Edit metadata",
                                               {{path, write.before, write.after}})) {
            err << "folimo-cli: warning: " << Describe(*problem) << " (the command cannot be undone)\n";
        }
    }
    if (!write.outcome.ok() || !write.outcome.warnings.empty()) {
        err << "folimo-cli: " << Describe(write.outcome) << '\n';
        return kFailed;
    }
    return kOk;
}

// The field's label and the kinds that store it: "Author (PDF, DOCX; read only in ODT)".
std::string FieldHelp(const MetadataField& field) {
    std::string written, readOnly;
    for (const DocumentKind& row : DocumentKinds()) {
        if (!KindHasField(row.kind, field.name)) continue;
        // The reference picks the list this kind belongs to, so the line below serves both, and
        // the comma depends on whether that list has an entry yet.
        std::string& list = KindWritesField(row.kind, field.name) ? written : readOnly;
        list += (list.empty() ? "" : ", ") + std::string(row.name);
    }
    return std::string(field.label) + " (" + written + (readOnly.empty() ? "" : "; read only in " + readOnly) + ")";
}

}  // namespace

CommandAction DeclareRead(CLI::App& command) {
    auto args = std::make_shared<ReadArguments>();
    command.description("Prints the metadata fields of each file as one JSON object per line.");
    AddConfigOption(command, args->config);
    AddPasswordOption(command, args->passwordFile);
    command.add_option("FILE", args->files, "the documents to read")->required()->type_name("");
    std::string kinds;
    for (const DocumentKind& row : DocumentKinds()) kinds += (kinds.empty() ? "" : "|") + std::string(row.name);
    command.footer(
        "Each line is {\"path\":..,\"kind\":\"" + kinds +
        "\", fields...}, with \"warning\":\"...\" for a damaged file read as far as it goes, or\n"
        "{\"path\":..,\"error\":\"...\"} for a file that cannot be read. Exit 0 when every file was read, else 1.");
    return [args](std::ostream& out, std::ostream& err) { return Read(*args, out, err); };
}

CommandAction DeclareWrite(CLI::App& command) {
    auto args = std::make_shared<WriteArguments>();
    command.description("Writes the given fields into a file, after a backup copy when backups are on.");
    AddConfigOption(command, args->config);
    AddPasswordOption(command, args->passwordFile);
    command.add_option("FILE", args->file, "the document to write")->required()->type_name("");
    for (const MetadataField& field : AllMetadataFields()) {
        const auto remember = [args, given = &field](const std::string& value) {
            args->fields.emplace_back(given, value);
        };
        // Called as each value is parsed, so the fields keep the order of the command line.
        CLI::Option* option =
            command.add_option_function<std::string>("--" + std::string(field.name), remember, FieldHelp(field));
        RequireUtf8(option->type_name("T")->trigger_on_parse());
    }
    command.footer(
        "Tags in --keywords are joined by the tag separator of the settings (';' unless changed).\n"
        "The change can be taken back with 'folimo-cli undo'. Exit 0 on success, else 1 with the reason on\n"
        "stderr and the file unchanged.");
    return [args](std::ostream&, std::ostream& err) { return Write(*args, err); };
}

}  // namespace folimo::cli
