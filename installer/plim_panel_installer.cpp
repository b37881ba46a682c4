#include "installer/plim_panel_installer.h"
#include "installer/script_run.h"
#include "rules/identity.h"
#include "rules/text.h"

using PlimPanel::Entry;
using PlimPanel::Location;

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

PlimPanel::Plan PlimPanelInstaller::plan() const
{
    // The version file counts only when the archive it describes is there.
    std::optional<std::string> bundled;
    if (const auto archive = bundledZXP(); archive && fileManager->fileExistsAtPath(*archive)) {
        bundled = bundledVersion();
    }
    const auto user = location(userExtensions());
    const auto system = location(systemExtensions);
    return PlimPanel::plan(bundled, user, system);
}

Location PlimPanelInstaller::location(const std::filesystem::path& extensions) const
{
    using FileType = Platform::FileManager::FileType;

    const auto place = PlimPanel::panelPlace(extensions);
    Entry entry = Entry::missing();
    if (const auto type = fileManager->fileType(place)) {
        switch (*type) {
        case FileType::SymbolicLink:
            entry = Entry::symlink(fileManager->destinationOfSymbolicLinkAtPath(place).value_or(""));
            break;
        case FileType::Directory: {
            entry = Entry::other();
            if (const auto manifest =
                    fileManager->contentsAtPath(place / "CSXS" / "manifest.xml", manifestLimit)) {
                const auto identity = PlimPanel::manifestIdentity(*manifest);
                if (identity && identity->bundleID == PlimPanel::bundleID) {
                    entry = Entry::folder(identity->version);
                }
            }
            break;
        }
        case FileType::Regular:
        case FileType::Other:
            entry = Entry::other();
            break;
        }
    }
    const bool present = !std::holds_alternative<Entry::Missing>(entry.value);
    return {extensions, entry, writable(extensions, place, present)};
}

bool PlimPanelInstaller::writable(const std::filesystem::path& extensions, const std::filesystem::path& entry,
                                  bool present) const
{
    bool isDirectory = false;
    if (fileManager->fileExistsAtPath(extensions, isDirectory)) {
        if (!isDirectory) {
            return false;
        }
        const bool folderWritable = fileManager->isWritableFileAtPath(extensions);
        if (!present) {
            return folderWritable;
        }
        return folderWritable && fileManager->isWritableFileAtPath(entry) &&
               fileManager->isWritableFileAtPath(entry / "CSXS");
    }
    // A folder that does not exist yet is made by whoever can write its nearest existing
    // ancestor. The climb ends at the root (or, for a relative path, at its first component).
    auto current = extensions.lexically_normal();
    if (!current.has_filename()) {
        current = current.parent_path();
    }
    current = current.parent_path();
    while (!current.empty() && !fileManager->fileExistsAtPath(current) && current != current.root_path()) {
        current = current.parent_path();
    }
    return !current.empty() && fileManager->isWritableFileAtPath(current);
}

Signature::ArchiveVerification PlimPanelInstaller::verifyBundledZXP() const
{
    const auto archive = bundledZXP();
    if (!archive) {
        return {Signature::Malformed{"the application carries no panel archive"}, {}};
    }
    return verifier->verifyArchive(*archive);
}

Signature::ArchiveVerification
PlimPanelInstaller::verifyBundledZXP(std::chrono::system_clock::time_point) const
{
    return verifyBundledZXP();
}

void Installer::runInstallScript(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                                 const std::string& version, const std::filesystem::path& archive,
                                 const std::string& digest)
{
    const Installer::Route route =
        target.needsAdministrator ? installer.elevatedRoute : Installer::Route::direct;
    const auto command = Installer::commandLine(route, installer.installScript, archive.string(),
                                                target.extensions.string(), version, digest);
    const auto result = installer.processRunner->run(command.executable, command.arguments);
    if (result.status != 0) {
        throw Installer::failureOf(route, result);
    }
}

void PlimPanelInstaller::install(const PlimPanel::Target& target, const std::string& version,
                                 const Signature::ArchiveVerification& verified) const
{
    const auto archive = bundledZXP();
    if (!Signature::isValid(verified.verdict) || verified.sha256.empty() || !archive ||
        !fileManager->fileExistsAtPath(*archive)) {
        throw PlimPanel::Failure::badBundle();
    }
    // The digest of the bytes that were verified: an archive changed since is refused by the script.
    Installer::runInstallScript(*this, target, version, *archive, verified.sha256);
    // The copy in place is what Adobe's applications will check: whatever the unpacking did, it
    // must hold the same signature, checked as the user who asked.
    if (!Signature::isValid(verifier->verifyFolder(PlimPanel::panelPlace(target.extensions)))) {
        throw PlimPanel::Failure::badBundle();
    }
}
