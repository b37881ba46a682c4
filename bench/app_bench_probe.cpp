// Preloaded into a Qt program by app_bench. When the program's first window has painted its first
// frame and flushed it to the screen it notes the monotonic clock: at the end of the handling of
// the event in which that frame was painted (the window's expose or update), before anything the
// program queued meanwhile runs, whatever order Qt delivers posted events in. It then waits until
// PLIM_BENCH_CHILDREN children of the program have ended (the window's checks, each a `plim-panel verify
// --json` child), noting for each when it started and ended and its peak resident memory, and writes one line
// to the file descriptor named by PLIM_BENCH_REPORT_FD before it ends the program:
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

// How deep the program is in events Qt's libraries send one another (below), the depth of the event
// during which the first window's first paint began (0 until then), and when the frame was done.
int eventDepth = 0;
int paintedAtDepth = 0;
std::int64_t frameAt = 0;
long peakAtFrameKiB = 0;

// Notes the frame as done now: the clock and the program's peak memory so far.
void noteFrame()
{
    frameAt = now();
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    peakAtFrameKiB = self.ru_maxrss;
}

class FirstFrameProbe final : public QObject
{
public:
    // The frame has been painted and flushed: the event that painted it has been handled.
    void framed()
    {
        noteFrame();
        QCoreApplication::postEvent(this, new QEvent(framedType), Qt::HighEventPriority);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (paintedAtDepth == 0 && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            // The window's own paint comes first; its children's, and the flush, follow within the
            // event being handled one level out. Without one (an update Qt delivered from its own
            // queue), the frame is done when a posted event of high priority comes.
            paintedAtDepth = eventDepth > 1 ? eventDepth - 1 : -1;
            if (paintedAtDepth < 0) {
                QCoreApplication::postEvent(this, new QEvent(framedType), Qt::HighEventPriority);
            }
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != framedType) {
            return QObject::event(event);
        }
        if (frameAt == 0) {
            noteFrame();
        }
        const std::int64_t frame = frameAt;
        const long peakAtFrame = peakAtFrameKiB;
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
    static constexpr QEvent::Type framedType = QEvent::Type(QEvent::User + 1);
};

FirstFrameProbe* probe = nullptr;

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
    probe = new FirstFrameProbe;
    qApp->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

namespace {

using Send = bool (*)(QObject*, QEvent*);

Send qtCore(const char* name)
{
    return reinterpret_cast<Send>(dlsym(RTLD_NEXT, name));
}

// Sends `event` through QtCore's own `real`, one level deeper; the first time the event during
// which the first window began to paint has been handled, the frame is painted and flushed.
bool sendThrough(Send real, QObject* receiver, QEvent* event)
{
    ++eventDepth;
    const bool handled = real(receiver, event);
    --eventDepth;
    if (probe && frameAt == 0 && paintedAtDepth > 0 && eventDepth < paintedAtDepth) {
        probe->framed();
    }
    return handled;
}

} // namespace

// Every event Qt's libraries send one another passes through one of these two (QtCore's own
// deliveries, of posted events among them, do not).
bool QCoreApplication::sendEvent(QObject* receiver, QEvent* event)
{
    static const Send real = qtCore("_ZN16QCoreApplication9sendEventEP7QObjectP6QEvent");
    return sendThrough(real, receiver, event);
}

bool QCoreApplication::sendSpontaneousEvent(QObject* receiver, QEvent* event)
{
    static const Send real = qtCore("_ZN16QCoreApplication20sendSpontaneousEventEP7QObjectP6QEvent");
    return sendThrough(real, receiver, event);
}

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
