#pragma once

#include "platform/process.h"
#include "rules/failure.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// How the install script is started, as pure functions of the route: directly as the current
// user, or with administrator rights through the platform's own prompt. Every variable part
// reaches the script as an argument of its own, never pasted into shell text.
namespace Installer {

enum class Route
{
    direct,      // /bin/bash -c <script> plim-panel <archive> <folder> <version>
    appleScript, // osascript's "do shell script ... with administrator privileges" (macOS)
    polkit,      // pkexec /bin/bash -c ... (Linux)
};

// The route an install that needs an administrator takes on this platform.
Route elevatedRoute();

struct CommandLine
{
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    bool operator==(const CommandLine&) const = default;
};

// The AppleScript statement that runs the script as the superuser; its argv is the script text,
// the archive, the folder and the version.
extern const std::string_view appleScriptCommand;

// The command line that runs `script` with the script arguments archive, folder and version.
CommandLine commandLine(Route route, std::string_view script, const std::string& archive,
                        const std::string& folder, const std::string& version);

// The failure that a non-zero ending of the script on this route stands for.
PlimPanel::Failure failureOf(Route route, const Platform::ProcessResult& result);

} // namespace Installer
