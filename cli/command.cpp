/*
 * Option helpers set up parsing before a command's action runs; the notice printer reports from an
 * already filled workspace.
 */
#include "cli/command.h"

#include "core/text_encoding.h"
#include "organizer/workspace.h"

namespace folimo::cli {

// CLI11 writes through this reference while parsing, so folder must outlive the parser's use;
// given --config a --config b, b wins.
void AddConfigOption(CLI::App& command, std::string& folder) {
    command.add_option("--config", folder, "the configuration folder: its settings, pool of tags and index")
        ->type_name("DIR")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void TellNotices(const Workspace& workspace, std::ostream& err) {
    for (const Problem& notice : workspace.notices) err << "folimo-cli: " << Describe(notice) << '\n';
}

// CLI11 takes an empty result as acceptance and other text as the parse error, which ends in
// kUsage before the action runs.
CLI::Option* RequireUtf8(CLI::Option* option) {
    return option->check([](const std::string& text) {
        return IsValidUtf8(text) ? std::string() : std::string("not valid UTF-8 text");
    });
}

}  // namespace folimo::cli
