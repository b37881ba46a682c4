#include "installer/install_command.h"

#include "platform/user.h"

namespace Installer {

Route promptRoute()
{
#if defined(__APPLE__)
    return Route::appleScript;
#else
    return Route::polkit;
#endif
}

Route elevatedRoute()
{
    // Root is the administrator already: a prompt would wait for a person who, on a managed
    // machine, is not there.
    return Platform::actsAsRoot() ? Route::direct : promptRoute();
}

std::filesystem::path rootLockFileUnder(const std::filesystem::path& systemLogsBase)
{
    return systemLogsBase / "Library/Application Support/Plim Panel Installer/install.lock";
}

const std::string_view appleScriptCommand =
    R"(do shell script "/usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin " & quoted form of item 1 of argv & " --hold-root-lock " & quoted form of item 2 of argv & " " & quoted form of item 3 of argv & " " & quoted form of item 4 of argv & " " & quoted form of item 5 of argv & " " & quoted form of item 6 of argv & " " & quoted form of item 7 of argv & " " & quoted form of item 8 of argv with prompt "Plim Panel Installer wants to install the Plim panel for your Adobe apps." with administrator privileges)";

CommandLine scriptCommandLine(std::string_view script, const std::vector<std::string>& arguments)
{
    CommandLine command{
        "/usr/bin/env",
        {"-i", std::string(scriptEnvironment), "/bin/bash", "-p", "-c", std::string(script), "plim-panel"}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return command;
}

CommandLine lockHolderCommandLine(std::string_view script, const std::string& archive,
                                  const std::string& folder, const std::string& version,
                                  const std::string& digest, const PromptLock& lock)
{
    return {"/usr/bin/env",
            {"-i", std::string(scriptEnvironment), lock.holder.string(), std::string(holdRootLockMode),
             lock.file.string(), std::to_string(lock.wait.count()), std::string(script), archive, folder,
             version, digest}};
}

CommandLine commandLine(Route route, std::string_view script, const std::string& archive,
                        const std::string& folder, const std::string& version, const std::string& digest,
                        const PromptLock& lock)
{
    switch (route) {
    case Route::appleScript:
        return {"/usr/bin/osascript",
                {"-e", "on run argv", "-e", std::string(appleScriptCommand), "-e", "end run",
                 lock.holder.string(), lock.file.string(), std::to_string(lock.wait.count()),
                 std::string(script), archive, folder, version, digest}};
    case Route::polkit: {
        CommandLine command = lockHolderCommandLine(script, archive, folder, version, digest, lock);
        command.arguments.insert(command.arguments.begin(), command.executable.string());
        command.executable = "/usr/bin/pkexec";
        return command;
    }
    case Route::direct:
        break;
    }
    return scriptCommandLine(script, {archive, folder, version, digest});
}

} // namespace Installer
