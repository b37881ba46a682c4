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
    direct,      // /usr/bin/env -i PATH=… /bin/bash -p -c <script> plim-panel <archive> <folder> …
    appleScript, // osascript's "do shell script" of the same "with administrator privileges" (macOS)
    polkit,      // pkexec /usr/bin/env -i PATH=… /bin/bash -p -c … (Linux)
};

// The route an install that needs an administrator takes on this platform.
Route elevatedRoute();

struct CommandLine
{
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    bool operator==(const CommandLine&) const = default;
};

// The one environment every script runs with, on every route and whoever starts it: this PATH and
// nothing of the caller's, so that no variable of the user's reaches a program a script calls
// (Apple's grep reads GREP_OPTIONS; bash, BASH_ENV and the functions it imports). The prompt's
// command sets it itself: what "do shell script" passes on to root is not documented.
inline constexpr std::string_view scriptEnvironment = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";

// `/usr/bin/env -i PATH=… /bin/bash -p -c <script> plim-panel <arguments…>`.
CommandLine scriptCommandLine(std::string_view script, const std::vector<std::string>& arguments);

// The AppleScript statement that runs the script as the superuser; its argv is the script text,
// the archive, the folder, the version and the archive's digest.
extern const std::string_view appleScriptCommand;

// The command line that runs `script` with the script arguments archive, folder, version and the
// archive's SHA-256 in lowercase hexadecimal.
CommandLine commandLine(Route route, std::string_view script, const std::string& archive,
                        const std::string& folder, const std::string& version, const std::string& digest);

// The failure that a non-zero ending of the script on this route stands for.
PlimPanel::Failure failureOf(Route route, const Platform::ProcessResult& result);

} // namespace Installer
