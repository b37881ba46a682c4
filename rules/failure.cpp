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

constexpr std::size_t detailLength = 200;

} // namespace

Failure commandFailure(std::int32_t status, std::string_view errorText)
{
    const std::string text = Text::trimmed(Text::decodeUtf8(errorText));
    if (text.empty()) {
        return Failure::other("error " + std::to_string(status));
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
