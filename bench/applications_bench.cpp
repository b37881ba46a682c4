// What looking for the installed Adobe applications costs, and that the window's first frame does
// not pay it. The search over an applications folder with every host, several years side by side,
// and a few hundred other applications is set against the least the system must do for it
// (listing the folders and reading each candidate's Info.plist whole, nothing parsed). The model's
// start on the main thread, what happens before the first frame, is timed with and without those
// applications: the search runs on the background queue, beside the survey, so the two match. The
// last lines print the ratios.
#include "bench/recording_reporter.h"
#include "installer/host_applications.h"
#include "installer/signature_verifier.h"
#include "model/plim_panel_model.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "tests/support/app_bundle.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A Mac's applications: every host for five years, a user's own copy, and 300 other applications.
struct ApplicationsMachine
{
    PlimTest::TempDir tmp;
    fs::path system = tmp / "Applications";
    fs::path home = tmp / "home";
    fs::path bareHome = tmp / "bare";

    ApplicationsMachine()
    {
        fs::create_directories(bareHome);
        PlimTest::makeAdobeYears(system, 2021, 2025);
        PlimTest::makeAdobeApp(home / "Applications", "Adobe Photoshop 2026", "Adobe Photoshop 2026",
                               "com.adobe.Photoshop", "27.0");
        for (int i = 0; i < 300; ++i) {
            const std::string name = "Application " + std::to_string(i);
            PlimTest::makeBundle(
                system / (name + ".app"),
                PlimTest::infoPlist("org.example.app" + std::to_string(i), "1.0", PlimTest::PlistForm::xml));
        }
    }

    std::vector<fs::path> folders() const { return Installer::applicationsFolders(system, home); }
};

ApplicationsMachine& machine()
{
    static ApplicationsMachine staged;
    return staged;
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            found.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return found;
}

void readWhole(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    char buffer[16384];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

// Each folder listed, each Adobe release's folder listed, each candidate's Info.plist read.
void ApplicationSearchFloor(benchmark::State& state)
{
    for (auto _ : state) {
        for (const fs::path& folder : machine().folders()) {
            for (const std::string& name : names(folder)) {
                if (!name.starts_with("Adobe ")) {
                    continue;
                }
                for (const std::string& inner : names(folder / name)) {
                    if (inner.ends_with(".app")) {
                        readWhole(folder / name / inner / "Contents/Info.plist");
                    }
                }
            }
        }
    }
}
BENCHMARK(ApplicationSearchFloor);

void ApplicationSearch(benchmark::State& state)
{
    for (auto _ : state) {
        auto found = Installer::hostApplications(machine().folders());
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(ApplicationSearch);

// The model's start as the window's main thread runs it: the survey and the queued work, not
// the work itself, which the background queue runs after the frame.
void modelStart(benchmark::State& state, bool withApplications)
{
    ApplicationsMachine& m = machine();
    PlimPanelInstaller installer{.home = withApplications ? m.home : m.bareHome,
                                 .systemExtensions = m.tmp / "system/extensions"};
    installer.systemApplications = withApplications ? m.system : m.tmp / "none";
    installer.verifier = Installer::signatureVerifier();
    const auto running =
        std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{});
    for (auto _ : state) {
        auto queues = std::make_shared<Platform::ManualQueues>();
        auto model = PlimPanelModel::create(installer, queues, running);
        benchmark::DoNotOptimize(model);
        state.PauseTiming();
        queues->drainBackground();
        queues->drainMain();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(modelStart, WithApplications, true)->Iterations(300);
BENCHMARK_CAPTURE(modelStart, NoApplications, false)->Iterations(300);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("application search / listing and reading every candidate's Info.plist: %.2fx\n",
                reporter.ratio("ApplicationSearch", "ApplicationSearchFloor"));
    std::printf("model start on the main thread, 21 Adobe applications and 300 others / none: %.2fx "
                "(target 1.0x: the search is not on the main thread)\n",
                reporter.ratio("modelStart/WithApplications/iterations:300",
                               "modelStart/NoApplications/iterations:300"));
    benchmark::Shutdown();
    return 0;
}
