#include "platform/main_bundle_linux.h"
#include "platform/main_bundle.h"

#include <system_error>

namespace Platform {

namespace Linux {

std::optional<std::filesystem::path> resourcesBesideExecutable(const std::filesystem::path& executable)
{
    if (!executable.is_absolute()) {
        return std::nullopt;
    }
    const auto resources =
        (executable.parent_path().parent_path() / "share" / "plim-panel-installer").lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_directory(resources, error)) {
        return std::nullopt;
    }
    return resources;
}

} // namespace Linux

std::optional<std::filesystem::path> mainBundleResources()
{
    // The build tree mirrors the installed layout, so one rule serves both.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return Linux::resourcesBesideExecutable(executable);
}

std::optional<std::filesystem::path> mainBundleProgram(const std::string& name)
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.is_absolute()) {
        return std::nullopt;
    }
    return executable.parent_path() / name;
}

std::optional<std::string> mainBundleShortVersion()
{
    const std::string version = PLIM_INSTALLER_VERSION;
    if (version.empty()) {
        return std::nullopt;
    }
    return version;
}

} // namespace Platform
