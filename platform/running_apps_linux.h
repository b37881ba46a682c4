#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How Linux finds its running applications: desktop sessions start each application in a systemd
// unit named after its freedesktop application id ("app-org.gnome.Foo-1234.scope",
// "app-flatpak-org.gnome.Foo-1234.scope", "app-org.kde.foo@1a2b.service"). Processes outside
// such units are not applications the platform can name.
namespace Platform::Linux {

// The application id a unit name carries, unescaped; nothing for any other unit.
std::optional<std::string> applicationIdOfUnit(std::string_view unit);

// One id per application unit that the current user's processes under `proc` (a /proc tree) run
// in, in the order of their lowest process id.
std::vector<std::string> runningApplicationIds(const std::filesystem::path& proc);

} // namespace Platform::Linux
