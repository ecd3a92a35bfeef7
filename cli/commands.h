#pragma once
// folimo-cli: reads, writes and searches the tags and other metadata stored inside documents.
//
// Exit status: 0 when the command did all it was asked; 1 when a file could not be read or
// written (a document is then unchanged); 2 for a command line that cannot be understood.
#include <ostream>
#include <string>
#include <vector>

namespace folimo::cli {

// Runs the command line (the arguments after the program's name): what the command prints goes
// to out, progress, summaries and errors to err. Returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace folimo::cli
