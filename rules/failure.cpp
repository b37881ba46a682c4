#include "rules/failure.h"

#include "rules/overloaded.h"
#include "rules/presentation.h"
#include "rules/text.h"

#include <cstddef>

namespace PlimPanel {

std::string Failure::describe(const Case& value)
{
    return std::visit(Overloaded{
                          [](const Other& other) { return "other: " + other.detail; },
                          [](const Cancelled&) { return std::string("cancelled"); },
                          [](const DeveloperCopy&) { return std::string("developerCopy"); },
                          [](const BadBundle&) { return std::string("badBundle"); },
                          [](const SwapFailed&) { return std::string("swapFailed"); },
                          [](const NotOurs&) { return std::string("notOurs"); },
                      },
                      value);
}

const char* Failure::what() const noexcept
{
    return m_what.c_str();
}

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

constexpr std::size_t detailLength = 200;

} // namespace

Failure failure(std::int32_t status, std::string_view errorText, bool administrator)
{
    const std::string text = Text::trimmed(Text::decodeUtf8(errorText));
    std::int32_t code = status;
    if (administrator) {
        code = runnerCode(text).value_or(status);
    }
    switch (code) {
    case 3:
        return Failure::developerCopy();
    case 4:
        return Failure::badBundle();
    case 5:
        return Failure::swapFailed();
    case 6:
        return Failure::notOurs();
    case -128:
        return Failure::cancelled();
    default:
        break;
    }
    if (text.empty()) {
        return Failure::other("error " + std::to_string(code));
    }
    return Failure::other(Text::lastCharacters(text, detailLength));
}

std::string message(const Failure& failure)
{
    return std::visit(
        Overloaded{
            [](const Failure::Other&) {
                return std::string(
                    "Something went wrong installing the panel. Try again, or ask your Plim admin.");
            },
            [](const Failure::Cancelled&) { return std::string("Cancelled. Nothing was changed."); },
            [](const Failure::DeveloperCopy&) {
                return std::string(
                    "A developer copy of the panel is linked in Adobe\u2019s extensions folder. "
                    "Plim Panel Installer left it alone.");
            },
            [](const Failure::BadBundle&) {
                return "The panel inside Plim Panel Installer looks damaged. Download the installer again "
                       "from " +
                       std::string(downloadHost) + ".";
            },
            [](const Failure::SwapFailed&) {
                return "Couldn\u2019t replace the old panel. Quit " + std::string(appList) +
                       ", then try again.";
            },
            [](const Failure::NotOurs&) { return std::string(notOursSentence); },
        },
        failure.value());
}

} // namespace PlimPanel
