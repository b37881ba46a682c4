#pragma once

#include "platform/child_result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Platform {

// The current user's home folder from the user database, never from the environment.
std::filesystem::path homeDirectory();

// The process's user ids: the effective one its rights come from (actsAsRoot below tells whether
// that is root's), and the real one it was started by.
uid_t effectiveUserID();
uid_t realUserID();
// The effective group id, whose group owns what the process makes.
gid_t effectiveGroupID();

// An account of the user database.
struct UserAccount
{
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;

    bool operator==(const UserAccount&) const = default;
};

// Whether this process acts as root now (its effective user id is 0): false once it has become
// another user.
bool actsAsRoot();

// The account of the process's real user id; nothing when the user database has none.
std::optional<UserAccount> currentUser();

// The names of the account with that user id and of the group with that group id, as the user
// database gives them; nothing when it has none.
std::optional<std::string> userName(uid_t uid);
std::optional<std::string> groupName(gid_t gid);

// The account with that name; nothing when there is none or it has no absolute home folder.
std::optional<UserAccount> userNamed(const std::string& name);

// Accounts listed, and why the list may not be whole.
struct UserList
{
    std::vector<UserAccount> accounts;
    // The user database could not be read to its end, or held more accounts than are looked at.
    std::optional<std::string> problem;

    UserList() = default;
    UserList(std::vector<UserAccount> listed, std::optional<std::string> why = std::nullopt)
        : accounts(std::move(listed)), problem(std::move(why))
    {
    }
};

// The accounts usersWithHome looks at, at most, so that a user database of millions (a directory
// service) costs a bounded time.
inline constexpr std::size_t accountsLimit = 100'000;

// The accounts people log in to, from the user database: each with a name, a user id from the
// first one given to people (500 on macOS, 1000 elsewhere), a login shell (an absolute path, or
// none, which means /bin/sh; not false or nologin) and an absolute home folder other than "/",
// without "." or ".." parts, that exists. System accounts, nobody and a name listed twice are
// left out. A read error, or more than `limit` entries, is told in `problem` beside the accounts
// found before it.
UserList usersWithHome(std::size_t limit = accountsLimit);

// What root waits for and reads of the work as another user.
struct AsUserLimits
{
    std::chrono::milliseconds timeLimit = std::chrono::minutes(5);
    std::size_t outputLimit = std::size_t{16} << 20;
};

// Runs `work` in a forked child that first leaves everything of the caller's: it starts a session of
// its own (no controlling terminal), has the null device as standard input, output and error and no
// other descriptor but the close-on-exec pipe its answer goes back through, and an environment of
// PATH=/usr/bin:/bin:/usr/sbin:/sbin, the account's HOME, USER and LOGNAME and LANG when the caller's
// names a locale plainly. It then takes on the account: its supplementary groups, its group and its
// user id, in that order, after which it can no longer regain the caller's rights. Gives back the
// text the work returned as the result's output, having succeeded; otherwise why not as its error
// text. The caller waits at most `limits.timeLimit` and reads at most `limits.outputLimit` bytes;
// past either, the child's session is killed and the result ends timedOut or outputTooBig. A
// hang-up, interrupt or termination the caller holds (platform/signals.h) is passed on to the work.
// Only for a single-threaded caller with the rights to change users (root).
ChildResult runAsUser(const UserAccount& account, const std::function<std::string()>& work,
                      AsUserLimits limits = {});

} // namespace Platform
