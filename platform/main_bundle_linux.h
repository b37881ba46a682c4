#pragma once

#include <filesystem>
#include <optional>

namespace Platform::Linux {

// The resource folder of a program installed as <prefix>/bin/<program>:
// <prefix>/share/plim-panel-installer, when that folder exists.
std::optional<std::filesystem::path> resourcesBesideExecutable(const std::filesystem::path& executable);

} // namespace Platform::Linux
