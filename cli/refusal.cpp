#include "cli/command.h"
#include "platform/folder_walk.h"
#include "platform/system_calls.h"
#include "platform/user.h"
#include "platform/volume.h"
#include "rules/plan.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace Cli {
namespace {

std::string ownerName(uid_t uid)
{
    return Platform::userName(uid).value_or("user id " + std::to_string(uid));
}

std::string groupName(gid_t gid)
{
    return Platform::groupName(gid).value_or("group id " + std::to_string(gid));
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What takes an ACL off a folder, leaving its mode bits.
#ifdef __APPLE__
constexpr const char* aclRemoval = "chmod -N";
#else
constexpr const char* aclRemoval = "setfacl -b";
#endif

// The nearest folder at or above `folder` that exists, with its status.
std::optional<std::pair<std::filesystem::path, struct stat>> nearestExisting(std::filesystem::path folder)
{
    folder = folder.lexically_normal();
    while (!folder.empty()) {
        struct stat info
        {
        };
        if (Platform::realSystemCalls()->stat(folder.c_str(), &info) == 0) {
            return std::pair{folder, info};
        }
        if (folder == folder.root_path() || !folder.has_relative_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}

// The first link on the way from `home` down to `folder`, when `folder` is below `home`.
std::optional<std::filesystem::path> linkBelow(const std::filesystem::path& home,
                                               const std::filesystem::path& folder)
{
    const auto relative = folder.lexically_normal().lexically_relative(home.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    auto step = home.lexically_normal();
    for (const auto& part : relative) {
        step /= part;
        struct stat info
        {
        };
        if (Platform::realSystemCalls()->lstat(step.c_str(), &info) != 0) {
            return std::nullopt;
        }
        if (S_ISLNK(info.st_mode)) {
            return step;
        }
    }
    return std::nullopt;
}

std::string currentUserName()
{
    return ownerName(Platform::realUserID());
}

} // namespace

std::string shellWord(const std::filesystem::path& path)
{
    std::string word = "'";
    for (const char c : path.string()) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

std::optional<std::string> rootRefuses(const std::filesystem::path& extensions)
{
    const auto way = Platform::reachFolder(extensions, true);
    if (way.status != Platform::Way::Status::refused) {
        return std::nullopt;
    }
    auto said = "Root does not work in " + extensions.string() + ": another user can change ";
    if (!way.because) {
        return said +
               "where its path leads, for it goes up with \"..\". Nothing was changed. Name the folder "
               "without \"..\", then run this again.";
    }
    if (way.link) {
        said += "the way to it, for it passes through the link " + way.link->string() + " in " +
                way.at.string() + ", and ";
    } else {
        said += "it, for ";
    }
    const auto& because = *way.because;
    const auto mode = modeText(because.mode);
    std::string what;
    std::string fix;
    switch (because.because) {
    case Platform::Changeable::Because::owner:
        what = "belongs to " + ownerName(because.owner) + " (mode " + mode + ")";
        fix = "Give it to root: sudo chown root ";
        break;
    case Platform::Changeable::Because::everyone:
        what = "is writable by everyone (owner root, mode " + mode + ")";
        fix = "Take that away: sudo chmod o-w ";
        break;
    case Platform::Changeable::Because::group:
        what = "is writable by its group " + groupName(because.group) + " (mode " + mode + ")";
        fix = "Take that away: sudo chmod g-w ";
        break;
    case Platform::Changeable::Because::acl:
        what = "has an ACL that lets another user write there (owner root, mode " + mode + ")";
        fix = std::string("Take the ACL away: sudo ") + aclRemoval + " ";
        break;
    }
    return said + (way.link ? way.at.string() : std::string("it")) + " " + what + ". Nothing was changed. " +
           fix + shellWord(way.at) + ", then run this again.";
}

std::string Context::notOurs(const std::filesystem::path& place, const std::string& verb) const
{
    struct stat info
    {
    };
    std::string what = "Another extension";
    if (Platform::realSystemCalls()->lstat(place.c_str(), &info) == 0) {
        what += "\u2019s " + std::string(S_ISDIR(info.st_mode) ? "folder" : "file") + ", belonging to " +
                ownerName(info.st_uid) + ",";
    }
    const bool root = Platform::actsAsRoot() || options.userGiven;
    return what + " is at the Plim panel\u2019s place " + place.string() +
           ". Plim Panel Installer left it alone: nothing was changed. If that extension is not needed, " +
           "remove it (" +
           (root || Platform::realSystemCalls()->access(place.parent_path().c_str(), W_OK) != 0 ? "sudo "
                                                                                                : "") +
           "rm -rf -- " + shellWord(place) + "), then run " + (options.userGiven ? "sudo " : "") +
           machine.program + " " + verb + (options.userGiven ? " --user " + options.user : std::string()) +
           " again.";
}

std::optional<Refusal> Context::rootRefusal(const std::filesystem::path& extensions) const
{
    if (!Platform::actsAsRoot() || options.userGiven) {
        return std::nullopt;
    }
    if (auto why = rootRefuses(extensions)) {
        return Refusal{PlimPanel::Outcome::failed, std::move(*why)};
    }
    return std::nullopt;
}

std::optional<Refusal> Context::refusal(const PlimPanel::Target& target, const std::string& verb) const
{
    const bool named = options.userGiven;
    const auto user = named ? options.user : currentUserName();
    const auto userFolder = installer.userExtensions();
    const auto again = machine.program + " " + verb + (named ? " --user " + user : std::string());
    const auto place = PlimPanel::panelPlace(target.extensions);

    // The plan the window would show the named user may act on the system folder; --user acts in
    // their own folder alone.
    if (named && target.extensions != userFolder) {
        struct stat copy
        {
        };
        const auto because = Platform::realSystemCalls()->lstat(place.c_str(), &copy) == 0
                                 ? "the copy the window would update for " + user + " is there"
                                 : user + " cannot write their own folder " + userFolder.string();
        return Refusal{PlimPanel::Outcome::failed,
                       "The plan for " + user + " acts on the system folder " + target.extensions.string() +
                           ", because " + because +
                           ", and --user acts only in the user's own folder. Nothing was changed. To act "
                           "on the system folder: sudo " +
                           machine.program + " " + verb + " --system"};
    }
    if (Platform::actsAsRoot() && !named) {
        return rootRefusal(target.extensions);
    }
    if (!target.needsAdministrator) {
        return std::nullopt;
    }
    const auto act = verb == "install" ? "Installing into " : "Removing the panel from ";
    // Nobody can change a read-only volume, an administrator neither.
    if (const auto volume = Platform::volumeOf(target.extensions); volume && volume->readOnly) {
        return Refusal{PlimPanel::Outcome::readOnly,
                       act + target.extensions.string() +
                           " is not possible: it is on a read-only volume. Nothing was changed. Mount the "
                           "volume read-write, then run " +
                           (named ? "sudo " : "") + again + "."};
    }
    // What is not this user's: the panel's folder (root's copy in their own folder), or the
    // folder itself or the nearest one above it that exists.
    std::string why;
    std::string next;
    // A folder of the user's own that is read-only needs no administrator, only its mode back.
    bool theirs = false;
    const auto sudo = named ? "sudo " : "";
    // The fix for a folder the user cannot change: theirs again, or writable again when it is theirs.
    // `fixed` is the folder the fix works on: `folder` itself, or the copy holding it, whole.
    const auto giveBack = [&](const Platform::LockedFolder& folder, const std::filesystem::path& fixed) {
        const std::string whole = fixed == folder.path ? "" : "-R ";
        if (folder.owner != Platform::effectiveUserID()) {
            why = folder.path.string() + " belongs to " + ownerName(folder.owner) + " (mode " +
                  modeText(folder.mode) + ") and " + user + " cannot write it";
            next = "An administrator gives it back: sudo chown " + whole + user + " " + shellWord(fixed) +
                   ", then run " + sudo + again + ".";
        } else {
            theirs = true;
            why = folder.path.string() + " is " + user + "\u2019s but not writable (mode " +
                  modeText(folder.mode) + ")";
            next = "Make it writable: " + std::string(sudo) + "chmod " + whole + "u+w " + shellWord(fixed) +
                   ", then run " + sudo + again + ".";
        }
    };
    struct stat info
    {
    };
    const auto link = linkBelow(installer.home, target.extensions);
    if (target.extensions == installer.systemExtensions) {
        why = "the system folder needs an administrator";
        if (auto refused = rootRefuses(target.extensions)) {
            next = *refused;
        } else {
            next = "Run it again with sudo: sudo " + machine.program + " " + verb + ".";
        }
    } else if (link) {
        // Advice to remove anything through a link the user may have planted would be unsafe.
        why = "the way to it passes through the link " + link->string();
        next = "Make each folder on the way a real folder of " + user + "\u2019s, then run " + sudo + again +
               ".";
    } else if (Platform::realSystemCalls()->lstat(place.c_str(), &info) == 0 &&
               info.st_uid != Platform::effectiveUserID()) {
        why = "the panel's folder " + place.string() + " belongs to " + ownerName(info.st_uid) + " (mode " +
              modeText(info.st_mode) + "), not to " + user;
        next = "An administrator removes that folder: sudo rm -rf -- " + shellWord(place) + ", then run " +
               sudo + again + ".";
    } else if (const auto inCopy = Platform::firstFolderLockedFor(place, Platform::effectiveUserID())) {
        giveBack(*inCopy, place);
    } else if (const auto folder = nearestExisting(target.extensions)) {
        giveBack({folder->first, folder->second.st_uid, folder->second.st_mode}, folder->first);
    } else {
        why = target.extensions.string() + " cannot be reached by " + user;
        next = "Check that the folders above it exist.";
    }
    const auto text = act + target.extensions.string() + " needs what " + user + " lacks: " + why +
                      ". Nothing was changed. " + next;
    if (theirs) {
        return Refusal{PlimPanel::Outcome::readOnly, text};
    }
    if (named) {
        return Refusal{PlimPanel::Outcome::failed, text};
    }
    return Refusal{PlimPanel::Outcome::needsAdministrator, text};
}

} // namespace Cli
