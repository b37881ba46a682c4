#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Platform {

// The current user's home folder from the user database, never from the environment.
std::filesystem::path homeDirectory();

// An account of the user database.
struct UserAccount
{
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;

    bool operator==(const UserAccount&) const = default;
};

// The account of the process's real user id; nothing when the user database has none.
std::optional<UserAccount> currentUser();

// The account with that name; nothing when there is none or it has no absolute home folder.
std::optional<UserAccount> userNamed(const std::string& name);

struct AsUserResult
{
    std::optional<std::string> output; // what the work returned; absent when it did not finish
    std::string whyNot;
};

// Runs `work` in a forked child that first takes on the account: its supplementary groups, its
// group and its user id, in that order, after which it can no longer regain the caller's
// rights; HOME, USER and LOGNAME name the account. Gives back the text the work returned. Only
// for a single-threaded caller with the rights to change users (root).
AsUserResult runAsUser(const UserAccount& account, const std::function<std::string()>& work);

} // namespace Platform
