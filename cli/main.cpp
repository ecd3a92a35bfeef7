/*
 * Hands the arguments after the program's name to Run, whose result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/buffer_reuse.h"

int main(int argc, char** argv) {
    folimo::ReuseLargeBuffers();
    std::vector<std::string> args(argv + 1, argv + argc);
    return folimo::cli::Run(args, std::cout, std::cerr);
}
