// Start to first painted frame, and peak memory, of the real application against a minimal Qt
// Widgets window built in the same tree, both started the same way (fork and exec, the offscreen
// platform, the same probe preloaded) as fresh processes, interleaved, in the same run; the ratios
// compare the medians. Beside them, a window of the application's first-frame texts alone, in the
// same fonts with the same menus (text_window.cpp): the least any window showing them can cost.
// A probe preloaded into each reports its first frame. The application's run
// goes on until the two kinds of child it starts after that frame have answered (the carried
// archive's check and the installed copy's health, each a `plim-panel verify --json` child): when
// each answered and its peak memory are printed beside the frame, so no cost leaves the figures.
// Last, with a busy loop on every core, the application's first frame with an applications folder
// of many bundles against an empty one: the search for the Adobe applications runs after the frame,
// so the two should match.
#include "tests/support/app_bundle.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Child
{
    std::string kind; // "archive" or "copy"
    double started;   // seconds from the program's fork
    double answered;
    double peakBytes;
};

struct Start
{
    double frame;             // seconds from fork to the first painted frame
    double peakAtFrameBytes;  // the program's own peak resident memory by the first frame
    double peakBytes;         // and by its end, once the checks have answered
    double childrenPeakBytes; // the largest child's, as getrusage(RUSAGE_CHILDREN) has it
    std::vector<Child> children;
};

// A home as the window meets it: the carried panel installed in the user's extensions folder, so
// that the health check has a copy to read, and an applications folder, empty or holding every
// host for five years and 300 other applications.
struct Home
{
    PlimTest::TempDir tmp;

    explicit Home(bool manyApplications)
    {
        const fs::path extensions = tmp / "Library/Application Support/Adobe/CEP/extensions";
        fs::create_directories(extensions);
        fs::create_directories(tmp / "Applications");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout)) {
                _exit(127);
            }
            execl("/usr/bin/unzip", "unzip", "-q", PLIM_CARRIED_ZXP, "-d",
                  (extensions / "co.plim.panel").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("cannot unpack the carried panel");
        }
        if (!manyApplications) {
            return;
        }
        PlimTest::makeAdobeYears(tmp / "Applications", 2021, 2025);
        for (int i = 0; i < 300; ++i) {
            PlimTest::makeBundle(
                tmp / "Applications" / ("Application " + std::to_string(i) + ".app"),
                PlimTest::infoPlist("org.example.app" + std::to_string(i), "1.0", PlimTest::PlistForm::xml));
        }
    }
};

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The copies the health check reads besides the staged one: a panel in this machine's own system
// folder is checked too.
int systemCopies()
{
    std::error_code error;
    return fs::exists("/Library/Application Support/Adobe/CEP/extensions/co.plim.panel", error) ? 1 : 0;
}

