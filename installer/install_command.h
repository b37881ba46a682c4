#pragma once

#include "platform/process.h"
#include "rules/failure.h"

#include <chrono>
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
    appleScript, // osascript's "do shell script" of the lock holder "with administrator privileges" (macOS)
    polkit,      // pkexec /usr/bin/env -i PATH=… <holder> --hold-root-lock … (Linux)
};

// How long root waits for another of root's changes before it gives up with anotherInstallRunning
// (exit code 75): less than a person at the window waits, so that a deployment is delayed only
// briefly and never goes on unlocked.
inline constexpr std::chrono::seconds rootLockWait{30};

// The file whose lock serialises root's changes: beside root's log, under `systemLogsBase` (the
// folder whose Library/Logs holds the system folder's log),
// <systemLogsBase>/Library/Application Support/Plim Panel Installer/install.lock.
std::filesystem::path rootLockFileUnder(const std::filesystem::path& systemLogsBase);

// Root's lock as the administrator prompt's command takes it, so that a change through the prompt
// and root's command line never work at once: the command runs `holder` (the command line carried
// beside the application) in its lock-holding mode, which as root takes the lock on `file`, waiting
// at most `wait`, runs the script under it and ends as the script ended; 75 when another of root's
// changes kept the lock for the whole wait.
struct PromptLock
{
    std::filesystem::path holder;
    std::filesystem::path file;
    std::chrono::milliseconds wait{rootLockWait};

    bool operator==(const PromptLock&) const = default;
};

// The holder's mode: `<holder> --hold-root-lock <file> <milliseconds> <script> <archive> <folder>
// <version> <digest>`.
inline constexpr std::string_view holdRootLockMode = "--hold-root-lock";

// The platform's administrator prompt.
Route promptRoute();

// The route an install that needs an administrator takes: the prompt, or for root, directly.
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

// The AppleScript statement that runs the lock holder, and through it the script, as the
// superuser; its argv is the holder, the lock file, the wait in milliseconds, the script text, the
// archive, the folder, the version and the archive's digest.
extern const std::string_view appleScriptCommand;

// The command line that runs `script` with the script arguments archive, folder, version and the
// archive's SHA-256 in lowercase hexadecimal; through the prompt, under `lock` (unused directly).
CommandLine commandLine(Route route, std::string_view script, const std::string& archive,
                        const std::string& folder, const std::string& version, const std::string& digest,
                        const PromptLock& lock);

// What the prompt's command runs as root: the holder in its mode, with the fixed environment.
CommandLine lockHolderCommandLine(std::string_view script, const std::string& archive,
                                  const std::string& folder, const std::string& version,
                                  const std::string& digest, const PromptLock& lock);

} // namespace Installer
