#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace PlimTest {

// The user the tests drop to when they run as root: nobody.
inline constexpr uid_t unprivilegedUser = 65534;
inline constexpr gid_t unprivilegedGroup = 65534;

struct UnprivilegedRun
{
    std::optional<std::string> output; // what the work returned; absent when it could not run
    std::string whyNot;                // why it could not run
};

// Runs `work` as a user without privileges and gives back the text it returns. As root the work
// runs in a forked child that has dropped to nobody (the child only reports text; it makes no
// test assertions); it does not run when that user cannot reach `workArea`. As anyone else it
// runs in place, since that user already has no privileges.
inline UnprivilegedRun runUnprivileged(const std::function<std::string()>& work,
                                       const std::filesystem::path& workArea = "/")
{
    if (geteuid() != 0) {
        return {work(), {}};
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return {std::nullopt, "cannot make a pipe"};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {std::nullopt, "cannot fork"};
    }
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        int code = 0;
        if (setgroups(0, nullptr) != 0 || setgid(unprivilegedGroup) != 0 || setuid(unprivilegedUser) != 0 ||
            geteuid() != unprivilegedUser) {
            text = "cannot drop to uid 65534 (errno " + std::to_string(errno) + ")";
            code = 77;
        } else if (access(workArea.c_str(), X_OK) != 0) {
            text = "uid 65534 cannot reach " + workArea.string() + " (is TMPDIR private?)";
            code = 77;
        } else {
            text = work();
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _exit(code);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) {
        return {std::nullopt, text.empty() ? "the unprivileged child did not finish" : text};
    }
    return {text, {}};
}

} // namespace PlimTest
