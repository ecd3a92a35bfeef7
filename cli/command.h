#pragma once
// The commands of folimo-cli. Each declares its arguments on its own CLI11 subcommand (whose
// help CLI11 makes from them) and hands back what it does with them once the command line is
// parsed; cli/commands.cpp parses and runs the one named.
#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>
#include <string>

namespace folimo {
struct Workspace;
class Settings;
}  // namespace folimo

namespace folimo::cli {

// Exit status: 0 when the command did all it was asked; 1 when a file (a document, the
// settings, the pool of tags, the index) could not be read or written, the documents then
// being unchanged; 2 for a command line that cannot be understood.
inline constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// What a command does with its parsed arguments; gives the exit status. Raises folimo::Error for
// a settings, pool or index file that cannot be read or written.
using CommandAction = std::function<int(std::ostream& out, std::ostream& err)>;

// Each fills in the subcommand of that name (its description, arguments and help) and returns
// what it does.
CommandAction DeclareRead(CLI::App& command);
CommandAction DeclareWrite(CLI::App& command);
CommandAction DeclareTag(CLI::App& command);
CommandAction DeclareIndex(CLI::App& command);
CommandAction DeclareFind(CLI::App& command);
CommandAction DeclareUndo(CLI::App& command);
CommandAction DeclareRedo(CLI::App& command);

// --config DIR, which every command takes; the folder stays empty when it is not given.
void AddConfigOption(CLI::App& command, std::string& folder);

// --password-file FILE, for commands that open documents: the password of encrypted PDFs that
// need one, from the first line of FILE, or of standard input when FILE is "-".
void AddPasswordOption(CLI::App& command, std::string& file);
// Gives the password named by the option (when it was given) to the settings' password book, for
// every document of the command. False, with the reason on err, when it cannot be read.
bool TakePassword(const std::string& file, const Settings& settings, std::ostream& err);

// Writes what opening the index met (a damaged index set aside, an earlier one imported only in
// part) to err, a line each.
void TellNotices(const Workspace& workspace, std::ostream& err);

// Refuses a value that is not valid UTF-8: a text that goes into a document (a file name may hold
// any bytes, a tag may not).
CLI::Option* RequireUtf8(CLI::Option* option);

}  // namespace folimo::cli
