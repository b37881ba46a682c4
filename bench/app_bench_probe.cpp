// Preloaded into a Qt program by app_bench. When the program's first window has painted its first
// frame it notes the monotonic clock; it then waits until PLIM_BENCH_CHILDREN children of the
// program have ended (the window's checks, each a `plim-panel verify --json` child), noting for
// each when it started and ended and its peak resident memory, and writes one line to the file
// descriptor named by PLIM_BENCH_REPORT_FD before it ends the program:
//   <frame ns> <own peak KiB at the frame> <own peak KiB at the end> <children's peak KiB>
//   {<kind> <start ns> <end ns> <peak KiB>}...
// where kind is "archive" for the check of a .zxp and "copy" for any other. PLIM_BENCH_HOME, when
// set, is the home the program's account has, so that it surveys a staged home. The children run
// without the probe: it is taken out of the environment they start with.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::int64_t now()
{
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return std::int64_t(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
}

// What a child writes of itself before its exec, in memory shared with the program across fork.
struct Started
{
    pid_t pid;
    char kind; // 'a' an archive's check, 'c' a copy's
    std::int64_t at;
};

struct Shared
{
    std::atomic<int> count;
    std::array<Started, 256> children;
};

Shared* shared = nullptr;

struct Ended
{
    pid_t pid;
    std::int64_t at;
    long peakKiB;
};

std::mutex endedLock;
std::vector<Ended> ended;

using Execve = int (*)(const char*, char* const[], char* const[]);
Execve realExecve = nullptr;

bool endsWith(const char* text, const char* end)
{
    const size_t length = std::strlen(text);
    const size_t endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

bool probesVariable(const char* entry)
{
    return std::strncmp(entry, "LD_PRELOAD=", 11) == 0 || std::strncmp(entry, "PLIM_BENCH_", 11) == 0;
}

void report(std::int64_t frame, long peakAtFrameKiB)
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::string line = std::to_string(frame) + ' ' + std::to_string(peakAtFrameKiB) + ' ' +
                       std::to_string(self.ru_maxrss) + ' ' + std::to_string(children.ru_maxrss);
    {
        const std::lock_guard<std::mutex> hold(endedLock);
        for (const Ended& end : ended) {
            const int count = std::min(shared->count.load(), int(shared->children.size()));
            for (int i = 0; i < count; ++i) {
                const Started& start = shared->children[size_t(i)];
                if (start.pid == end.pid) {
                    line += std::string(start.kind == 'a' ? " archive " : " copy ") +
                            std::to_string(start.at) + ' ' + std::to_string(end.at) + ' ' +
                            std::to_string(end.peakKiB);
                }
            }
        }
    }
    line += '\n';
    const int fd = qEnvironmentVariableIntValue("PLIM_BENCH_REPORT_FD");
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
}

size_t endedCount()
{
    const std::lock_guard<std::mutex> hold(endedLock);
    return ended.size();
}

class FirstFrameProbe final : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            // Delivered once the whole frame, children included, has been painted and flushed, and
            // before any work of ordinary priority the program queued while it painted.
            QCoreApplication::postEvent(this, new QEvent(framed), Qt::HighEventPriority);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != framed) {
            return QObject::event(event);
        }
        const std::int64_t frame = now();
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        const long peakAtFrame = self.ru_maxrss;
        const size_t expected = size_t(qEnvironmentVariableIntValue("PLIM_BENCH_CHILDREN"));
        const std::int64_t deadline = frame + 60'000'000'000;
        auto* wait = new QTimer(this);
        const auto done = [frame, peakAtFrame, expected, deadline, wait] {
            if (endedCount() >= expected || now() > deadline) {
                wait->stop();
                report(frame, peakAtFrame);
                QCoreApplication::exit(0);
            }
        };
        connect(wait, &QTimer::timeout, this, done);
        wait->start(1);
        done();
        return true;
    }

private:
    static constexpr QEvent::Type framed = QEvent::Type(QEvent::User + 1);
    bool m_seen = false;
};

void start()
{
    if (qEnvironmentVariableIntValue("PLIM_BENCH_REPORT_FD") <= 0) {
        return;
    }
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        shared = new (memory) Shared{};
    }
    realExecve = reinterpret_cast<Execve>(dlsym(RTLD_NEXT, "execve"));
    qApp->installEventFilter(new FirstFrameProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

// In a child between fork and exec, where only async-signal-safe calls may be made: notes the
// child, and runs the program without the probe's variables.
extern "C" int execve(const char* path, char* const argv[], char* const envp[])
{
    if (!realExecve) {
        realExecve = reinterpret_cast<Execve>(dlsym(RTLD_NEXT, "execve"));
    }
    if (shared) {
        const int slot = shared->count.fetch_add(1);
        if (slot < int(shared->children.size())) {
            char kind = 'c';
            for (char* const* arg = argv; *arg; ++arg) {
                if (endsWith(*arg, ".zxp")) {
                    kind = 'a';
                }
            }
            shared->children[size_t(slot)] = {getpid(), kind, now()};
        }
    }
    std::array<char*, 512> kept{};
    size_t count = 0;
    for (char* const* entry = envp; entry && *entry; ++entry) {
        if (!probesVariable(*entry)) {
            if (count + 1 >= kept.size()) {
                return realExecve(path, argv, envp);
            }
            kept[count++] = *entry;
        }
    }
    kept[count] = nullptr;
    return realExecve(path, argv, kept.data());
}

// Every child the program reaps, with the peak memory the kernel kept for it.
extern "C" pid_t waitpid(pid_t pid, int* status, int options)
{
    rusage usage{};
    const pid_t done = wait4(pid, status, options, &usage);
    if (done > 0) {
        const std::lock_guard<std::mutex> hold(endedLock);
        ended.push_back({done, now(), usage.ru_maxrss});
    }
    return done;
}

// The staged home in place of the account's.
extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** found)
{
    using Real = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
    const int error = real(uid, entry, buffer, size, found);
    static char* const home = std::getenv("PLIM_BENCH_HOME");
    if (error == 0 && *found && home && uid == getuid()) {
        entry->pw_dir = home;
    }
    return error;
}
