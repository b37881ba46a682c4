#pragma once

#include "platform/file_descriptor.h"

#include <filesystem>
#include <optional>
#include <sys/types.h>

// How root reaches a folder without working where an ordinary user can change the folder or the
// way to it. The install and removal scripts keep the same rule in shell (their root rule); the
// two must agree, and a test holds them to it.
namespace Platform {

// How someone besides root and the administrators can change a folder.
struct Changeable
{
    enum class Because
    {
        owner,    // it belongs to another user
        everyone, // everyone may write it
        group,    // a group other than the administrators' may write it
        acl,      // its ACL lets someone else write it
    };
    Because because = Because::owner;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

// The administrators' groups, whose members may change a folder root works in: wheel and admin on
// macOS; root, sudo and wheel elsewhere.
bool isAdministratorsGroup(gid_t group);

// Whether the open folder's ACL lets anyone but root or the administrators write into it. On macOS
// an allow entry granting any kind of write to another user or group; elsewhere any ACL beyond the
// mode bits (an access ACL with named entries, or a default ACL), since which of its entries may
// write is not told there the way the scripts read it. An ACL that cannot be read counts as one
// that lets others write.
bool aclLetsOthersWrite(const FileDescriptor& folder);

// Nothing when only root and the administrators can change the open folder: root owns it, others
// may not write it, its group may only when that group is the administrators', and no ACL lets
// anyone else. Otherwise how others can.
std::optional<Changeable> othersCanChange(const FileDescriptor& folder);

// The end of a walk to a folder.
struct Way
{
    enum class Status
    {
        reached, // `folder` is open
        missing, // a part is not there, or cannot be entered: `at` names it
        refused, // someone else can change `at`, the folder on the way or the folder itself
    };
    Status status = Status::missing;
    FileDescriptor folder;
    std::filesystem::path at;
    // Refused for a link on the way: the link, in `at`.
    std::optional<std::filesystem::path> link;
    // Refused: how others can change `at`; nothing when the path itself goes up with "..".
    std::optional<Changeable> because;
};

// Reaches `folder` the way root's scripts do, when `asRoot`: part by part from the root (or the
// current folder, for a relative path), following a link only in a folder others cannot change,
// otherwise stepping only into a real subfolder, and ending only in a folder others cannot change.
// Without `asRoot` it opens the folder as anyone does, links followed.
Way reachFolder(const std::filesystem::path& folder, bool asRoot);

} // namespace Platform
