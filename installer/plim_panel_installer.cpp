#include "installer/plim_panel_installer.h"
#include "installer/script_run.h"
#include "installer/script_status.h"
#include "platform/folder_walk.h"
#include "platform/volume.h"
#include "rules/identity.h"
#include "rules/text.h"

#include <sys/stat.h>
#include <unistd.h>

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

std::optional<std::string> PlimPanelInstaller::carriedVersion() const
{
    if (const auto archive = bundledZXP(); archive && fileManager->fileExistsAtPath(*archive)) {
        return bundledVersion();
    }
    return std::nullopt;
}

Installer::Survey PlimPanelInstaller::survey(Installer::Folders folders) const
{
    Installer::Survey result;
    result.folders = folders;
    result.carried = carriedVersion();
    result.user = {userExtensions(), Entry::missing(), false};
    result.system = {systemExtensions, Entry::missing(), false};
    if (result.looksAtUser()) {
        result.user = location(result.user.extensions);
        result.userCopy = installedCopy(result.user);
    }
    if (result.looksAtSystem()) {
        result.system = location(result.system.extensions);
        result.systemCopy = installedCopy(result.system);
    }
    result.plan = PlimPanel::plan(result.carried, result.user, result.system);
    return result;
}

PlimPanel::Plan PlimPanelInstaller::plan() const
{
    return survey().plan;
}

std::optional<PlimPanel::InstalledCopy> PlimPanelInstaller::installedCopy(const Location& location) const
{
    const auto place = PlimPanel::panelPlace(location.extensions);
    const auto manifest = place / "CSXS" / "manifest.xml";
    const auto copy = [&](const std::optional<std::string>& version) {
        return PlimPanel::InstalledCopy{
            place, version, fileManager->modificationTime(manifest).value_or(std::chrono::nanoseconds(0))};
    };
    if (const auto* folder = std::get_if<Entry::Folder>(&location.entry.value)) {
        return copy(folder->version);
    }
    // Adobe's applications load a linked copy like any other.
    if (std::holds_alternative<Entry::Symlink>(location.entry.value)) {
        if (const auto bytes = fileManager->contentsAtPath(manifest, manifestLimit)) {
            const auto identity = PlimPanel::manifestIdentity(*bytes);
            if (identity && identity->bundleID == PlimPanel::bundleID) {
                return copy(identity->version);
            }
        }
    }
    return std::nullopt;
}

Location PlimPanelInstaller::location(const std::filesystem::path& extensions) const
{
    using FileType = Platform::FileManager::FileType;

    const auto place = PlimPanel::panelPlace(extensions);
    // Root reads no copy through a link another user could have planted on the way: what lies
    // beyond is not this folder's.
    std::optional<Platform::Way> way;
    if (::geteuid() == 0) {
        way = Platform::reachFolder(extensions, true);
        if (way->status == Platform::Way::Status::refused && (way->link || !way->because)) {
            return {extensions, Entry::missing(), false};
        }
    }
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
    // The folder read must still be the one the walk reached: one swapped for a link meanwhile
    // is refused as above.
    if (way && way->folder.isOpen()) {
        struct stat reached
        {
        };
        struct stat read
        {
        };
        if (::fstat(way->folder.get(), &reached) != 0 || ::stat(extensions.c_str(), &read) != 0 ||
            reached.st_dev != read.st_dev || reached.st_ino != read.st_ino) {
            return {extensions, Entry::missing(), false};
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
        const auto copy = ::geteuid() == 0 ? std::filesystem::file_size(*archive) : std::uintmax_t{0};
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
