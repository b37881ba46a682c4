#pragma once

#include "plan.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace PlimPanel {

// The host name of the site the installer is downloaded from; a build setting.
extern const std::string_view downloadHost;

inline constexpr std::array<std::string_view, 4> apps = {"Premiere Pro", "After Effects", "Illustrator", "Photoshop"};
inline constexpr std::string_view appList = "Premiere Pro, After Effects, Illustrator and Photoshop";
inline constexpr std::string_view appChoice = "Premiere Pro, After Effects, Illustrator or Photoshop";
inline constexpr std::string_view openHint =
    "Restart Premiere Pro, After Effects, Illustrator or Photoshop, then choose Window \u2192 Extensions \u2192 Plim.";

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
