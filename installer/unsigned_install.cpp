#include "installer/archive_digest.h"
#include "installer/plim_panel_installer.h"
#include "installer/script_run.h"

// The install without the signature lives beside the in-process verifier: hashing the archive
// here needs OpenSSL, which the application does not link.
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
