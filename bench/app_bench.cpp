// Start to first painted frame, and peak memory, of the real application against a minimal Qt
// Widgets window built in the same tree, both started as fresh processes on the offscreen platform
// and timed in the same run. A probe preloaded into each reports its first frame and ends it. The
// window learns the carried archive's verdict from a child, `plim-panel verify --json`, which
// runs beside it: its time and peak memory are measured too, so no cost leaves the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Start
{
    double seconds;   // from fork to the first painted frame
    double peakBytes; // the process's peak resident memory
};

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Start startOnce(const char* program)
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
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[64];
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
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (text.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(program) + " did not paint a frame");
    }
    return {double(std::stoll(text) - started) / 1e9, double(usage.ru_maxrss) * 1024.0};
}

// The verifier child over the carried archive, from fork to its end.
Start verifyOnce()
{
    const std::int64_t started = monotonicNanoseconds();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) {
            _exit(127);
        }
        execl(PLIM_CLI_PROGRAM, PLIM_CLI_PROGRAM, "verify", "--json", PLIM_CARRIED_ZXP,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        throw std::runtime_error("plim-panel verify did not run");
    }
    return {double(monotonicNanoseconds() - started) / 1e9, double(usage.ru_maxrss) * 1024.0};
}

std::map<std::string, std::vector<Start>> samples;

void verifyChild(benchmark::State& state)
{
    for (auto _ : state) {
        const Start run = verifyOnce();
        state.SetIterationTime(run.seconds);
        samples["child"].push_back(run);
    }
}

void startToFirstFrame(benchmark::State& state, const char* name, const char* program)
{
    for (auto _ : state) {
        const Start start = startOnce(program);
        state.SetIterationTime(start.seconds);
        samples[name].push_back(start);
    }
    const auto& runs = samples[name];
    double peak = 0;
    for (const Start& run : runs) {
        peak = std::max(peak, run.peakBytes);
    }
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double fastestOf(const std::string& name)
{
    double fastest = samples.at(name).front().seconds;
    for (const Start& start : samples.at(name)) {
        fastest = std::min(fastest, start.seconds);
    }
    return fastest;
}

double medianOf(const std::string& name, double Start::*field)
{
    std::vector<double> values;
    for (const Start& start : samples.at(name)) {
        values.push_back(start.*field);
    }
    return median(values);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Interleaved, so that both see the same state of the machine.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("StartToFirstFrame/minimal_window", startToFirstFrame, "minimal",
                                     PLIM_MINIMAL_WINDOW)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("StartToFirstFrame/plim_panel_installer", startToFirstFrame, "app",
                                     PLIM_APP)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("VerifyChild/plim_panel_verify", verifyChild)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!samples.count("minimal") || !samples.count("app")) {
        return 0;
    }

    // The time ratio compares the fastest starts, the ones least disturbed by whatever else the
    // machine is doing; the medians are shown beside them. Peak memory hardly varies.
    const double timeRatio = fastestOf("app") / fastestOf("minimal");
    const double memoryRatio = medianOf("app", &Start::peakBytes) / medianOf("minimal", &Start::peakBytes);
    std::printf("\nplim-panel-installer against a minimal Qt Widgets window (%zu starts each):\n",
                samples.at("app").size());
    std::printf("  start to first painted frame, fastest: %.1f ms against %.1f ms\n", fastestOf("app") * 1e3,
                fastestOf("minimal") * 1e3);
    std::printf("  start to first painted frame, median: %.1f ms against %.1f ms\n",
                medianOf("app", &Start::seconds) * 1e3, medianOf("minimal", &Start::seconds) * 1e3);
    std::printf("  peak memory, median: %.1f MiB against %.1f MiB\n",
                medianOf("app", &Start::peakBytes) / 1048576.0,
                medianOf("minimal", &Start::peakBytes) / 1048576.0);
    if (samples.count("child")) {
        std::printf(
            "  beside it, the verifier child (plim-panel verify --json): fastest %.1f ms, median %.1f ms, "
            "peak memory %.1f MiB\n",
            fastestOf("child") * 1e3, medianOf("child", &Start::seconds) * 1e3,
            medianOf("child", &Start::peakBytes) / 1048576.0);
    }
    std::printf("time ratio %.2f (limit 1.30)\n", timeRatio);
    std::printf("memory ratio %.2f (limit 1.20)\n", memoryRatio);
    return 0;
}