Start startOnce(const char* program, const fs::path& home, int children)
{
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    const std::int64_t started = monotonicNanoseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LD_PRELOAD", PLIM_BENCH_PROBE, 1);
        setenv("PLIM_BENCH_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("PLIM_BENCH_CHILDREN", std::to_string(children).c_str(), 1);
        setenv("PLIM_BENCH_HOME", home.c_str(), 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            text.append(buffer, size_t(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (text.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(program) + " did not paint a frame");
    }
    const auto since = [started](std::int64_t at) { return double(at - started) / 1e9; };
    std::istringstream line(text);
    std::int64_t frame = 0;
    long peakAtFrameKiB = 0;
    long peakKiB = 0;
    long childrenPeakKiB = 0;
    line >> frame >> peakAtFrameKiB >> peakKiB >> childrenPeakKiB;
    Start start{since(frame),
                double(peakAtFrameKiB) * 1024.0,
                double(peakKiB) * 1024.0,
                double(childrenPeakKiB) * 1024.0,
                {}};
    Child child;
    std::int64_t childStart = 0;
    std::int64_t childEnd = 0;
    long childPeakKiB = 0;
    while (line >> child.kind >> childStart >> childEnd >> childPeakKiB) {
        child.started = since(childStart);
        child.answered = since(childEnd);
        child.peakBytes = double(childPeakKiB) * 1024.0;
        start.children.push_back(child);
    }
    if (int(start.children.size()) < children) {
        throw std::runtime_error(std::string(program) + ": not every check answered");
    }
    return start;
}

// A busy loop on every core for as long as it lives.
class Load
{
public:
    Load()
    {
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile std::uint64_t spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            m_children.push_back(pid);
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    ~Load()
    {
        for (const pid_t pid : m_children) {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

private:
    std::vector<pid_t> m_children;
};

std::map<std::string, std::vector<Start>> samples;

Home& home(bool manyApplications)
{
    static Home many(true);
    static Home none(false);
    return manyApplications ? many : none;
}

void startToFirstFrame(benchmark::State& state, const std::string& name, const char* program,
                       bool manyApplications, int children, bool loaded)
{
    const fs::path& staged = home(manyApplications).tmp.path();
    for (auto _ : state) {
        std::unique_ptr<Load> load = loaded ? std::make_unique<Load>() : nullptr;
        const Start start = startOnce(program, staged, children);
        state.SetIterationTime(start.frame);
        samples[name].push_back(start);
    }
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Field> double medianOf(const std::string& name, Field field)
{
    std::vector<double> values;
    for (const Start& start : samples.at(name)) {
        values.push_back(field(start));
    }
    return median(values);
}

double fastestOf(const std::string& name)
{
    double fastest = samples.at(name).front().frame;
    for (const Start& start : samples.at(name)) {
        fastest = std::min(fastest, start.frame);
    }
    return fastest;
}

// The median of one kind of child's field over the application's runs; for several children of a
// kind in a run, the last to answer.
double childMedian(const std::string& name, const std::string& kind, double Child::*field)
{
    std::vector<double> values;
    for (const Start& start : samples.at(name)) {
        double last = -1;
        for (const Child& child : start.children) {
            if (child.kind == kind) {
                last = std::max(last, child.*field);
            }
        }
        if (last >= 0) {
            values.push_back(last);
        }
    }
    return median(values);
}

// How long after the first frame the first child started, at the least over every run: a child
// started before the frame shows as a negative figure.
double firstChildAfterFrame(const std::string& name)
{
    double least = 1e9;
    for (const Start& start : samples.at(name)) {
        for (const Child& child : start.children) {
            least = std::min(least, child.started - start.frame);
        }
    }
    return least;
}

constexpr double mebibyte = 1024.0 * 1024.0;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int checks = 2 + systemCopies();
    // Interleaved, so that both see the same state of the machine.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("StartToFirstFrame/minimal_window", startToFirstFrame, "minimal",
                                     PLIM_MINIMAL_WINDOW, true, 0, false)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("StartToFirstFrame/text_window", startToFirstFrame, "text",
                                     PLIM_TEXT_WINDOW, true, 0, false)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("StartToFirstFrame/plim_panel_installer", startToFirstFrame, "app",
                                     PLIM_APP, true, checks, false)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("Loaded/StartToFirstFrame/no_applications", startToFirstFrame,
                                     "loadedNone", PLIM_APP, false, checks, true)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Loaded/StartToFirstFrame/many_applications", startToFirstFrame,
                                     "loadedMany", PLIM_APP, true, checks, true)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!samples.count("minimal") || !samples.count("app")) {
        return 0;
    }

    const auto frame = [](const Start& s) { return s.frame; };
    const auto peakAtFrame = [](const Start& s) { return s.peakAtFrameBytes; };
    const auto peak = [](const Start& s) { return s.peakBytes; };
    const auto childrenPeak = [](const Start& s) { return s.childrenPeakBytes; };
    const double timeRatio = medianOf("app", frame) / medianOf("minimal", frame);
    const double memoryRatio = medianOf("app", peakAtFrame) / medianOf("minimal", peakAtFrame);
    const double wholeRunMemoryRatio = medianOf("app", peak) / medianOf("minimal", peak);
    std::printf("\nplim-panel-installer against a minimal Qt Widgets window (%zu starts each, medians):\n",
                samples.at("app").size());
    std::printf("  start to first painted frame: %.1f ms against %.1f ms (fastest %.1f ms against %.1f ms)\n",
                medianOf("app", frame) * 1e3, medianOf("minimal", frame) * 1e3, fastestOf("app") * 1e3,
                fastestOf("minimal") * 1e3);
    double floorRatio = -1;
    double overFloor = -1;
    if (samples.count("text")) {
        floorRatio = medianOf("text", frame) / medianOf("minimal", frame);
        overFloor = medianOf("app", frame) / medianOf("text", frame);
        std::printf("  the same texts in the same fonts with the same menus, in plain labels: %.1f ms "
                    "(fastest %.1f ms)\n",
                    medianOf("text", frame) * 1e3, fastestOf("text") * 1e3);
    }
    std::printf("  peak memory of the program itself by the first frame: %.1f MiB against %.1f MiB\n",
                medianOf("app", peakAtFrame) / mebibyte, medianOf("minimal", peakAtFrame) / mebibyte);
    std::printf("  and by its end, once the checks have answered: %.1f MiB against %.1f MiB\n",
                medianOf("app", peak) / mebibyte, medianOf("minimal", peak) / mebibyte);
    std::printf("  beside it, the children the window starts once its first frame is painted:\n");
    std::printf("    the first started %.1f ms after the frame at the earliest\n",
                firstChildAfterFrame("app") * 1e3);
    std::printf("    the carried archive's check answered %.1f ms from the start, peak memory %.1f MiB\n",
                childMedian("app", "archive", &Child::answered) * 1e3,
                childMedian("app", "archive", &Child::peakBytes) / mebibyte);
    std::printf("    the installed copy's health answered %.1f ms from the start, peak memory %.1f MiB\n",
                childMedian("app", "copy", &Child::answered) * 1e3,
                childMedian("app", "copy", &Child::peakBytes) / mebibyte);
    std::printf("    the largest child (getrusage RUSAGE_CHILDREN): %.1f MiB\n",
                medianOf("app", childrenPeak) / mebibyte);
    double searchRatio = -1;
    if (samples.count("loadedNone") && samples.count("loadedMany")) {
        searchRatio = medianOf("loadedMany", frame) / medianOf("loadedNone", frame);
        std::printf("  with a busy loop on every core, start to first painted frame with 320 applications "
                    "installed: %.1f ms against %.1f ms with none\n",
                    medianOf("loadedMany", frame) * 1e3, medianOf("loadedNone", frame) * 1e3);
    }
    std::printf("time ratio %.2f (limit 1.30)\n", timeRatio);
    if (floorRatio > 0) {
        std::printf(
            "the texts alone against the minimal window %.2f; the application against the texts alone "
            "%.2f\n",
            floorRatio, overFloor);
    }
    std::printf("memory ratio by the first frame %.2f (limit 1.20), by the end %.2f\n", memoryRatio,
                wholeRunMemoryRatio);
    if (searchRatio > 0) {
        std::printf("first frame with applications / without, under load %.2f (target 1.00: the search "
                    "runs after the frame)\n",
                    searchRatio);
    }
    return 0;
}
