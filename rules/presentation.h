#pragma once

#include "plan.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace PlimPanel {

// The host name of the site the installer is downloaded from; a build setting.
extern const std::string_view downloadHost;

// The host applications, in the order every text names them.
inline constexpr std::array<std::string_view, 4> apps = {"Premiere Pro", "After Effects", "Illustrator",
                                                         "Photoshop"};

// The names as an English list joined by `conjunction`: "A, B and C".
std::string listed(std::span<const std::string_view> names, std::string_view conjunction);

// Sentences and pieces more than one text shares.
extern const std::string appList;   // all of `apps`, joined by "and"
extern const std::string appChoice; // all of `apps`, joined by "or"
inline constexpr std::string_view menuPath = "Window \u2192 Extensions \u2192 Plim";
extern const std::string openHint;
inline constexpr std::string_view notOursSentence =
    "Another extension is using the Plim panel\u2019s folder in Adobe\u2019s extensions folder. Plim Panel "
    "Installer left it alone \u2014 ask your Plim admin.";

// Said after an install or update that needs an administrator, in the window, where the system
// asks for the password; the command line never asks and leaves it out.
inline constexpr std::string_view administratorSentence = " Your Mac will ask for an administrator password.";

struct Presentation
{
    std::string detail;
    std::optional<std::string> button; // present exactly for install and update

    bool operator==(const Presentation&) const = default;
};

// The detail sentence and button caption for a plan; `bundled` is the carried version text,
// inserted unchanged (empty when there is none).
Presentation presentation(const Plan& plan, std::string_view bundled);

// The one-line status for a plan.
std::string status(const Plan& plan);

} // namespace PlimPanel
