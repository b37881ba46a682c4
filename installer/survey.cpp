#include "installer/survey.h"

#include "platform/folder_reader.h"
#include "platform/folder_walk.h"
#include "platform/user.h"
#include "rules/health.h"
#include "rules/identity.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace Installer {

using PlimPanel::Entry;
using PlimPanel::Location;

namespace {

const std::filesystem::path manifestBelowPlace = std::filesystem::path("CSXS") / "manifest.xml";

// The manifest's version when it names the panel; nothing when it names another extension or none.
std::optional<std::optional<std::string>> ourVersion(const std::string& manifest)
{
    const auto identity = PlimPanel::manifestIdentity(manifest);
    if (identity && identity->bundleID == PlimPanel::bundleID) {
        return std::optional<std::optional<std::string>>(identity->version);
    }
    return std::nullopt;
}

// The panel's copy in the open folder `place` (a folder, or one a link led to), when its manifest
// names the panel.
std::optional<PlimPanel::InstalledCopy> copyIn(const Platform::FileDescriptor& folder,
                                               const std::filesystem::path& relative,
                                               const std::filesystem::path& place)
{
    const auto read =
        Platform::readFileBelow(folder, relative / manifestBelowPlace, PlimPanelInstaller::manifestLimit);
    const auto* manifest = std::get_if<Platform::FileRead>(&read);
    if (!manifest) {
        return std::nullopt;
    }
    if (const auto version = ourVersion(manifest->bytes)) {
        return PlimPanel::InstalledCopy{place, *version, manifest->modified};
    }
    return std::nullopt;
}

// Root's look: only through the folder the walk opened.
Looked lookAsRoot(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto place = PlimPanel::panelPlace(extensions);
    auto way = Platform::reachFolder(extensions, true);
    if (way.status == Platform::Way::Status::refused) {
        return {{extensions, Entry::missing(), false}, std::nullopt, true};
    }
    if (way.status != Platform::Way::Status::reached) {
        return {{extensions, Entry::missing(), writable(installer, extensions, place, false)},
                std::nullopt,
                false};
    }
    // Read with the file manager's calls, so that what fails there fails here too.
    const Platform::FileDescriptor folder(way.folder.release(), installer.fileManager->calls());
    const std::filesystem::path name(PlimPanel::bundleID);
    Looked found{{extensions, Entry::missing(), false}, std::nullopt, false};
    const auto status = Platform::entryBelow(folder, name);
    if (const auto* entry = std::get_if<Platform::EntryStatus>(&status)) {
        switch (entry->kind) {
        case Platform::EntryStatus::Kind::link: {
            const auto text = Platform::linkTextBelow(folder, name);
            const auto* destination = std::get_if<std::string>(&text);
            found.location.entry = Entry::symlink(destination ? *destination : std::string());
            // Adobe's applications load a linked copy like any other; root reads it only where its
            // own walk reaches the link's destination.
            if (destination && !destination->empty()) {
                const std::filesystem::path target(*destination);
                const auto linked = Platform::reachFolder(
                    (target.is_absolute() ? target : extensions / target).lexically_normal(), true);
                if (linked.status == Platform::Way::Status::reached) {
                    found.copy = copyIn(linked.folder, ".", place);
                }
            }
            break;
        }
        case Platform::EntryStatus::Kind::folder:
            found.location.entry = Entry::other();
            if ((found.copy = copyIn(folder, name, place))) {
                found.location.entry = Entry::folder(found.copy->version);
            }
            break;
        case Platform::EntryStatus::Kind::file:
        case Platform::EntryStatus::Kind::other:
            found.location.entry = Entry::other();
            break;
        }
    }
    const bool present = !std::holds_alternative<Entry::Missing>(found.location.entry.value);
    found.location.writable = writable(installer, extensions, place, present);
    return found;
}

// Anyone else's look: by path, links followed as the user's applications follow them.
Looked lookByPath(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    using FileType = Platform::FileManager::FileType;
    const auto& files = *installer.fileManager;
    const auto place = PlimPanel::panelPlace(extensions);
    const auto manifest = place / manifestBelowPlace;
    const auto copy = [&](const std::optional<std::string>& version) {
        return PlimPanel::InstalledCopy{
            place, version, files.modificationTime(manifest).value_or(std::chrono::nanoseconds(0))};
    };
    Looked found{{extensions, Entry::missing(), false}, std::nullopt, false};
    if (const auto type = files.fileType(place)) {
        switch (*type) {
        case FileType::SymbolicLink:
            found.location.entry = Entry::symlink(files.destinationOfSymbolicLinkAtPath(place).value_or(""));
            // Adobe's applications load a linked copy like any other.
            if (const auto bytes = files.contentsAtPath(manifest, PlimPanelInstaller::manifestLimit)) {
                if (const auto version = ourVersion(*bytes)) {
                    found.copy = copy(*version);
                }
            }
            break;
        case FileType::Directory:
            found.location.entry = Entry::other();
            if (const auto bytes = files.contentsAtPath(manifest, PlimPanelInstaller::manifestLimit)) {
                if (const auto version = ourVersion(*bytes)) {
                    found.location.entry = Entry::folder(*version);
                    found.copy = copy(*version);
                }
            }
            break;
        case FileType::Regular:
        case FileType::Other:
            found.location.entry = Entry::other();
            break;
        }
    }
    const bool present = !std::holds_alternative<Entry::Missing>(found.location.entry.value);
    found.location.writable = writable(installer, extensions, place, present);
    return found;
}

} // namespace

