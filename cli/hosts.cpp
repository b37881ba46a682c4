#include "cli/command.h"
#include "installer/host_applications.h"
#include "platform/file_descriptor.h"
#include "signature/signature.h"

namespace Cli {

std::optional<PlimPanel::PanelNeeds> panelNeeds(const Context& context,
                                                const std::optional<LoadedCopy>& loads)
{
    const auto& installer = context.installer;
    if (loads) {
        const auto bytes = installer.fileManager->contentsAtPath(loads->place / "CSXS" / "manifest.xml",
                                                                 installer.manifestLimit);
        return bytes ? PlimPanel::panelNeeds(*bytes) : std::nullopt;
    }
    const auto archive = installer.bundledZXP();
    // The carried archive is the installer's own, small: read whole, and only its manifest looked at.
    const auto bytes = archive ? Platform::readFile(*archive, carriedArchiveLimit) : std::nullopt;
    const auto manifest = bytes ? Signature::archiveManifest(*bytes, installer.manifestLimit) : std::nullopt;
    return manifest ? PlimPanel::panelNeeds(*manifest) : std::nullopt;
}

std::vector<HostReport> hostReports(const Context& context, const std::optional<PlimPanel::PanelNeeds>& needs)
{
    const auto both =
        Installer::applicationsFolders(context.installer.systemApplications, context.installer.home);
    std::vector<std::filesystem::path> folders;
    if (context.folders != Installer::Folders::user) {
        folders.push_back(both[0]);
    }
    if (context.folders != Installer::Folders::system) {
        folders.push_back(both[1]);
    }
    std::vector<HostReport> reports;
    for (auto& app : Installer::hostApplications(folders)) {
        HostReport report{.app = app, .cep = std::nullopt, .verdict = PlimPanel::verdict(app, needs)};
        if (app.host && app.version) {
            report.cep = PlimPanel::cepOf(*app.host, *app.version);
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

} // namespace Cli
