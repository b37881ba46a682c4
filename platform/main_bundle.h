#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// The application's resource folder: the bundle's Contents/Resources on macOS; on Linux the
// installed share/plim-panel-installer beside bin/, or the build tree's resources when run
// from the build tree. Nothing when neither exists.
std::optional<std::filesystem::path> mainBundleResources();

// A program carried beside the application's own executable (Contents/MacOS/<name> on macOS,
// bin/<name> on Linux), whether or not it is there; nothing when the executable cannot be found.
std::optional<std::filesystem::path> mainBundleProgram(const std::string& name);

// The application's own version (CFBundleShortVersionString on macOS, the build's on Linux);
// nothing when there is none.
std::optional<std::string> mainBundleShortVersion();

} // namespace Platform
