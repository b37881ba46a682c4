#include "cli/machine.h"

#include <algorithm>
#include <array>
#include <pwd.h>
#include <set>
#include <string_view>
#include <system_error>

namespace Cli {

PlimPanelInstaller defaultInstaller()
{
    return PlimPanelInstaller{.verifier = Installer::signatureVerifier()};
}

std::vector<Platform::UserAccount> usersWithHome()
{
#ifdef __APPLE__
    constexpr uid_t firstPerson = 500;
#else
    constexpr uid_t firstPerson = 1000;
#endif
    constexpr std::array<std::string_view, 2> noLogin = {"false", "nologin"};
    std::vector<Platform::UserAccount> accounts;
    std::set<std::string> seen;
    ::setpwent();
    while (const ::passwd* entry = ::getpwent()) {
        if (entry->pw_uid < firstPerson || entry->pw_uid == 65534 ||
            entry->pw_uid == static_cast<uid_t>(-2) || !entry->pw_name || !entry->pw_dir ||
            !entry->pw_shell) {
            continue;
        }
        const std::filesystem::path home = entry->pw_dir;
        const auto shell = std::filesystem::path(entry->pw_shell).filename().string();
        std::error_code error;
        if (!home.is_absolute() || home == "/" || !std::filesystem::is_directory(home, error) ||
            std::find(noLogin.begin(), noLogin.end(), shell) != noLogin.end() ||
            !seen.insert(entry->pw_name).second) {
            continue;
        }
        accounts.push_back({entry->pw_name, entry->pw_uid, entry->pw_gid, home});
    }
    ::endpwent();
    return accounts;
}

} // namespace Cli
