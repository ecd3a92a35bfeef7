#pragma once
// folimo-cli index and find: build the search index over a folder, and ask it.
#include <ostream>
#include <string>
#include <vector>

namespace folimo::cli {

// args[0] is the command name. Exit status as for the other commands.
int IndexCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int FindCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace folimo::cli
