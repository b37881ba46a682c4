#pragma once

#include "installer/plim_panel_installer.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Every state the window can show, each staged on real folders: the screenshots render them and
// the window's tests check them, so both see the same machines.
namespace WindowStates {

// A machine staged under a root folder: a home, a system extensions folder and a copy of the
// carried resources.
class Machine
{
public:
    // Copies PlimPanel.zxp and PlimPanel.version from `carried`.
    Machine(const std::filesystem::path& root, const std::filesystem::path& carried);

    std::filesystem::path userExtensions() const;
    // The version the resources carry; empty when there is none.
    std::string carried() const;
    // The installer that surveys this machine, checking signatures in this process.
    PlimPanelInstaller installer() const;

    // A panel folder (or another extension's, by `id`) at the panel's place in `extensions`.
    static void placePanel(const std::filesystem::path& extensions, const std::string& version,
                           const std::string& id = "co.plim.panel");

    // The carried panel unpacked at the panel's place in `extensions`, as an install leaves it.
    void placeCarriedPanel(const std::filesystem::path& extensions) const;

    std::filesystem::path home;
    std::filesystem::path system;
    std::filesystem::path resources;
    // Where the staged Adobe applications are: the machine's /Applications.
    std::filesystem::path applications;
    // The folder whose Library/Logs holds the system folder's log of changes: the staged machine's
    // own, never this machine's.
    std::filesystem::path logsBase;
};

struct State
{
    // What happens after the window opens: nothing, a press of the button, or a finished install.
    enum class Then
    {
        nothing,
        press,
        install
    };

    const char* name;  // as in file names: "install-administrator"
    const char* title; // as people read it: "Install, administrator"
    // Stages the folders and returns the installer to survey them with.
    std::function<PlimPanelInstaller(Machine&)> stage;
    Then then = Then::nothing;
};

// Every plan, then an install running, finished and failed.
std::span<const State> all();
// The state of that name; throws std::out_of_range for any other.
const State& named(std::string_view name);

} // namespace WindowStates
