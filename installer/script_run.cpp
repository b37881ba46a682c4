#include "installer/script_run.h"
#include "installer/script_status.h"
#include "platform/folder_lock.h"
#include "platform/signals.h"
#include "platform/volume.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <system_error>
#include <variant>

namespace Installer {

void runInstallScript(const Platform::ProcessRunner& runner, Route elevated, std::string_view script,
                      const PlimPanel::Target& target, const std::string& version,
                      const std::filesystem::path& archive, const std::string& digest,
                      const std::optional<PromptLock>& lock)
{
    const Route route = target.needsAdministrator ? elevated : Route::direct;
    // Neither route can change a read-only volume: say so rather than whatever its first write says.
    if (const auto volume = Platform::volumeOf(target.extensions); volume && volume->readOnly) {
        throw PlimPanel::Failure::readOnly(target.extensions.string() + " is on a read-only volume");
    }
    // Root's changes serialise on root's lock: a prompt's command without it could swap the folder
    // while root's command line does.
    if (route != Route::direct && !lock) {
        throw PlimPanel::Failure::other("the application carries no plim-panel to hold root\u2019s lock");
    }
    const auto command = commandLine(route, script, archive.string(), target.extensions.string(), version,
                                     digest, lock.value_or(PromptLock{}));
    const auto result = runner.run(command.executable, command.arguments);
    if (!result.succeeded()) {
        throw failureOf(route, result);
    }
}

namespace {

constexpr int usageStatus = 64;
constexpr int failedStatus = 70;

// Milliseconds as plain decimal digits, at most an hour: nothing else is a wait root takes.
std::optional<std::chrono::milliseconds> milliseconds(const std::string& text)
{
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value > 3'600'000) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

std::string holderText(const std::optional<Platform::LockHolder>& holder)
{
    if (!holder) {
        return "";
    }
    std::string text = " (process " + std::to_string(holder->pid);
    if (holder->command) {
        text += ", " + *holder->command;
    }
    return text + ")";
}

} // namespace

int runHoldingRootLock(const Platform::ProcessRunner& runner, const std::vector<std::string>& arguments,
                       std::ostream& err)
{
    const auto wait = arguments.size() == 7 ? milliseconds(arguments[1]) : std::nullopt;
    const std::filesystem::path file = arguments.empty() ? std::string() : arguments[0];
    if (!wait || !file.is_absolute()) {
        err << "plim-panel: " << holdRootLockMode
            << " takes FILE MILLISECONDS SCRIPT ARCHIVE FOLDER VERSION SHA256\n";
        return usageStatus;
    }
    // Noted from here on and passed on to the script, which ends its work as it says.
    const Platform::HeldSignals held;
    auto attempt = Platform::lockRootFile(file, *wait);
    if (const auto* refusal = std::get_if<Platform::LockRefusal>(&attempt)) {
        if (*refusal == Platform::LockRefusal::busy) {
            err << "plim-panel: another install holds root\u2019s lock " << file.string()
                << holderText(Platform::rootLockHolder(file)) << "\n";
            return static_cast<int>(ScriptStatus::rootLockHeld);
        }
        err << "plim-panel: cannot lock " << file.string()
            << ": it must be a file of root\u2019s alone, in a folder only root can change\n";
        return failedStatus;
    }
    if (const int signal = Platform::heldSignal(); signal != 0) {
        return 128 + signal;
    }
    const auto command =
        scriptCommandLine(arguments[2], {arguments[3], arguments[4], arguments[5], arguments[6]});
    try {
        const auto result = runner.run(command.executable, command.arguments);
        err << result.errorText;
        return result.exitStatus();
    } catch (const std::exception& error) {
        err << "plim-panel: " << error.what() << "\n";
        return failedStatus;
    }
}

} // namespace Installer
