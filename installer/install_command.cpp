#include "installer/install_command.h"
#include "installer/script_status.h"

namespace Installer {

Route elevatedRoute()
{
#if defined(__APPLE__)
    return Route::appleScript;
#else
    return Route::polkit;
#endif
}

const std::string_view appleScriptCommand =
    R"(do shell script "/usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin /bin/bash -p -c " & quoted form of item 1 of argv & " plim-panel " & quoted form of item 2 of argv & " " & quoted form of item 3 of argv & " " & quoted form of item 4 of argv & " " & quoted form of item 5 of argv with prompt "Plim Panel Installer wants to install the Plim panel for your Adobe apps." with administrator privileges)";

CommandLine scriptCommandLine(std::string_view script, const std::vector<std::string>& arguments)
{
    CommandLine command{
        "/usr/bin/env",
        {"-i", std::string(scriptEnvironment), "/bin/bash", "-p", "-c", std::string(script), "plim-panel"}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return command;
}

CommandLine commandLine(Route route, std::string_view script, const std::string& archive,
                        const std::string& folder, const std::string& version, const std::string& digest)
{
    switch (route) {
    case Route::appleScript:
        return {"/usr/bin/osascript",
                {"-e", "on run argv", "-e", std::string(appleScriptCommand), "-e", "end run",
                 std::string(script), archive, folder, version, digest}};
    case Route::polkit: {
        CommandLine command = scriptCommandLine(script, {archive, folder, version, digest});
        command.arguments.insert(command.arguments.begin(), command.executable.string());
        command.executable = "/usr/bin/pkexec";
        return command;
    }
    case Route::direct:
        break;
    }
    return scriptCommandLine(script, {archive, folder, version, digest});
}

PlimPanel::Failure failureOf(Route route, const Platform::ProcessResult& result)
{
    switch (route) {
    case Route::appleScript:
        // The runner's own status is 1; the script's, or -128 for a refused prompt, ends its text.
        return installFailure(result.status, result.errorText, true);
    case Route::polkit:
        // pkexec passes the script's status through, and says 126 when the prompt was dismissed.
        if (result.status == 126) {
            return PlimPanel::Failure::cancelled();
        }
        break;
    case Route::direct:
        break;
    }
    return installFailure(result.status, result.errorText, false);
}

} // namespace Installer
