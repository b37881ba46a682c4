#include "platform/file_descriptor.h"
#include "platform/user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

// Looks an account up with the re-entrant call, growing the buffer as it asks; `found` is null
// when there is no such account.
template <class Lookup> std::optional<UserAccount> lookUp(Lookup lookup)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        struct passwd entry
        {
        };
        struct passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_dir == nullptr ||
            found->pw_dir[0] != '/') {
            return std::nullopt;
        }
        return UserAccount{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir};
    }
}

void writeAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// In the child: takes on the account for good. Nothing when done, else why not.
std::optional<std::string> becomeUser(const UserAccount& account)
{
    if (initgroups(account.name.c_str(), static_cast<int>(account.gid)) != 0) {
        return "cannot take on the groups of " + account.name + ": " + std::strerror(errno);
    }
    if (setgid(account.gid) != 0 || setuid(account.uid) != 0) {
        return "cannot become " + account.name + ": " + std::strerror(errno);
    }
    // A user id that could be taken back would leave the work with the caller's rights.
    if (getuid() != account.uid || geteuid() != account.uid || getegid() != account.gid ||
        (account.uid != 0 && setuid(0) == 0)) {
        return "cannot give up root's rights to become " + account.name;
    }
    setenv("HOME", account.home.c_str(), 1);
    setenv("USER", account.name.c_str(), 1);
    setenv("LOGNAME", account.name.c_str(), 1);
    if (chdir("/") != 0) {
        return std::string("cannot change to /: ") + std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path homeDirectory()
{
    const auto account = lookUp([](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(getuid(), entry, buffer, size, found);
    });
    // A user without a usable entry has no home: name one that does not exist rather than fall
    // back to a relative path, which would point every survey at the working folder.
    return account ? account->home : std::filesystem::path("/nonexistent");
}

std::optional<UserAccount> currentUser()
{
    return lookUp([](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(getuid(), entry, buffer, size, found);
    });
}

std::optional<UserAccount> userNamed(const std::string& name)
{
    if (name.empty()) {
        return std::nullopt;
    }
    return lookUp([&](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

AsUserResult runAsUser(const UserAccount& account, const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {std::nullopt, std::string("cannot make a pipe: ") + std::strerror(errno)};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        return {std::nullopt, std::string("cannot fork: ") + std::strerror(error)};
    }
    if (pid == 0) {
        close(fds[0]);
        // The first byte says whether the rest is the work's text or why it did not run.
        std::string text;
        if (const auto whyNot = becomeUser(account)) {
            text = "!" + *whyNot;
        } else {
            try {
                text = "=" + work();
            } catch (...) {
                _exit(1);
            }
        }
        writeAll(fds[1], text);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    {
        // A read error ends the text there; the child is waited for all the same.
        const FileDescriptor readEnd(fds[0]);
        readChunks(readEnd, [&](const char* data, std::size_t size) {
            text.append(data, size);
            return true;
        });
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return {std::nullopt, "the work as " + account.name + " did not finish"};
    }
    if (text[0] == '!') {
        return {std::nullopt, text.substr(1)};
    }
    return {text.substr(1), {}};
}

} // namespace Platform
