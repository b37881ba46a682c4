#pragma once

#include "rules/outcome.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace PlimPanel {

// How an install that did not succeed ended: one of the failing outcomes, with the failing step's
// own text where it has one (for `failed`, the end of its standard error). The one error type
// `install` throws.
class Failure : public std::exception
{
public:
    static Failure other(std::string detail) { return Failure(Outcome::failed, std::move(detail)); }
    static Failure cancelled() { return Failure(Outcome::cancelled); }
    static Failure developerCopy() { return Failure(Outcome::developerCopy); }
    static Failure badBundle() { return Failure(Outcome::damagedArchive); }
    static Failure swapFailed() { return Failure(Outcome::swapFailed); }
    static Failure notOurs() { return Failure(Outcome::notOurs); }
    static Failure noSpace(std::string detail) { return Failure(Outcome::noSpace, std::move(detail)); }
    static Failure readOnly(std::string detail) { return Failure(Outcome::readOnly, std::move(detail)); }
    static Failure interrupted() { return Failure(Outcome::interrupted); }

    explicit Failure(Outcome outcome, std::string detail = {});

    Outcome outcome() const { return m_outcome; }
    const std::string& detail() const { return m_detail; }

    // A short technical description (the outcome's name, and the detail); never shown.
    const char* what() const noexcept override;

    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.m_outcome == b.m_outcome && a.m_detail == b.m_detail;
    }

private:
    Outcome m_outcome;
    std::string m_detail;
    std::string m_what;
};

// The failure of a command the install script does not name (the installer decodes the script's
// own statuses): `other`, with the end of its standard error `errorText`, or "error <status>" when
// it wrote nothing.
Failure commandFailure(std::int32_t status, std::string_view errorText);

// The end of a command's standard error as a failure's detail: trimmed, valid UTF-8, its last 200
// characters; "error <status>" when it wrote nothing.
std::string failureDetail(std::int32_t status, std::string_view errorText);

// The text the window shows for a failure (windowMessage of its outcome); never includes the detail.
std::string message(const Failure& failure);

// The text the window shows when another install kept the folder for the whole wait.
inline constexpr std::string_view anotherInstallMessage =
    "Another install of the Plim panel is running. Try again when it has finished.";

} // namespace PlimPanel
