// folimo-cli index and find: build the search index over a folder, and ask it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json_line.h"
#include "core/config_folder.h"
#include "core/error.h"
#include "core/text_encoding.h"
#include "formats/document_kinds.h"
#include "index/build.h"
#include "index/search.h"
#include "organizer/workspace.h"

namespace folimo::cli {
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// index

struct IndexArguments {
    std::string config;
    std::string passwordFile;
    std::string root;
    bool full = false;
};

// The root folder as an absolute path ("docs/" names "docs"); nothing when it is not a folder.
std::optional<fs::path> RootFolder(const std::string& typed) {
    std::error_code ec;
    fs::path root = fs::absolute(typed, ec).lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    if (ec || !fs::is_directory(root, ec)) return std::nullopt;
    return root;
}

int ReportBuild(const BuildResult& result, std::ostream& out, std::ostream& err) {
    out << BuildSummary(result) << '\n';
    // Damaged files are in the index with what could be read: warned about, no failure.
    if (!result.damaged.empty()) out << DamagedSummary(result) << '\n';
    for (const Problem& damaged : result.damaged) err << Describe(damaged) << '\n';
    if (result.unreadable.empty()) return kOk;
    out << UnreadableSummary(result) << '\n';
    for (const Problem& unreadable : result.unreadable) err << Describe(unreadable) << '\n';
    return kFailed;
}

int Index(const IndexArguments& args, std::ostream& out, std::ostream& err) {
    const std::optional<fs::path> root = RootFolder(args.root);
    if (!root) {
        err << "folimo-cli: " << args.root << " is not a folder\n";
        return kFailed;
    }
    const fs::path folder = PrepareConfigFolder(args.config);
    const bool readAll = args.full || Settings(SettingsFile(folder)).read(keys::FullRebuild);
    // A full rebuild checks every page of the index too; a sync the schema, and every page only
    // when it meets a damaged one.
    Workspace workspace(folder, {.pool = true, .makeIndex = true, .checkIndexWhole = readAll});
    TellNotices(workspace, err);
    if (!TakePassword(args.passwordFile, workspace.settings, err)) return kFailed;
    const auto sync = [&] {
        return BuildCatalog(
            workspace.tables, *root, workspace.settings,
            [&pool = workspace.pool](std::string_view tag) { return pool.GroupOfTag(tag); },
            [&err](std::size_t handled, std::size_t total, const fs::path& path) {
                err << '[' << handled << '/' << total << "] " << path.string() << '\n';
                return true;
            },
            readAll ? SyncScope::All : SyncScope::Changed);
    };
    BuildResult result;
    try {
        result = sync();
    } catch (const Error& e) {
        if (e.problem().code != ProblemCode::IndexDamaged) throw;
        workspace.notices.clear();
        workspace.ReopenIndexChecked();
        TellNotices(workspace, err);
        result = sync();
    }
    return ReportBuild(result, out, err);
}

// ---------------------------------------------------------------------------------------------
// find

struct FindArguments {
    std::string config;
    std::vector<std::string> texts;  // at most one is accepted; more get a hint about quoting
    // docTypes stays "all" unless types are given; excludedTags apply to every form of search.
    FilterOptions filter;
    std::vector<std::string> types;
    bool logicGiven = false;  // --and or --or
    bool nul = false, json = false;
};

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

// Whether the arguments ask for the filter rather than a search by text or by one category.
// Tags left out without a text are the filter's: every document without them.
bool AsksForFilter(const FindArguments& args) {
    const FilterOptions& filter = args.filter;
    return args.logicGiven || !filter.chosenTags.empty() || !args.types.empty() || filter.createFrom ||
           filter.createTo || filter.modFrom || filter.modTo || filter.chosenGroups.size() > 1 ||
           (args.texts.empty() && !filter.excludedTags.empty());
}

// Why the arguments ask for no search or for two; nothing when they ask for one.
std::optional<std::string> SearchProblem(const FindArguments& args) {
    const bool filtering = AsksForFilter(args);
    if (args.texts.size() > 1) return "give one search text (quote it when it holds blanks)";
    if (!args.texts.empty() && (filtering || !args.filter.chosenGroups.empty())) {
        return "a search text cannot be combined with --category or the filter options";
    }
    if (args.texts.empty() && !filtering && args.filter.chosenGroups.empty()) {
        return "give a search text, --category NAME or filter options";
    }
    return std::nullopt;
}

// The documents the arguments ask for, and the time the search took. show is false when the
// filter removes no document.
FilterOutcome Search(const IndexTables& tables, const FindArguments& args) {
    if (AsksForFilter(args)) {
        FilterOptions filter = args.filter;
        if (!args.types.empty()) {
            filter.docTypes.clear();
            for (const std::string& type : args.types) filter.docTypes.push_back(FilterTypeOf(type));
        }
        return FilterResults(tables, filter);
    }
    FilterOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    if (args.texts.empty()) {
        outcome.files = SearchCategory(tables, args.filter.chosenGroups.front());
        DropDocsWithTags(tables, args.filter.excludedTags, outcome.files);
    } else {
        outcome.files = SearchTagWithout(tables, args.texts.front(), args.filter.excludedTags);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// One found document as a JSON line: the readable path, the columns of the result list, and
// the exact bytes of a path that JSON text cannot carry. Only paths that are not valid UTF-8 get
// "path_bytes": for every other path, "path" is exact already, and lines stay short.
std::string FoundJson(const std::string& path, const ResultRow& row) {
    nlohmann::ordered_json json;
    json["path"] = path;
    if (!IsValidUtf8(path)) json["path_bytes"] = HexBytes(path);
    json["file_name"] = row.fileName;
    json["location"] = row.location;
    json["categories"] = row.categories;
    json["tags"] = row.tags;
    json["created"] = row.created;
    json["modified"] = row.modified;
    return JsonLine(std::move(json));
}

void PrintFound(const IndexTables& tables, const std::vector<std::string>& paths, const FindArguments& args,
                std::ostream& out) {
    if (args.json) {
        // One line a path; a path holding a newline reads as two in the plain form.
        const std::vector<ResultRow> rows = MakeResultList(tables, paths).rows;
        for (std::size_t i = 0; i < paths.size(); ++i) out << FoundJson(paths[i], rows[i]) << '\n';
    } else {
        // NUL is the one byte no path can hold.
        for (const std::string& path : paths) out << path << (args.nul ? '\0' : '\n');
    }
}

int Find(const FindArguments& args, std::ostream& out, std::ostream& err) {
    if (const auto problem = SearchProblem(args)) {
        err << "folimo-cli find: " << *problem << '\n';
        return kUsage;
    }
    const Workspace workspace(ConfigFolder(args.config), {.index = true});
    TellNotices(workspace, err);
    const FilterOutcome found = Search(workspace.tables, args);
    if (!found.show) {
        err << "The filter removes no document; every indexed document matches.\n";
        return kOk;
    }
    PrintFound(workspace.tables, found.files.tags(), args, out);
    err << FoundSummary(found.files.size(), found.seconds) << '\n';
    return kOk;
}

void AddFilterOptions(CLI::App& command, const std::shared_ptr<FindArguments>& args) {
    const auto addLogic = [&command, &args](const char* name, bool andLogic, const char* help) {
        const auto choose = [args, andLogic] {
            args->filter.andLogic = andLogic;
            args->logicGiven = true;
        };
        // Called as the flag is parsed, so that the later of --and and --or counts.
        command.add_flag_callback(name, choose, help)->trigger_on_parse();
    };
    addLogic("--and", true, "the filter keeps documents meeting every condition (the default)");
    addLogic("--or", false, "the filter keeps documents meeting any condition");
    command.add_option("--tag", args->filter.chosenTags, "documents carrying the tag T")
        ->type_name("T")
        ->allow_extra_args(false);
    command
        .add_option("--not-tag", args->filter.excludedTags,
                    "leave out documents carrying the tag T (letter case ignored), in every form")
        ->type_name("T")
        ->allow_extra_args(false);
    command.add_option("--type", args->types, "only documents of that kind, under AND and OR")
        ->type_name("KIND")
        ->transform(CLI::IsMember(AllFileTypes(), CLI::ignore_case))
        ->allow_extra_args(false);
    const struct {
        const char* name;
        std::optional<Day> FilterOptions::*day;
        const char* help;
    } dates[] = {
        {"--created-from", &FilterOptions::createFrom, "documents created on or after the day"},
        {"--created-to", &FilterOptions::createTo, "documents created on or before the day"},
        {"--modified-from", &FilterOptions::modFrom, "documents modified on or after the day"},
        {"--modified-to", &FilterOptions::modTo, "documents modified on or before the day"},
    };
    for (const auto& date : dates) {
        command
            .add_option_function<std::string>(
                date.name, [args, day = date.day](const std::string& text) { args->filter.*day = ParseDay(text); },
                date.help)
            ->type_name("YYYY-MM-DD")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check([](const std::string& text) {
                return ParseDay(text) ? std::string() : "needs a date written YYYY-MM-DD, not '" + text + "'";
            });
    }
}

const char* const kFindForms =
    "Forms:\n"
    "  find TEXT                documents carrying the tag TEXT or whose path holds TEXT\n"
    "                           (in any letter case)\n"
    "  find --category NAME     documents with a tag of the category NAME\n"
    "  find [--and|--or] [--tag T]... [--category C]... [--type KIND]... [dates]\n"
    "                           documents meeting the filter (AND unless --or)\n"
    "Each form takes --not-tag T (repeatable) to leave out the documents carrying T, compared\n"
    "without the blanks at its ends and ignoring letter case; --not-tag alone lists every indexed\n"
    "document without those tags.\n"
    "One path a line; the count and the time go to stderr. --json prints one JSON object a line:\n"
    "{\"path\":..,\"file_name\":..,\"location\":..,\"categories\":..,\"tags\":..,\"created\":..,\"modified\":..},\n"
    "the tags and categories joined by the tag separator, the dates YYYY-MM-DD or empty. Bytes that\n"
    "are not valid UTF-8 show as U+FFFD in these texts; a path holding such bytes also gets\n"
    "\"path_bytes\", its exact bytes in hexadecimal (two lower-case digits a byte).";

}  // namespace

CommandAction DeclareIndex(CLI::App& command) {
    auto args = std::make_shared<IndexArguments>();
    command.description("Brings the search index up to date with the documents under a folder.");
    AddConfigOption(command, args->config);
    AddPasswordOption(command, args->passwordFile);
    command.add_option("ROOT", args->root, "the folder whose documents are indexed")->required()->type_name("");
    command.add_flag("--full", args->full, "read every file, not only the new and changed ones");
    command.footer(
        "The index (index.sqlite in the configuration folder) is brought up to date: new and changed\n"
        "files are read, moved ones followed, removed ones dropped; with --full (or Full_rebuild=1 in\n"
        "the settings) every file is read. The categories of the tags come from the pool of tags\n"
        "(keywords.dat). Progress goes to stderr, the summary to stdout, then the files that could not\n"
        "be read (on stderr). Exit 0 when every file was read, else 1.");
    return [args](std::ostream& out, std::ostream& err) { return Index(*args, out, err); };
}

CommandAction DeclareFind(CLI::App& command) {
    auto args = std::make_shared<FindArguments>();
    command.description("Lists the indexed documents that carry a tag, have a category or meet the filter.");
    AddConfigOption(command, args->config);
    command.add_option("TEXT", args->texts, "a tag, or a part of the path")->type_name("");
    CLI::Option* nul = command.add_flag("--null", args->nul, "end each path with a NUL byte instead (for xargs -0)");
    CLI::Option* json = command.add_flag("--json", args->json, "print one JSON object per document and line");
    nul->excludes(json);
    command.add_option("--category", args->filter.chosenGroups, "documents with a tag of the category C")
        ->type_name("C")
        ->allow_extra_args(false);
    AddFilterOptions(command, args);
    command.footer(kFindForms);
    return [args](std::ostream& out, std::ostream& err) { return Find(*args, out, err); };
}

}  // namespace folimo::cli