Looked look(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    return Platform::actsAsRoot() ? lookAsRoot(installer, extensions) : lookByPath(installer, extensions);
}

Location location(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    return look(installer, extensions).location;
}

std::optional<PlimPanel::InstalledCopy> installedCopy(const PlimPanelInstaller& installer,
                                                      const Location& location)
{
    auto found = look(installer, location.extensions);
    if (found.location.entry != location.entry) {
        return std::nullopt;
    }
    return std::move(found.copy);
}

bool writable(const PlimPanelInstaller& installer, const std::filesystem::path& extensions,
              const std::filesystem::path& entry, bool present)
{
    const auto& files = *installer.fileManager;
    bool isDirectory = false;
    if (files.fileExistsAtPath(extensions, isDirectory)) {
        if (!isDirectory) {
            return false;
        }
        const bool folderWritable = files.isWritableFileAtPath(extensions);
        if (!present) {
            return folderWritable;
        }
        return folderWritable && files.isWritableFileAtPath(entry) &&
               files.isWritableFileAtPath(entry / "CSXS");
    }
    // A folder that does not exist yet is made by whoever can write its nearest existing
    // ancestor. The climb ends at the root (or, for a relative path, at its first component).
    auto current = extensions.lexically_normal();
    if (!current.has_filename()) {
        current = current.parent_path();
    }
    current = current.parent_path();
    while (!current.empty() && !files.fileExistsAtPath(current) && current != current.root_path()) {
        current = current.parent_path();
    }
    return !current.empty() && files.isWritableFileAtPath(current);
}

Survey survey(const PlimPanelInstaller& installer, Folders folders)
{
    Survey result;
    result.folders = folders;
    result.carried = installer.carriedVersion();
    result.user = {installer.userExtensions(), Entry::missing(), false};
    result.system = {installer.systemExtensions, Entry::missing(), false};
    if (result.looksAtUser()) {
        auto found = look(installer, result.user.extensions);
        result.user = std::move(found.location);
        result.userCopy = std::move(found.copy);
        result.userRefused = found.refused;
    }
    if (result.looksAtSystem()) {
        auto found = look(installer, result.system.extensions);
        result.system = std::move(found.location);
        result.systemCopy = std::move(found.copy);
        result.systemRefused = found.refused;
    }
    result.plan = PlimPanel::plan(result.carried, result.user, result.system);
    return result;
}

PlimPanel::Plan plan(const PlimPanelInstaller& installer)
{
    return survey(installer).plan;
}

const PlimPanel::Location& Survey::actedOn() const
{
    return PlimPanel::actedOn(user, system);
}

std::optional<std::filesystem::path> Survey::placeActedOn() const
{
    return PlimPanel::placeActedOn(plan, user, system);
}

const std::optional<CopyHealth>& Survey::actedOnHealth() const
{
    return &actedOn() == &user ? health.user : health.system;
}

bool Survey::damaged() const
{
    const auto& checked = actedOnHealth();
    return checked && !Signature::isValid(checked->verdict);
}

Survey withHealth(Survey found, const Health& health)
{
    const auto holds = [](const std::optional<CopyHealth>& checked, const PlimPanel::Location& location,
                          bool looked) -> std::optional<CopyHealth> {
        if (!looked || !checked || checked->place != PlimPanel::panelPlace(location.extensions) ||
            checked->entry != location.entry) {
            return std::nullopt;
        }
        return checked;
    };
    found.health = {holds(health.user, found.user, found.looksAtUser() && !found.userRefused),
                    holds(health.system, found.system, found.looksAtSystem() && !found.systemRefused)};
    found.plan = PlimPanel::withHealth(PlimPanel::plan(found.carried, found.user, found.system),
                                       found.actedOn(), found.damaged());
    return found;
}

std::optional<Folders> loadedFolder(const Survey& found)
{
    // Adobe's applications look at the system folder first, then the user's.
    std::vector<PlimPanel::InstalledCopy> copies;
    std::vector<Folders> folders;
    if (found.systemCopy) {
        copies.push_back(*found.systemCopy);
        folders.push_back(Folders::system);
    }
    if (found.userCopy) {
        copies.push_back(*found.userCopy);
        folders.push_back(Folders::user);
    }
    if (const auto loaded = PlimPanel::loadedCopy(copies)) {
        return folders[*loaded];
    }
    return std::nullopt;
}

} // namespace Installer
