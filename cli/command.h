#pragma once

#include "cli/machine.h"
#include "cli/options.h"
#include "cli/report.h"
#include "installer/exclusive_change.h"
#include "installer/plim_panel_installer.h"
#include "installer/survey.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The commands, one file each. A command surveys and acts through the installer it is given and
// answers with its report; the installer is the caller's, or the named user's in a process that
// became that user.
namespace Cli {

// A run that changes nothing, and why: the folder or copy at fault, its owner or mode, and the
// command that fixes it where there is one.
struct Refusal
{
    PlimPanel::Outcome outcome = PlimPanel::Outcome::failed;
    std::string text;
};

// A path as one word for a POSIX shell, quoted.
std::string shellWord(const std::filesystem::path& path);

// Why a process that is root refuses to work in `extensions`, as the scripts' own rule says:
// another user can change it or the way to it (Platform::reachFolder). Nothing when root reaches
// it, or reaches as far as it exists.
std::optional<std::string> rootRefuses(const std::filesystem::path& extensions);

struct Context
{
    const PlimPanelInstaller& installer;
    const Machine& machine;
    // The folders the command may look at and act in: both as the window sees them, the
    // system folder alone (root, --system), or the user's alone (as the user --user named).
    Installer::Folders folders;
    const Options& options;

    // The report's common part before the command has an outcome.
    Summary summary(const std::optional<std::string>& carried) const;
    // What to run instead when the folder needs an administrator.
    std::string sudoHint(const std::filesystem::path& extensions) const;
    // The answer when the user --user named cannot change their own folder.
    std::string userCannotChange() const;
    // The survey of the command's folders with the health of each copy of ours in them, checked
    // with the installer's verifier; a developer's link is never judged, and nothing is known when
    // this build cannot check signatures.
    Installer::Survey survey() const;
    // The answer for another extension's folder or file at the panel's place: whose, and what to do.
    std::string notOurs(const std::filesystem::path& place, const std::string& verb) const;
    // Why root, acting for itself, must not work in the folder: another user can change it or
    // the way to it. Nothing for anyone else.
    std::optional<Refusal> rootRefusal(const std::filesystem::path& extensions) const;
    // Why this run must not act in the target's folder, with the one thing to do next; nothing
    // when it may go on. `verb` names the act: "install" or "remove".
    std::optional<Refusal> refusal(const PlimPanel::Target& target, const std::string& verb) const;
};

// A warning in the summary when the run's line did not reach the folder's log of changes.
void warnUnlogged(Summary& summary, const PlimPanelInstaller& installer,
                  const Installer::ChangeResult& result, const std::filesystem::path& extensions);

// What repairs a failing copy that Adobe's applications load, as a command to type.
std::string fixFor(const Context& context, FolderScope scope, const std::optional<std::string>& copyVersion,
                   const std::optional<std::string>& carried);

StatusReport status(const Context& context);
InstallReport install(const Context& context);
RemoveReport remove(const Context& context);
VerifyReport verify(const Context& context);
DoctorReport doctor(const Context& context);

// The largest carried archive whose manifest status and doctor read.
inline constexpr std::size_t carriedArchiveLimit = std::size_t(256) << 20;

// What the panel asks of Adobe's applications: the manifest of the copy they load, or the carried
// archive's when they load none. Nothing when neither can be read.
std::optional<PlimPanel::PanelNeeds> panelNeeds(const Context& context,
                                                const std::optional<LoadedCopy>& loads);
// The installed applications in the applications folders of the folders the command looks at
// (the system's /Applications, the user's ~/Applications), each judged against `needs`.
std::vector<HostReport> hostReports(const Context& context,
                                    const std::optional<PlimPanel::PanelNeeds>& needs);

} // namespace Cli
