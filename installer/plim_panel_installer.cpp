#include "installer/plim_panel_installer.h"
#include "installer/script_run.h"
#include "installer/script_status.h"
#include "platform/volume.h"
#include "rules/text.h"

std::filesystem::path PlimPanelInstaller::userExtensions() const
{
    return home / "Library/Application Support/Adobe/CEP/extensions";
}

std::optional<std::filesystem::path> PlimPanelInstaller::bundledZXP() const
{
    if (!resources) {
        return std::nullopt;
    }
    return *resources / "PlimPanel.zxp";
}

std::optional<std::string> PlimPanelInstaller::bundledVersion() const
{
    if (!resources) {
        return std::nullopt;
    }
    const auto bytes = fileManager->contentsAtPath(*resources / "PlimPanel.version");
    if (!bytes) {
        return std::nullopt;
    }
    const auto text = PlimPanel::Text::validUtf8(*bytes);
    if (!text) {
        return std::nullopt;
    }
    return PlimPanel::Text::trimmed(*text);
}

std::optional<std::string> PlimPanelInstaller::carriedVersion() const
{
    if (const auto archive = bundledZXP(); archive && fileManager->fileExistsAtPath(*archive)) {
        return bundledVersion();
    }
    return std::nullopt;
}

Signature::ArchiveVerification PlimPanelInstaller::verifyBundledZXP() const
{
    const auto archive = bundledZXP();
    if (!archive) {
        return {Signature::Malformed{"the application carries no panel archive"}, {}};
    }
    if (!verifier) {
        return {Signature::Malformed{"this build cannot check signatures"}, {}};
    }
    return verifier->verifyArchive(*archive);
}

std::optional<Installer::PromptLock> PlimPanelInstaller::promptLock() const
{
    if (!lockHolder) {
        return std::nullopt;
    }
    return Installer::PromptLock{*lockHolder, Installer::rootLockFileUnder(systemLogsBase),
                                 lockWait.value_or(std::chrono::milliseconds(Installer::rootLockWait))};
}

void PlimPanelInstaller::install(const PlimPanel::Target& target, const std::string& version,
                                 const Signature::ArchiveVerification& verified) const
{
    const auto archive = bundledZXP();
    if (!Signature::isValid(verified.verdict) || verified.sha256.empty() || !archive ||
        !fileManager->fileExistsAtPath(*archive)) {
        throw PlimPanel::Failure::badBundle();
    }
    // Room to unpack it, as the archive declares it, beside root's own copy of the archive: the
    // script would otherwise find out half way (and says so too).
    if (const auto volume = Platform::volumeOf(target.extensions);
        volume && !volume->readOnly && verified.unpackedBytes > 0) {
        const auto copy = Platform::actsAsRoot() ? std::filesystem::file_size(*archive) : std::uintmax_t{0};
        if (volume->freeBytes < verified.unpackedBytes + copy) {
            throw PlimPanel::Failure::noSpace(std::to_string(verified.unpackedBytes + copy) +
                                              " bytes needed, " + std::to_string(volume->freeBytes) +
                                              " free in " + target.extensions.string());
        }
    }
    // The digest of the bytes that were verified: an archive changed since is refused by the script.
    Installer::runInstallScript(*processRunner, elevatedRoute, installScript, target, version, *archive,
                                verified.sha256, promptLock());
    // The copy in place is what Adobe's applications will check: whatever the unpacking did, it
    // must hold the same signature, checked as the user who asked.
    if (!verifier || !Signature::isValid(verifier->verifyFolder(PlimPanel::panelPlace(target.extensions)))) {
        throw PlimPanel::Failure::badBundle();
    }
}
