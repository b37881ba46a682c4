// plim-panel: the installer's command line, for deployment scripts and support staff.
#include "cli/cli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Cli::Machine machine;
    if (argc > 0 && argv[0]) {
        machine.program = Cli::programName(argv[0]);
    }
    return Cli::run(arguments, machine, std::cout, std::cerr);
}
