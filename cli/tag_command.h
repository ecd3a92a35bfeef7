#pragma once
// folimo-cli tag add|remove|replace: the tagging commands of the window over the files named.
#include <ostream>
#include <string>
#include <vector>

namespace folimo::cli {

// args[0] is "tag". Exit 0 when every file was written, 1 when one was not, 2 for a command
// line that cannot be understood.
int TagCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace folimo::cli
