#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "cli/command.h"
#include "core/error.h"
#include "formats/document_kinds.h"

namespace folimo::cli {

namespace {

struct CommandRow {
    const char* name;
    CommandAction (*declare)(CLI::App&);
};
constexpr CommandRow kCommands[] = {
    {"read", DeclareRead}, {"write", DeclareWrite}, {"tag", DeclareTag},   {"index", DeclareIndex},
    {"find", DeclareFind}, {"undo", DeclareUndo},   {"redo", DeclareRedo},
};

// The lower-case extensions of every file type of the registry: ".pdf .docx ...".
std::string SupportedExtensions() {
    std::string extensions;
    for (const DocumentKind& row : DocumentKinds()) {
        for (const FileType& type : row.fileTypes) {
            std::string extension(type.extension);
            for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            extensions += (extensions.empty() ? "." : " .") + extension;
        }
    }
    return extensions;
}

std::string GeneralNotes() {
    return "Options may stand before or after the file names; '--' ends the options. A value follows its\n"
           "option (--title VALUE) or is joined to it by '=' (--title=VALUE); a value that begins with\n"
           "'--' is written --title=VALUE, and --title= gives the empty value.\n"
           "\n"
           "Settings come from DIR/config.ini with --config DIR, else from $FOLIMO_CONFIG_DIR, else from\n"
           "the user's configuration folder (~/.config/Folimo on Linux). The command line never changes\n"
           "the settings. The commands that write documents record what they changed in the undo journal\n"
           "there (undo.json), which 'undo' and 'redo' use.\n"
           "\n"
           "Supported files: " +
           SupportedExtensions() +
           "\n"
           "\n"
           "Exit status: 0 when the command did all it was asked; 1 when a file could not be read or\n"
           "written (a document is then unchanged); 2 for a command line that cannot be understood.\n"
           "\n"
           "'folimo-cli COMMAND --help' describes a command, 'folimo-cli --help-all' every command.";
}

// A command's arguments as CLI11 is to parse them, in its reverse order.
//
// CLI11 (2.1) takes whatever argument follows an option as its value, and reads "--name=" as
// "--name" alone, which takes the next argument too. folimo-cli's rule keeps a forgotten value
// from being taken from the next option and written into a document: a value that begins with
// "--" must be joined by '=', and "--name=" gives the empty value. So each "--name=" of an option
// taking a value becomes "--name" and an empty argument, and such an option followed by nothing
// or by an argument beginning with "--" raises CLI::ArgumentMismatch.
std::vector<std::string> ParserArguments(const CLI::App& command, const std::vector<std::string>& args) {
    std::vector<std::string> parserArgs;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        parserArgs.push_back(arg);
        operandsOnly = operandsOnly || arg == "--";
        const CLI::Option* option = operandsOnly || !arg.starts_with("--")
                                        ? nullptr
                                        : command.get_option_no_throw(arg.substr(0, arg.find('=')));
        if (option == nullptr || option->get_items_expected_max() == 0) continue;  // an operand, a flag or no option
        const std::size_t equals = arg.find('=');
        if (equals == arg.size() - 1) {
            parserArgs.back().pop_back();
            parserArgs.emplace_back();
        } else if (equals == std::string::npos) {
            if (i + 1 == args.size() || args[i + 1].starts_with("--")) {
                throw CLI::ArgumentMismatch("the option " + option->get_name() + " needs a value");
            }
            parserArgs.push_back(args[++i]);
        }
    }
    std::reverse(parserArgs.begin(), parserArgs.end());
    return parserArgs;
}

// Each command has a parser of its own rather than being a CLI11 subcommand of one parser: in a
// subcommand whose operands are all given, CLI11 takes "--" as the end of the subcommand, and
// `read a.mp3 -- --b.mp3` would leave "--b.mp3" to the top level.
struct Command {
    std::unique_ptr<CLI::App> parser;
    CommandAction action;
};

std::vector<Command> DeclareCommands() {
    std::vector<Command> commands;
    for (const CommandRow& row : kCommands) {
        auto parser = std::make_unique<CLI::App>("", row.name);
        CommandAction action = row.declare(*parser);
        commands.push_back({std::move(parser), std::move(action)});
    }
    return commands;
}

// The top level: --help, --help-all and --version, and the list of commands. The listed
// commands are names for the help only; each command's own parser reads its arguments.
void DeclareTopLevel(CLI::App& top, const std::vector<Command>& commands) {
    top.footer(GeneralNotes());
    for (const Command& command : commands)
        top.add_subcommand(command.parser->get_name(), command.parser->get_description());
    top.set_help_all_flag("--help-all", "Print the help of every command and exit");
    top.set_version_flag("--version", std::string("folimo-cli ") + FOLIMO_VERSION);
}

int RunTopLevel(CLI::App& top, const std::string& option, const std::vector<Command>& commands, std::ostream& out,
                std::ostream& err) {
    if (option != "help" && top.get_option_no_throw(option) == nullptr) {
        err << "folimo-cli: unknown command '" << option << "'\n" << top.help();
        return kUsage;
    }
    try {
        if (option != "help") top.parse(std::vector<std::string>{option});
    } catch (const CLI::CallForAllHelp&) {
        out << top.help();
        // A heading for each command; help2man makes a section of a line ending in ':' when the
        // line after it is indented.
        for (const Command& command : commands) {
            out << "\nThe " << command.parser->get_name() << " command:\n  " << command.parser->help(top.get_name());
        }
        return kOk;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return kOk;
    } catch (const CLI::CallForHelp&) {  // -h, --help: as "help"
    }
    out << top.help();
    return kOk;
}

// What is wrong with a command line the parser refused. An argument it did not expect is named
// first, as the thing to mend: CLI11 (2.1) checks the required arguments before it complains
// about unexpected ones (so "read -x" would get "FILE is required"), and lists those in reverse
// order.
std::string UsageProblem(const CLI::App& parser, const CLI::ParseError& error) {
    bool operandsOnly = false;
    for (const std::string& arg : parser.remaining()) {
        if (arg == "--") {
            operandsOnly = true;
        } else if (!operandsOnly && arg.starts_with("-")) {
            return "unknown option " + arg.substr(0, arg.find('='));
        } else {
            return "unexpected argument '" + arg + "'";
        }
    }
    return error.what();
}

int RunCommand(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string name = command.parser->get_name();
    try {
        std::vector<std::string> parserArgs = ParserArguments(*command.parser, args);
        command.parser->parse(parserArgs);
    } catch (const CLI::CallForHelp&) {
        out << command.parser->help("folimo-cli");
        return kOk;
    } catch (const CLI::ParseError& e) {
        // CLI11 checks the values before it looks at -h and --help: whoever asks for help gets it.
        if (command.parser->get_help_ptr()->count() > 0) {
            out << command.parser->help("folimo-cli");
            return kOk;
        }
        err << "folimo-cli " << name << ": " << UsageProblem(*command.parser, e) << '\n';
        return kUsage;
    }
    try {
        return command.action(out, err);
    } catch (const Error& e) {  // settings, pool or index files that cannot be read or written
        err << "folimo-cli: " << e.what() << '\n';
        return kFailed;
    }
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::vector<Command> commands = DeclareCommands();
    CLI::App top("folimo-cli reads, writes and searches the tags stored inside documents.", "folimo-cli");
    DeclareTopLevel(top, commands);
    if (args.empty()) {
        err << top.help();
        return kUsage;
    }
    for (const Command& command : commands) {
        if (command.parser->get_name() == args.front()) {
            return RunCommand(command, std::vector<std::string>(args.begin() + 1, args.end()), out, err);
        }
    }
    // The rest is ignored, as "--help" and "--version" say all there is to say.
    return RunTopLevel(top, args.front(), commands, out, err);
}

}  // namespace folimo::cli
