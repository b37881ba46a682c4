// plim-panel: the installer's command line, for deployment scripts and support staff.
#include "cli/cli.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Cli::run(arguments, Cli::Machine{}, std::cout, std::cerr);
}
