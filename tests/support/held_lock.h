#pragma once

#include "platform/folder_lock.h"
#include "tests/support/unprivileged.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace PlimTest {

// A folder's lock held by another run as a user without privileges (by another thread of this
// process when the tests are not root) until release() or the end of the value.
class HeldElsewhere
{
public:
    // `workArea` must be reachable by that user.
    HeldElsewhere(const std::filesystem::path& folder, const std::filesystem::path& workArea)
    {
        if (pipe(m_locked) != 0 || pipe(m_release) != 0) {
            return;
        }
        m_thread = std::thread([this, folder, workArea] {
            const auto run = runUnprivileged(
                [&] {
                    auto attempt = Platform::lockFolder(folder, std::chrono::seconds(5));
                    const char state = std::holds_alternative<Platform::FolderLock>(attempt) ? 'L' : 'N';
                    [[maybe_unused]] auto written = write(m_locked[1], &state, 1);
                    char released = 0;
                    [[maybe_unused]] auto got = read(m_release[0], &released, 1);
                    return std::string(1, state);
                },
                workArea);
            // Wakes the constructor also when the other run never started.
            const char done = 'X';
            [[maybe_unused]] auto written = write(m_locked[1], &done, 1);
        });
        char state = 0;
        if (read(m_locked[0], &state, 1) == 1) {
            m_held = state == 'L';
        }
    }
    HeldElsewhere(const HeldElsewhere&) = delete;
    HeldElsewhere& operator=(const HeldElsewhere&) = delete;
    ~HeldElsewhere() { release(); }

    bool held() const { return m_held; }

    void release()
    {
        if (m_thread.joinable()) {
            const char go = 'r';
            [[maybe_unused]] auto written = write(m_release[1], &go, 1);
            m_thread.join();
            for (int fd : {m_locked[0], m_locked[1], m_release[0], m_release[1]}) {
                close(fd);
            }
        }
    }

private:
    int m_locked[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    std::thread m_thread;
    bool m_held = false;
};

// Root's lock file held by another process of root's (a forked child) until the value goes; only
// for tests that run as root.
class HeldByRoot
{
public:
    explicit HeldByRoot(const std::filesystem::path& file)
    {
        if (pipe(m_locked) != 0 || pipe(m_release) != 0) {
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            auto attempt = Platform::lockRootFile(file, std::chrono::seconds(5));
            const char state = std::holds_alternative<Platform::FolderLock>(attempt) ? 'L' : 'N';
            [[maybe_unused]] auto written = write(m_locked[1], &state, 1);
            char released = 0;
            [[maybe_unused]] auto got = read(m_release[0], &released, 1);
            _exit(0);
        }
        char state = 0;
        m_held = m_child > 0 && read(m_locked[0], &state, 1) == 1 && state == 'L';
    }
    HeldByRoot(const HeldByRoot&) = delete;
    HeldByRoot& operator=(const HeldByRoot&) = delete;
    ~HeldByRoot()
    {
        if (m_child > 0) {
            const char go = 'r';
            [[maybe_unused]] auto written = write(m_release[1], &go, 1);
            int status = 0;
            waitpid(m_child, &status, 0);
        }
        for (int fd : {m_locked[0], m_locked[1], m_release[0], m_release[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    bool held() const { return m_held; }
    pid_t pid() const { return m_child; }

private:
    int m_locked[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_held = false;
};

} // namespace PlimTest
