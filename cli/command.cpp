/*
 * Shared pieces for the commands: option helpers bind a caller's string that CLI11 fills during
 * parsing, so it must outlive the parse, and the other functions check a value or act on the
 * results afterwards.
 */
#include "cli/command.h"

#include <fstream>
#include <iostream>

#include "core/settings.h"
#include "core/text_encoding.h"
#include "organizer/workspace.h"

namespace folimo::cli {

void AddConfigOption(CLI::App& command, std::string& folder) {
    command.add_option("--config", folder, "the configuration folder: its settings, pool of tags and index")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void AddPasswordOption(CLI::App& command, std::string& file) {
    command
        .add_option("--password-file", file,
                    "the password of encrypted PDF files that need one: the first line of FILE, or of standard "
                    "input for -")
        ->type_name("FILE");
}

bool TakePassword(const std::string& file, const Settings& settings, std::ostream& err) {
    if (file.empty()) return true;
    std::string password;
    if (file == "-") {
        std::getline(std::cin, password);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (in) std::getline(in, password);
        // An empty file sets eof as well as fail and passes as an empty password; a file that did
        // not open has fail without eof and is refused.
        if (!in && !in.eof()) {
            err << "folimo-cli: cannot read the password file " << file << '\n';
            return false;
        }
    }
    // getline drops only the '\n', so a line ending in CRLF would leave '\r' in the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    settings.passwords().AddForAll(std::move(password));
    return true;
}

void TellNotices(const Workspace& workspace, std::ostream& err) {
    for (const Problem& notice : workspace.notices) err << "folimo-cli: " << Describe(notice) << '\n';
}

CLI::Option* RequireUtf8(CLI::Option* option) {
    // CLI11 takes an empty result as acceptance and other text as the error message.
    return option->check([](const std::string& text) {
        return IsValidUtf8(text) ? std::string() : std::string("not valid UTF-8 text");
    });
}

}  // namespace folimo::cli
