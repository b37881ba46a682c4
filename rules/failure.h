#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

namespace PlimPanel {

// How an install that did not succeed ended; the one error type `install` throws.
class Failure : public std::exception
{
public:
    struct Other
    {
        std::string detail;
        bool operator==(const Other&) const = default;
    };
    struct Cancelled
    {
        bool operator==(const Cancelled&) const = default;
    };
    struct DeveloperCopy
    {
        bool operator==(const DeveloperCopy&) const = default;
    };
    struct BadBundle
    {
        bool operator==(const BadBundle&) const = default;
    };
    struct SwapFailed
    {
        bool operator==(const SwapFailed&) const = default;
    };
    struct NotOurs
    {
        bool operator==(const NotOurs&) const = default;
    };
    using Case = std::variant<Other, Cancelled, DeveloperCopy, BadBundle, SwapFailed, NotOurs>;

    static Failure other(std::string detail) { return Failure(Other{std::move(detail)}); }
    static Failure cancelled() { return Failure(Cancelled{}); }
    static Failure developerCopy() { return Failure(DeveloperCopy{}); }
    static Failure badBundle() { return Failure(BadBundle{}); }
    static Failure swapFailed() { return Failure(SwapFailed{}); }
    static Failure notOurs() { return Failure(NotOurs{}); }

    explicit Failure(Case value) : m_value(std::move(value)), m_what(describe(m_value)) {}

    const Case& value() const { return m_value; }

    // A short technical description (the case, and the detail of `other`); never shown.
    const char* what() const noexcept override;

    friend bool operator==(const Failure& a, const Failure& b) { return a.m_value == b.m_value; }

private:
    static std::string describe(const Case& value);

    Case m_value;
    std::string m_what;
};

// The failure of a command the install script does not name (the installer decodes the script's
// own statuses): `other`, with the end of its standard error `errorText`, or "error <status>" when
// it wrote nothing.
Failure commandFailure(std::int32_t status, std::string_view errorText);

// The text the window shows for a failure; never includes the detail of `other`.
std::string message(const Failure& failure);

// The text the window shows when another install kept the folder for the whole wait.
inline constexpr std::string_view anotherInstallMessage =
    "Another install of the Plim panel is running. Try again when it has finished.";

} // namespace PlimPanel
