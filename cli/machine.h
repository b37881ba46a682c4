#pragma once

#include "installer/plim_panel_installer.h"
#include "installer/signature_verifier.h"
#include "platform/main_bundle.h"
#include "platform/user.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Cli {

// This machine's installer, checking signatures in this process rather than through a child (the
// command line is the child the application asks), except as root (Installer::rootVerifier).
PlimPanelInstaller defaultInstaller();

// This tool as a shell word for the command that started it as `argv0`: its name alone when the shell
// found it on PATH (no slash), else that path made absolute and quoted where a shell needs it.
std::string programName(const std::string& argv0);

// What the command line works on. The defaults are this machine; tests point it elsewhere.
struct Machine
{
    // The caller's folders, the carried panel and the signature check; for --user, the same with
    // that user's home.
    PlimPanelInstaller installer = defaultInstaller();
    std::optional<std::string> installerVersion = Platform::mainBundleShortVersion();
    bool root = Platform::actsAsRoot();
    std::function<std::optional<Platform::UserAccount>(const std::string&)> findUser = Platform::userNamed;
    // --all-users: the accounts, and why the list may not be whole.
    std::function<Platform::UserList()> listUsers = [] { return Platform::usersWithHome(); };
    // This tool as a command to type, for the fixes its messages name: "plim-panel" when it was
    // found on PATH, else the path it was started from (programName).
    std::string program = "plim-panel";
    // How long root waits for the work as a --user; by default the command's own limit.
    std::optional<std::chrono::milliseconds> asUserTimeLimit;
};

} // namespace Cli
