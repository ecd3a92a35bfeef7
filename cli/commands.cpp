#include "cli/commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "cli/index_commands.h"
#include "cli/json.h"
#include "cli/tag_command.h"
#include "core/config_folder.h"
#include "formats/metadata_io.h"
#include "core/error.h"
#include "core/file_ops.h"
#include "formats/document_kinds.h"
#include "core/separator.h"
#include "core/taglist.h"
#include "core/text_encoding.h"
#include "organizer/document_write.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// The help text; KINDS and EXTENSIONS stand for the registry's lists.
const char* const kHelpTemplate =
    "Usage:\n"
    "  folimo-cli read  [--config DIR] FILE...\n"
    "      Prints one JSON object per file: {\"path\":..,\"kind\":\"KINDS\", fields...}\n"
    "      or {\"path\":..,\"error\":\"...\"}. Exit 0 when every file was read, else 1.\n"
    "  folimo-cli write [--config DIR] FILE [--keywords T] [--title T] [--author T] [--subject T]\n"
    "                   [--comments T] [--category T] [--creator T] [--producer T]\n"
    "                   [--artist T] [--album T] [--year T] [--created T] [--modified T]\n"
    "      Writes the given fields into FILE, after a backup copy when backups are on.\n"
    "      Exit 0 on success, else 1 with the reason on stderr and the file unchanged.\n"
    "  folimo-cli tag add|remove|replace [--config DIR] TAGS FILE...\n"
    "      Adds the tags to the files, removes them (letter case does not count), or replaces\n"
    "      the tags the files have in common by them, as the window's tagging commands do:\n"
    "      backup copies per settings, and the index of the configuration folder follows.\n"
    "      Exit 0 when every file was written, else 1 with the reasons on stderr.\n"
    "  folimo-cli index [--config DIR] ROOT\n"
    "      Builds the search index over the documents under ROOT and saves it in the\n"
    "      configuration folder; categories come from its pool of tags (keywords.dat).\n"
    "      Progress goes to stderr, the summary to stdout, then the files that could not be\n"
    "      read (on stderr). Exit 0 when every file was read, else 1.\n"
    "  folimo-cli find  [--config DIR] [--null | --json] TEXT | --category NAME |\n"
    "                   [--and|--or] [--tag T]... [--category C]... [--type PDF]...\n"
    "                   [--created-from D] [--created-to D] [--modified-from D] [--modified-to D]\n"
    "      Lists the indexed documents, one path per line: those carrying the tag TEXT or whose\n"
    "      path holds TEXT (letter case counts); those with a tag of category NAME; or those\n"
    "      meeting the filter (AND unless --or; dates written YYYY-MM-DD; --type keeps only\n"
    "      documents of the given kinds, under AND and OR). The count and the time go to stderr.\n"
    "      --null ends each path with a NUL byte instead (for xargs -0), so that a path holding a\n"
    "      newline stays one. --json prints one JSON object per document and line:\n"
    "      {\"path\":..,\"file_name\":..,\"location\":..,\"categories\":..,\"tags\":..,\"created\":..,\n"
    "      \"modified\":..}, the tags and categories joined by the tag separator, the dates YYYY-MM-DD\n"
    "      or empty. Bytes that are not valid UTF-8 show as U+FFFD in these texts; a path holding\n"
    "      such bytes also gets \"path_bytes\", its exact bytes in hexadecimal (two lower-case digits\n"
    "      a byte). --null and --json cannot be combined.\n"
    "  folimo-cli --help | --version\n"
    "\n"
    "Tags in --keywords are joined by the tag separator of the settings (';' unless changed).\n"
    "Options may stand before or after the file names; '--' ends the options.\n"
    "Settings come from DIR/config.ini, else $FOLIMO_CONFIG_DIR, else the user's configuration\n"
    "folder (~/.config/Folimo on Linux). The command line never changes the settings.\n"
    "Supported files: EXTENSIONS\n";

std::string HelpText() {
    std::string kinds, extensions;
    for (const DocumentKind& row : DocumentKinds()) {
        kinds += (kinds.empty() ? "" : "|") + std::string(row.name);
        for (const FileType& type : row.fileTypes) {
            std::string ext(type.extension);
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            extensions += (extensions.empty() ? "." : " .") + ext;
        }
    }
    std::string text = kHelpTemplate;
    text.replace(text.find("KINDS"), 5, kinds);
    text.replace(text.find("EXTENSIONS"), 10, extensions);
    return text;
}

struct Parsed {
    std::optional<fs::path> config;
    std::vector<std::string> files;
    std::vector<std::pair<const MetadataField*, std::string>> fields;  // write only
    bool help = false;
};

