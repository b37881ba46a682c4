#include "installer/archive_digest.h"
#include "installer/exclusive_change.h"
#include "installer/plim_panel_installer.h"
#include "installer/script_run.h"

// The install without the signature lives beside the in-process verifier: hashing the archive
// takes the signature library, which the application does not link.
void PlimPanelInstaller::install(const PlimPanel::Target& target, const std::string& version) const
{
    const auto archive = bundledZXP();
    if (!archive || !fileManager->fileExistsAtPath(*archive)) {
        throw PlimPanel::Failure::badBundle();
    }
    // Root unpacks only an archive with this digest; one that cannot be read is damaged.
    const auto digest = Installer::archiveDigest(*archive);
    if (!digest) {
        throw PlimPanel::Failure::badBundle();
    }
    Installer::runInstallScript(*this, target, version, *archive, *digest);
}

Installer::ChangeResult Installer::installExclusively(const PlimPanelInstaller& installer,
                                                      const PlimPanel::Target& target,
                                                      const std::string& version, std::nullopt_t, bool repair,
                                                      bool downgrade)
{
    return installLocked(
        installer, target, version, [&] { installer.install(target, version); },
        [&]() -> std::optional<std::string> {
            const auto archive = installer.bundledZXP();
            return archive ? archiveDigest(*archive) : std::nullopt;
        },
        repair, downgrade);
}
