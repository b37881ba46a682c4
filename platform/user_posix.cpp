#include "platform/bounded_process.h"
#include "platform/file_descriptor.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"
#include "platform/user.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Platform {
namespace {

// Looks an account up with the re-entrant call, growing the buffer as it asks; `found` is null
// when there is no such account. Without `anyHome`, an account with no absolute home counts as none.
template <class Lookup> std::optional<UserAccount> lookUp(Lookup lookup, bool anyHome = false)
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
        if (error != 0 || found == nullptr || found->pw_name == nullptr ||
            (!anyHome && (found->pw_dir == nullptr || found->pw_dir[0] != '/'))) {
            return std::nullopt;
        }
        return UserAccount{found->pw_name, found->pw_uid, found->pw_gid,
                           found->pw_dir == nullptr ? "" : found->pw_dir};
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

// A LANG value that only names a locale ("en_US.UTF-8", "C"): nothing else of the caller's passes.
bool plainLocale(const char* value)
{
    if (value == nullptr || value[0] == '\0' || std::strlen(value) > 64) {
        return false;
    }
    for (const char* c = value; *c != '\0'; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '_' || *c == '.' || *c == '-' || *c == '@';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// In the child, before anything else: a session of its own, the null device as standard input,
// output and error, and no descriptor but `keep` (close-on-exec) left open. Nothing when done.
std::optional<std::string> leaveCallersTerminal(int keep)
{
    if (setsid() < 0) {
        return std::string("cannot start a session: ") + std::strerror(errno);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) {
        return std::string("cannot open /dev/null: ") + std::strerror(errno);
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (null != fd && dup2(null, fd) < 0) {
            return std::string("cannot redirect to /dev/null: ") + std::strerror(errno);
        }
    }
    if (null > STDERR_FILENO && null != keep) {
        close(null);
    }
    if (fcntl(keep, F_SETFD, FD_CLOEXEC) != 0) {
        return std::string("cannot mark the pipe close-on-exec: ") + std::strerror(errno);
    }
    // Every other descriptor the caller had open goes: a terminal, a log, a lock.
#if defined(__linux__)
    if ((keep <= STDERR_FILENO + 1 ||
         close_range(STDERR_FILENO + 1, static_cast<unsigned>(keep) - 1, 0) == 0) &&
        close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0) {
        return std::nullopt;
    }
#endif
    const long most = sysconf(_SC_OPEN_MAX);
    const int end = most > 0 && most < (1L << 20) ? static_cast<int>(most) : (1 << 20);
    for (int fd = STDERR_FILENO + 1; fd < end; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
    return std::nullopt;
}

// In the child, once it is the account: an environment of its own with nothing of the caller's but a
// plain locale name.
void takeOwnEnvironment(const UserAccount& account)
{
    const char* callersLang = getenv("LANG");
    const std::string lang = plainLocale(callersLang) ? callersLang : "";
    static char* none[] = {nullptr};
    environ = none;
    setenv("PATH", "/usr/bin:/bin:/usr/sbin:/sbin", 1);
    setenv("HOME", account.home.c_str(), 1);
    setenv("USER", account.name.c_str(), 1);
    setenv("LOGNAME", account.name.c_str(), 1);
    if (!lang.empty()) {
        setenv("LANG", lang.c_str(), 1);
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
    if (chdir("/") != 0) {
        return std::string("cannot change to /: ") + std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace

uid_t effectiveUserID()
{
    return ::geteuid();
}

gid_t effectiveGroupID()
{
    return ::getegid();
}

uid_t realUserID()
{
    return ::getuid();
}

bool actsAsRoot()
{
    return ::geteuid() == 0;
}

namespace {

// The status of work that did not run or did not answer, whatever its child's own.
constexpr int notRunStatus = 1;

ChildResult notRun(std::string why)
{
    return ChildResult::exited(notRunStatus, std::move(why));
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

std::optional<std::string> userName(uid_t uid)
{
    const auto account = lookUp([uid](passwd* entry, char* buffer, size_t size,
                                      passwd** found) { return getpwuid_r(uid, entry, buffer, size, found); },
                                true);
    return account ? std::optional(account->name) : std::nullopt;
}

std::optional<std::string> groupName(gid_t gid)
{
    long hint = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        struct group entry
        {
        };
        struct group* found = nullptr;
        const int error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->gr_name == nullptr) {
            return std::nullopt;
        }
        return std::string(found->gr_name);
    }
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

UserList usersWithHome(std::size_t limit)
{
#ifdef __APPLE__
    constexpr uid_t firstPerson = 500;
#else
    constexpr uid_t firstPerson = 1000;
#endif
    constexpr std::array<std::string_view, 2> noLogin = {"false", "nologin"};
    UserList listed;
    std::set<std::string> seen;
    std::size_t looked = 0;
    ::setpwent();
    for (;;) {
        errno = 0;
        const ::passwd* entry = ::getpwent();
        if (entry == nullptr) {
            // The end, told apart from a failure by errno (some systems say ENOENT at the end).
            if (errno != 0 && errno != ENOENT) {
                listed.problem =
                    std::string("the user database could not be read to its end: ") + std::strerror(errno);
            }
            break;
        }
        if (++looked > limit) {
            listed.problem = "the user database holds more than " + std::to_string(limit) +
                             " accounts; only the first were looked at";
            break;
        }
        if (entry->pw_uid < firstPerson || entry->pw_uid == 65534 ||
            entry->pw_uid == static_cast<uid_t>(-2) || entry->pw_name == nullptr ||
            entry->pw_name[0] == '\0' || entry->pw_dir == nullptr) {
            continue;
        }
        const std::filesystem::path home = entry->pw_dir;
        // No shell is the default one, /bin/sh; a shell named by a relative path is no login shell.
        const std::filesystem::path shell =
            entry->pw_shell == nullptr || entry->pw_shell[0] == '\0' ? "/bin/sh" : entry->pw_shell;
        const bool oddHome = std::any_of(home.begin(), home.end(), [](const std::filesystem::path& part) {
            return part == "." || part == "..";
        });
        std::error_code error;
        if (!home.is_absolute() || home == "/" || oddHome || !shell.is_absolute() ||
            std::find(noLogin.begin(), noLogin.end(), shell.filename().string()) != noLogin.end() ||
            !std::filesystem::is_directory(home, error) || !seen.insert(entry->pw_name).second) {
            continue;
        }
        listed.accounts.push_back({entry->pw_name, entry->pw_uid, entry->pw_gid, home});
    }
    ::endpwent();
    return listed;
}

ChildResult runAsUser(const UserAccount& account, const std::function<std::string()>& work,
                      AsUserLimits limits)
{
    const auto calls = realSystemCalls();
    Pipe answer;
    try {
        answer = makePipe(calls, "the work as " + account.name);
    } catch (const std::system_error& error) {
        return notRun(std::string("cannot make a pipe: ") + std::strerror(error.code().value()));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return notRun(std::string("cannot fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only this copy's own descriptors: nothing here may close them through their owners, which
        // the parent still holds.
        const int keep = answer.write.get();
        ::close(answer.read.get());
        // The first byte says whether the rest is the work's text or why it did not run.
        std::string text;
        if (auto whyNot = leaveCallersTerminal(keep)) {
            text = "!" + *whyNot;
        } else if ((whyNot = becomeUser(account))) {
            text = "!" + *whyNot;
        } else if (!endWithParent(parent)) {
            // Asked after becoming the user: a change of user clears the request.
            _exit(1);
        } else {
            takeOwnEnvironment(account);
            try {
                text = "=" + work();
            } catch (...) {
                _exit(1);
            }
        }
        writeAll(keep, text);
        _exit(0);
    }
    answer.write.close();
    watchForParentEnd(pid, true);
    // Its session is its process group: past a limit, whatever it started in it ends with it.
    FileDescriptor noErrors;
    ChildResult run;
    try {
        // The child is in a session of its own, out of reach of the terminal's signals: one this
        // process holds is passed on, and the work ends as it says.
        run = superviseChild(*calls, pid, "the work as " + account.name, answer.read, noErrors,
                             {limits.timeLimit, limits.outputLimit}, true);
    } catch (const std::system_error&) {
        return notRun("the work as " + account.name + " did not finish");
    }
    // What the child said is the work's text or why it did not run, never both.
    const std::string text = std::move(run.output);
    run.output.clear();
    if (run.ending == ChildResult::Ending::timedOut) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.timeLimit).count();
        run.errorText = "the work as " + account.name + " did not finish within " + std::to_string(seconds) +
                        " seconds and was stopped";
        return run;
    }
    if (run.ending == ChildResult::Ending::outputTooBig) {
        run.errorText = "the work as " + account.name + " answered with more than " +
                        std::to_string(limits.outputLimit) + " bytes and was stopped";
        return run;
    }
    if (!run.succeeded() || text.empty()) {
        run.errorText = "the work as " + account.name + " did not finish";
        if (run.succeeded()) {
            run.status = notRunStatus;
        }
        return run;
    }
    if (text[0] == '!') {
        return notRun(text.substr(1));
    }
    run.output = text.substr(1);
    return run;
}

} // namespace Platform