// Splits the arguments after the command into files and options. Returns an error text for a
// command line that cannot be understood.
std::optional<std::string> Parse(const std::vector<std::string>& args, bool acceptFields, Parsed& parsed) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            parsed.help = true;
            continue;
        }
        if (optionsEnded || arg.size() < 3 || !arg.starts_with("--")) {
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
                continue;
            }
            parsed.files.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            value = args[++i];  // a value that starts with "--" must be written --name=value
        }
        if (!value) return "the option --" + name + " needs a value";
        if (name == "config") {
            parsed.config = *value;
            continue;
        }
        const MetadataField* field = acceptFields ? FindMetadataField(name) : nullptr;
        if (!field) return "unknown option --" + name;
        if (!IsValidUtf8(*value)) return "the value of --" + name + " is not valid UTF-8 text";
        parsed.fields.emplace_back(field, *value);
    }
    return std::nullopt;
}

Settings LoadSettings(const Parsed& parsed) {
    Settings settings(SettingsFile(ConfigFolder(parsed.config.value_or(fs::path()))));
    SetCurrentSeparator(SeparatorFromSetting(settings.read(keys::Separator)));
    return settings;
}

std::string ReadOne(const fs::path& path, const Settings& settings, bool& ok) {
    JsonObject json;
    json.add("path", path.string());
    const auto kind = KindOfPath(path);
    if (!kind) {
        ok = false;
        return json.add("error", "unsupported file type").str();
    }
    try {
        Info info;
        ReadMetadata(path, info, settings);
        json.add("kind", KindName(info.DocType));
        for (const MetadataField& field : AllMetadataFields()) {
            if (KindHasField(info.DocType, field.name)) json.add(field.name, info.*field.member);
        }
        if (info.DocType == DocKind::Pdf) json.add("encrypted", info.Encrypted);
        return json.str();
    } catch (const std::exception& e) {  // folimo::Error, and file system or memory failures
        ok = false;
        return JsonObject().add("path", path.string()).add("error", e.what()).str();
    }
}

int Read(const Parsed& parsed, std::ostream& out, std::ostream& err) {
    if (parsed.files.empty()) {
        err << "folimo-cli read: name at least one file\n";
        return kUsage;
    }
    Settings settings = LoadSettings(parsed);
    bool ok = true;
    for (const std::string& file : parsed.files) out << ReadOne(file, settings, ok) << '\n';
    return ok ? kOk : kFailed;
}

int Write(const Parsed& parsed, std::ostream& err) {
    if (parsed.files.size() != 1) {
        err << "folimo-cli write: name exactly one file\n";
        return kUsage;
    }
    if (parsed.fields.empty()) {
        err << "folimo-cli write: give at least one field to write, for example --keywords 'Tax;2024'\n";
        return kUsage;
    }
    const fs::path path = parsed.files.front();
    const auto kind = KindOfPath(path);
    if (!kind) {
        err << "folimo-cli: " << path.string() << ": unsupported file type\n";
        return kFailed;
    }
    if (const auto problem = WriteProblem(path)) {
        err << "folimo-cli: cannot write " << path.string() << ": " << *problem << '\n';
        return kFailed;
    }
    for (const auto& [field, value] : parsed.fields) {
        if (!KindHasField(*kind, field->name)) {
            err << "folimo-cli: " << KindName(*kind) << " files have no field '" << field->name << "'\n";
            return kFailed;
        }
        // Writing it would report success with nothing written.
        if (!KindWritesField(*kind, field->name)) {
            err << "folimo-cli: Folimo reads the field '" << field->name << "' of " << KindName(*kind)
                << " files but does not write it\n";
            return kFailed;
        }
    }
    Settings settings = LoadSettings(parsed);
    // The fields go into the record as the file holds it when it is locked for the write.
    const DocumentWrite write = DocumentWriter(settings).write(path, [&](Info& info) {
        for (const auto& [field, value] : parsed.fields) info.*(field->member) = value;
    });
    if (!write.problem.empty()) {
        err << "folimo-cli: " << (write.written ? "" : "cannot write ") << write.problem << '\n';
        return kFailed;
    }
    return kOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << HelpText();
        return kUsage;
    }
    const std::string& command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        out << HelpText();
        return kOk;
    }
    if (command == "--version") {
        out << "folimo-cli " << FOLIMO_VERSION << '\n';
        return kOk;
    }
    if (command == "index" || command == "find" || command == "tag") {
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            out << HelpText();
            return kOk;
        }
        try {
            if (command == "tag") return TagCommand(args, out, err);
            return command == "index" ? IndexCommand(args, out, err) : FindCommand(args, out, err);
        } catch (const Error& e) {  // settings, pool or index files that cannot be read or written
            err << "folimo-cli: " << e.what() << '\n';
            return kFailed;
        }
    }
    if (command != "read" && command != "write") {
        err << "folimo-cli: unknown command '" << command << "'\n" << HelpText();
        return kUsage;
    }
    Parsed parsed;
    const auto problem = Parse(args, command == "write", parsed);
    if (parsed.help) {
        out << HelpText();
        return kOk;
    }
    if (problem) {
        err << "folimo-cli " << command << ": " << *problem << '\n';
        return kUsage;
    }
    try {
        return command == "read" ? Read(parsed, out, err) : Write(parsed, err);
    } catch (const Error& e) {  // the settings file could not be read
        err << "folimo-cli: " << e.what() << '\n';
        return kFailed;
    }
}

}  // namespace folimo::cli
