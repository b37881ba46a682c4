#include "rules/outcome.h"

#include "rules/failure.h"
#include "rules/identity.h"
#include "rules/presentation.h"

namespace PlimPanel {

namespace {

constexpr bool inOrder()
{
    for (std::size_t i = 0; i < endings.size(); ++i) {
        if (static_cast<std::size_t>(endings[i].outcome) != i) {
            return false;
        }
    }
    return endings.back().outcome == Outcome::needsAdministrator;
}
static_assert(inOrder(), "one row per outcome, in the order of the enumeration");

} // namespace

Outcome installEnding(const std::optional<std::string>& replaced, std::string_view carried, bool damaged)
{
    if (!replaced) {
        return Outcome::installed;
    }
    const auto was = Version::parse(*replaced);
    const auto is = Version::parse(carried);
    if (was && is && *was > *is) {
        return Outcome::downgraded;
    }
    if (damaged) {
        return Outcome::repaired;
    }
    if (was && is && *was == *is) {
        return Outcome::reinstalled;
    }
    return Outcome::updated;
}

std::optional<Outcome> outcomeNamed(std::string_view name)
{
    for (const Ending& row : endings) {
        if (row.name == name) {
            return row.outcome;
        }
    }
    return std::nullopt;
}

std::optional<std::string> windowMessage(Outcome outcome)
{
    switch (outcome) {
    case Outcome::installed:
    case Outcome::updated:
    case Outcome::repaired:
    case Outcome::reinstalled:
    case Outcome::downgraded:
    case Outcome::removed:
    case Outcome::upToDate:
    case Outcome::newerInstalled:
    case Outcome::nothingToRemove:
    case Outcome::valid:
        return std::nullopt;
    case Outcome::developerCopy:
        return std::string("A developer copy of the panel is linked in Adobe\u2019s extensions folder. "
                           "Plim Panel Installer left it alone.");
    case Outcome::notOurs:
        return std::string(notOursSentence);
    case Outcome::bundleMissing:
    case Outcome::damagedArchive:
    case Outcome::notValid:
        return "The panel inside Plim Panel Installer looks damaged. Download the installer again from " +
               std::string(downloadHost) + ".";
    case Outcome::cancelled:
        return std::string("Cancelled. Nothing was changed.");
    case Outcome::noSpace:
        return std::string("There isn\u2019t enough free space to install the panel. Nothing was changed. "
                           "Free some space, then try again.");
    case Outcome::readOnly:
        return std::string("Adobe\u2019s extensions folder is read-only. Nothing was changed \u2014 ask your "
                           "Plim admin.");
    case Outcome::missingHome:
        return std::string("Your home folder is missing. Nothing was changed \u2014 ask your Plim admin.");
    case Outcome::interrupted:
        return std::string("The install was stopped before it finished. Nothing was changed.");
    case Outcome::swapFailed:
        return "Couldn\u2019t replace the old panel. Quit " + appList + ", then try again.";
    case Outcome::anotherInstallRunning:
        return std::string(anotherInstallMessage);
    case Outcome::usageError:
    case Outcome::notFound:
    case Outcome::unknownUser:
    case Outcome::needsAdministrator:
    case Outcome::failed:
        break;
    }
    return std::string("Something went wrong installing the panel. Try again, or ask your Plim admin.");
}

} // namespace PlimPanel
