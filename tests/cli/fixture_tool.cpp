// plim-panel over fixture folders, for the deployment kit's tests: the command line itself, with
// the folders of a machine laid out under $PLIM_FIXTURE instead of this machine's:
//   caller/               the caller's home
//   system/extensions/    the system-wide extensions folder
//   resources/            the carried panel
//   logs/                 the base of the system folder's log
//   accounts/NAME/        the home of each account --user and --all-users know (as nobody, for root)
#include "cli/cli.h"
#include "tests/support/unprivileged.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const char* base = std::getenv("PLIM_FIXTURE");
    if (base == nullptr || *base == '\0') {
        std::fprintf(stderr, "plim-panel-fixture: set PLIM_FIXTURE to the fixture's folder\n");
        return 70;
    }
    const fs::path root = base;
    Cli::Machine machine;
    machine.installer.home = root / "caller";
    machine.installer.systemExtensions = root / "system/extensions";
    machine.installer.resources = root / "resources";
    machine.installer.systemLogsBase = root / "logs";
    machine.installerVersion = "9.9";
    const auto account = [root](const std::string& name) -> std::optional<Platform::UserAccount> {
        const auto home = root / "accounts" / name;
        std::error_code error;
        if (name.empty() || name.find('/') != std::string::npos || !fs::is_directory(home, error)) {
            return std::nullopt;
        }
        return Platform::UserAccount{name, PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, home};
    };
    machine.findUser = account;
    machine.listUsers = [root, account] {
        std::vector<Platform::UserAccount> accounts;
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "accounts", error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (auto found = account(name)) {
                accounts.push_back(*found);
            }
        }
        return accounts;
    };
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Cli::run(arguments, machine, std::cout, std::cerr);
}
