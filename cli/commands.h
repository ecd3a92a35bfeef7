#pragma once
// folimo-cli: reads and writes document metadata from the command line.
//
// Exit status: 0 when every file was read or the write succeeded; 1 when a file could not be
// read or written (the file is then unchanged); 2 for a command line that cannot be understood.
#include <ostream>
#include <string>
#include <vector>

namespace folimo::cli {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace folimo::cli
