#include "installer/script_status.h"

#include "rules/text.h"

#include <cstddef>
#include <string>

namespace Installer {

namespace {

// A signed 32-bit decimal: an optional sign, then ASCII digits only.
std::optional<std::int32_t> decimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{1} << 31) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// The number the AppleScript runner puts in parentheses at the end of its error text.
std::optional<std::int32_t> runnerCode(std::string_view text)
{
    if (text.empty() || text.back() != ')') {
        return std::nullopt;
    }
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    return decimal(text.substr(open + 1, text.size() - open - 2));
}

// The AppleScript runner's code for a prompt the user refused.
constexpr std::int32_t userCanceled = -128;

} // namespace

std::optional<ScriptStatus> scriptStatus(std::int32_t status)
{
    switch (static_cast<ScriptStatus>(status)) {
    case ScriptStatus::done:
    case ScriptStatus::developerCopy:
    case ScriptStatus::badBundle:
    case ScriptStatus::swapFailed:
    case ScriptStatus::notOurs:
    case ScriptStatus::nothingThere:
    case ScriptStatus::leftHiddenFolder:
    case ScriptStatus::noSpace:
    case ScriptStatus::rootLockHeld:
    case ScriptStatus::hungUp:
    case ScriptStatus::interrupted:
    case ScriptStatus::terminated:
        return static_cast<ScriptStatus>(status);
    }
    return std::nullopt;
}

std::optional<PlimPanel::Outcome> installOutcome(std::int32_t code)
{
    using PlimPanel::Outcome;
    if (code == userCanceled) {
        return Outcome::cancelled;
    }
    if (const auto named = scriptStatus(code)) {
        switch (*named) {
        case ScriptStatus::developerCopy:
            return Outcome::developerCopy;
        case ScriptStatus::badBundle:
            return Outcome::damagedArchive;
        case ScriptStatus::swapFailed:
            return Outcome::swapFailed;
        case ScriptStatus::notOurs:
            return Outcome::notOurs;
        case ScriptStatus::noSpace:
            return Outcome::noSpace;
        case ScriptStatus::rootLockHeld:
            return Outcome::anotherInstallRunning;
        case ScriptStatus::hungUp:
        case ScriptStatus::interrupted:
        case ScriptStatus::terminated:
            return Outcome::interrupted;
        case ScriptStatus::done:
        case ScriptStatus::nothingThere:
        case ScriptStatus::leftHiddenFolder:
            break;
        }
    }
    return std::nullopt;
}

PlimPanel::Failure installFailure(std::int32_t status, std::string_view errorText, bool administrator)
{
    std::int32_t code = status;
    if (administrator) {
        code = runnerCode(PlimPanel::Text::trimmed(PlimPanel::Text::decodeUtf8(errorText))).value_or(status);
    }
    if (const auto outcome = installOutcome(code)) {
        return PlimPanel::Failure(*outcome);
    }
    return PlimPanel::commandFailure(code, errorText);
}

PlimPanel::Failure failureOf(Route route, const Platform::ChildResult& result)
{
    const int status = result.exitStatus();
    switch (route) {
    case Route::appleScript:
        // The runner's own status is 1; the script's, or -128 for a refused prompt, ends its text.
        return installFailure(status, result.errorText, true);
    case Route::polkit:
        // pkexec passes the script's status through, and says 126 when the prompt was dismissed.
        if (status == 126) {
            return PlimPanel::Failure::cancelled();
        }
        break;
    case Route::direct:
        break;
    }
    return installFailure(status, result.errorText, false);
}

Removal removalEnding(std::int32_t status, std::string_view errorText)
{
    using Ending = Removal::Ending;
    const std::string text = PlimPanel::Text::trimmed(PlimPanel::Text::decodeUtf8(errorText));
    if (const auto named = scriptStatus(status)) {
        switch (*named) {
        case ScriptStatus::done:
            return {Ending::removed, {}};
        case ScriptStatus::developerCopy:
            return {Ending::developerCopy, {}};
        case ScriptStatus::notOurs:
            return {Ending::notOurs, {}};
        case ScriptStatus::nothingThere:
            return {Ending::nothingThere, {}};
        case ScriptStatus::leftHiddenFolder:
            return {Ending::removedLeavingHiddenFolder, text};
        case ScriptStatus::badBundle:
        case ScriptStatus::swapFailed:
        case ScriptStatus::noSpace:
        case ScriptStatus::rootLockHeld:
        case ScriptStatus::hungUp:
        case ScriptStatus::interrupted:
        case ScriptStatus::terminated:
            break;
        }
    }
    return {Ending::failed, text.empty() ? "error " + std::to_string(status) : text};
}

} // namespace Installer
