#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// An application bundle as its Contents/Info.plist says it, or why that could not be read.
struct ApplicationBundle
{
    std::filesystem::path place;
    std::optional<std::string> identifier;   // CFBundleIdentifier
    std::optional<std::string> shortVersion; // CFBundleShortVersionString
    std::optional<std::string> problem;      // set when the bundle could not be read

    bool operator==(const ApplicationBundle&) const = default;
};

// An Info.plist is a few kilobytes; one past this is not read.
inline constexpr std::size_t infoPlistLimit = 1 << 20;

// The bundles (folders named *.app) directly in `folder` or one folder down, as Adobe installs
// them, whose own name or whose folder's name `wanted` accepts; sorted by place. No link is
// followed below `folder`, neither to a bundle, nor to its Contents, nor to its Info.plist.
std::vector<ApplicationBundle> applicationBundles(const std::filesystem::path& folder,
                                                  const std::function<bool(std::string_view name)>& wanted);

// One bundle's Info.plist, read as above.
ApplicationBundle readApplicationBundle(const std::filesystem::path& bundle);

} // namespace Platform
