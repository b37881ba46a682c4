#include "installer/host_applications.h"

#include "platform/application_bundles.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace Installer {

namespace {

namespace fs = std::filesystem;

// The year Adobe writes at the end of a release's folder or bundle name: "Adobe Photoshop 2025".
std::optional<std::string> yearIn(const std::string& name)
{
    const auto space = name.rfind(' ');
    if (space == std::string::npos) {
        return std::nullopt;
    }
    const std::string last = name.substr(space + 1);
    if (last.size() != 4 ||
        !std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return last;
}

} // namespace

std::vector<fs::path> applicationsFolders(const fs::path& systemApplications, const fs::path& home)
{
    return {systemApplications, home / "Applications"};
}

std::vector<PlimPanel::HostApplication> hostApplications(const std::vector<fs::path>& folders)
{
    std::vector<PlimPanel::HostApplication> found;
    for (const fs::path& folder : folders) {
        for (const Platform::ApplicationBundle& bundle :
             Platform::applicationBundles(folder, PlimPanel::mayHoldHost)) {
            const auto host = bundle.identifier ? PlimPanel::hostOfBundle(*bundle.identifier) : std::nullopt;
            const bool namedAsHost = PlimPanel::mayHoldHost(bundle.place.filename().string());
            if (!host && !(bundle.problem && namedAsHost)) {
                continue;
            }
            PlimPanel::HostApplication app;
            app.place = bundle.place;
            app.host = bundle.problem ? std::nullopt : host;
            app.bundleID = bundle.identifier;
            app.version = bundle.shortVersion;
            app.problem = bundle.problem;
            // One folder down, the release's folder carries the year ("Adobe Illustrator 2025").
            const std::string parent = bundle.place.parent_path().filename().string();
            app.year = yearIn(PlimPanel::mayHoldHost(parent) ? parent : bundle.place.stem().string());
            found.push_back(std::move(app));
        }
    }
    return found;
}

} // namespace Installer
