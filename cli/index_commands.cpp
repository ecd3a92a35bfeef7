#include "cli/index_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "cli/json.h"
#include "core/config_folder.h"
#include "core/error.h"
#include "core/separator.h"
#include "core/settings.h"
#include "core/text_encoding.h"
#include "formats/document_kinds.h"
#include "index/build.h"
#include "index/search.h"
#include "index/tables.h"
#include "organizer/pool.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// The pool of tags of the configuration folder; a folder without one has an empty pool.
TagPool LoadPool(const fs::path& configFolder) {
    TagPool pool;
    const fs::path file = configFolder / "keywords.dat";
    std::error_code ec;
    if (fs::exists(file, ec)) pool.load(file);
    return pool;
}

Settings LoadSettings(const fs::path& configFolder) {
    Settings settings(SettingsFile(configFolder));
    SetCurrentSeparator(SeparatorFromSetting(settings.read(keys::Separator)));
    return settings;
}

// A day written YYYY-MM-DD (or with dots, as the filter's date fields show it).
std::optional<Day> ParseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char s1 = 0, s2 = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c", &y, &s1, &m, &s2, &d, &rest) != 5) return std::nullopt;
    if (s1 != s2 || (s1 != '-' && s1 != '.')) return std::nullopt;
    const Day day{y, m, d};
    if (!IsCalendarDay(day)) return std::nullopt;
    return day;
}

// How find prints the documents it found.
enum class FindOutput {
    Lines,  // one path a line: what a person reads; a path holding a newline reads as two
    Nul,    // each path followed by a NUL byte, the one byte no path can hold
    Json,   // one JSON object a line
};

// One found document as a JSON object: the readable path, the columns of the result list, and
// the exact bytes of a path that JSON text cannot carry. Only paths that are not valid UTF-8 get
// "path_bytes": for every other path, "path" is exact already, and lines stay short.
std::string FoundJson(const std::string& path, const ResultRow& row) {
    JsonObject json;
    json.add("path", path);
    if (!IsValidUtf8(path)) json.add("path_bytes", HexBytes(path));
    json.add("file_name", row.fileName)
        .add("location", row.location)
        .add("categories", row.categories)
        .add("tags", row.tags)
        .add("created", row.created)
        .add("modified", row.modified);
    return json.str();
}

void PrintFound(const IndexTables& tables, const std::vector<std::string>& paths, FindOutput how, std::ostream& out) {
    switch (how) {
        case FindOutput::Lines:
            for (const std::string& path : paths) out << path << '\n';
            break;
        case FindOutput::Nul:
            for (const std::string& path : paths) out << path << '\0';
            break;
        case FindOutput::Json: {
            const std::vector<ResultRow> rows = MakeResultList(tables, paths).rows;
            for (std::size_t i = 0; i < paths.size(); ++i) out << FoundJson(paths[i], rows[i]) << '\n';
            break;
        }
    }
}

}  // namespace

int IndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> config;
    std::vector<std::string> roots;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) config = args[++i];
        else if (args[i].starts_with("--config=")) config = args[i].substr(9);
        else if (args[i].starts_with("--") && args[i] != "--") {
            err << "folimo-cli index: unknown option " << args[i] << '\n';
            return kUsage;
        } else if (args[i] != "--") roots.push_back(args[i]);
    }
    if (roots.size() != 1) {
        err << "folimo-cli index: name exactly one root folder\n";
        return kUsage;
    }
    std::error_code ec;
    fs::path root = fs::absolute(roots.front(), ec).lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();  // "docs/" names "docs"
    if (ec || !fs::is_directory(root, ec)) {
        err << "folimo-cli: " << roots.front() << " is not a folder\n";
        return kFailed;
    }
    const fs::path configFolder = PrepareConfigFolder(config.value_or(fs::path()));
    Settings settings = LoadSettings(configFolder);
    const TagPool pool = LoadPool(configFolder);
    IndexTables tables;
    const BuildResult result = BuildCatalog(
        tables, root, settings,
        [&pool](std::string_view tag) { return pool.GroupOfTag(tag); },
        [&err](std::size_t handled, std::size_t total, const fs::path& path) {
            err << '[' << handled << '/' << total << "] " << path.string() << '\n';
            return true;
        });
    tables.Save(configFolder);
    out << BuildSummary(result) << '\n';
    if (result.unreadable.empty()) return kOk;
    out << UnreadableSummary(result) << '\n';
    for (const UnreadableFile& file : result.unreadable) {
        // Most reasons name the file already.
        if (file.reason.find(file.path.string()) == std::string::npos) err << file.path.string() << ": ";
        err << file.reason << '\n';
    }
    return kFailed;
}

int FindCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<fs::path> config;
    std::vector<std::string> texts;
    FilterOptions filter;
    bool filtering = false, typesGiven = false;
    std::optional<FindOutput> output;
    filter.docTypes.clear();
    const auto usage = [&](const std::string& problem) {
        err << "folimo-cli find: " << problem << '\n';
        return kUsage;
    };
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !arg.starts_with("--")) {
            texts.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--null" || arg == "--json") {
            const FindOutput chosen = arg == "--null" ? FindOutput::Nul : FindOutput::Json;
            if (output && *output != chosen) return usage("--null and --json cannot be combined");
            output = chosen;
            continue;
        }
        if (arg == "--and" || arg == "--or") {
            filter.andLogic = arg == "--and";
            filtering = true;
            continue;
        }
        std::string name = arg.substr(2), value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return usage("the option --" + name + " needs a value");
        }
        if (name == "config") {
            config = value;
        } else if (name == "category") {
            filter.chosenGroups.push_back(value);
        } else if (name == "tag") {
            filter.chosenTags.push_back(value);
            filtering = true;
        } else if (name == "type") {
            std::string type = value;
            for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::vector<std::string> known = AllFileTypes();
            if (std::find(known.begin(), known.end(), type) == known.end()) {
                std::string list;
                for (std::size_t k = 0; k < known.size(); ++k) {
                    list += (k == 0 ? "" : k + 1 == known.size() ? " or " : ", ") + known[k];
                }
                return usage("unknown document type '" + value + "' (" + list + ")");
            }
            filter.docTypes.push_back(type);
            typesGiven = filtering = true;
        } else if (name == "created-from" || name == "created-to" || name == "modified-from" || name == "modified-to") {
            const auto day = ParseDay(value);
            if (!day) return usage("--" + name + " needs a date written YYYY-MM-DD, not '" + value + "'");
            (name == "created-from" ? filter.createFrom
             : name == "created-to" ? filter.createTo
             : name == "modified-from" ? filter.modFrom : filter.modTo) = day;
            filtering = true;
        } else {
            return usage("unknown option --" + name);
        }
    }
    if (!typesGiven) filter.docTypes = FilterOptions().docTypes;
    filtering = filtering || filter.chosenGroups.size() > 1;
    if (texts.size() > 1) return usage("give one search text (quote it when it holds blanks)");
    if (!texts.empty() && (filtering || !filter.chosenGroups.empty())) {
        return usage("a search text cannot be combined with --category or the filter options");
    }
    if (texts.empty() && !filtering && filter.chosenGroups.empty()) {
        return usage("give a search text, --category NAME or filter options");
    }

    const fs::path configFolder = ConfigFolder(config.value_or(fs::path()));
    LoadSettings(configFolder);  // for the tag separator
    IndexTables tables;
    tables.Load(configFolder);

    TagList found = TagList(CurrentSeparator());
    double seconds = 0;
    if (filtering) {
        FilterOutcome outcome = FilterResults(tables, filter);
        if (!outcome.show) {
            err << "The filter removes no document; every indexed document matches.\n";
            return kOk;
        }
        found = std::move(outcome.files);
        seconds = outcome.seconds;
    } else {
        const auto start = std::chrono::steady_clock::now();
        found = texts.empty() ? SearchCategory(tables, filter.chosenGroups.front()) : SearchTag(tables, texts.front());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    PrintFound(tables, found.tags(), output.value_or(FindOutput::Lines), out);
    err << FoundSummary(found.size(), seconds) << '\n';
    return kOk;
}

}  // namespace folimo::cli
