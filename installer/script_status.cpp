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
        return static_cast<ScriptStatus>(status);
    }
    return std::nullopt;
}

PlimPanel::Failure installFailure(std::int32_t status, std::string_view errorText, bool administrator)
{
    using PlimPanel::Failure;
    std::int32_t code = status;
    if (administrator) {
        code = runnerCode(PlimPanel::Text::trimmed(PlimPanel::Text::decodeUtf8(errorText))).value_or(status);
    }
    if (code == userCanceled) {
        return Failure::cancelled();
    }
    if (const auto named = scriptStatus(code)) {
        switch (*named) {
        case ScriptStatus::developerCopy:
            return Failure::developerCopy();
        case ScriptStatus::badBundle:
            return Failure::badBundle();
        case ScriptStatus::swapFailed:
            return Failure::swapFailed();
        case ScriptStatus::notOurs:
            return Failure::notOurs();
        case ScriptStatus::done:
        case ScriptStatus::nothingThere:
        case ScriptStatus::leftHiddenFolder:
            break;
        }
    }
    return PlimPanel::commandFailure(code, errorText);
}

} // namespace Installer
