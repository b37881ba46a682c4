#include "tests/support/unsigned_install.h"

#include "installer/archive_digest.h"
#include "installer/script_run.h"

#include <optional>

namespace PlimTest {

void installUnsigned(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                     const std::string& version)
{
    const auto archive = installer.bundledZXP();
    if (!archive || !installer.fileManager->fileExistsAtPath(*archive)) {
        throw PlimPanel::Failure::badBundle();
    }
    // Root unpacks only an archive with this digest; one that cannot be read is damaged.
    const auto digest = Installer::archiveDigest(*archive);
    if (!digest) {
        throw PlimPanel::Failure::badBundle();
    }
    Installer::runInstallScript(*installer.processRunner, installer.elevatedRoute, installer.installScript,
                                target, version, *archive, *digest, installer.promptLock());
}

Installer::ChangeResult installExclusivelyUnsigned(const PlimPanelInstaller& installer,
                                                   const PlimPanel::Target& target,
                                                   const std::string& version, bool repair, bool downgrade)
{
    return Installer::installLocked(
        installer, target, version, [&] { installUnsigned(installer, target, version); },
        [&]() -> std::optional<std::string> {
            const auto archive = installer.bundledZXP();
            return archive ? Installer::archiveDigest(*archive) : std::nullopt;
        },
        repair, downgrade);
}

} // namespace PlimTest
