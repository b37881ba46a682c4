// How the survey, a direct install and the health check compare with the least the system must do
// for them: the survey against the bare system calls it cannot avoid; an install of a large signed
// panel, which checks every file of the copy it put in place, against plain unzip into a fresh
// folder, one mv and sha256sum over every unpacked file (and, beside it, against the old floor
// without the hashing); the health check of the installed panel against sha256sum over the same
// folder. The install is measured as the user who runs the benchmark (root checks its own copy of
// the archive and fixes owners) and, when that is root, also as a user without privileges, as staff
// run it. The last lines print the ratios.
#include "bench/large_panel.h"
#include "bench/recording_reporter.h"
#include "installer/health.h"
#include "installer/plim_panel_installer.h"
#include "installer/signature_verifier.h"
#include "installer/survey.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::filesystem::path extensionsUnderHome = "Library/Application Support/Adobe/CEP/extensions";

// A machine with the panel in the user folder and no system folder.
struct SurveyMachine
{
    PlimTest::TempDir tmp;
    std::filesystem::path home = tmp / "home";
    std::filesystem::path system = tmp / "system/extensions";
    std::filesystem::path resources = tmp / "resources";

    SurveyMachine()
    {
        PlimTest::writePanel(home / extensionsUnderHome / "co.plim.panel", {.version = "1.1.0"});
        PlimTest::writeFile(resources / "PlimPanel.zxp", "stands for the archive");
        PlimTest::writeFile(resources / "PlimPanel.version", "1.2.0\n");
        std::filesystem::create_directories(tmp / "system");
    }
};

SurveyMachine& surveyMachine()
{
    static SurveyMachine machine;
    return machine;
}

void readWhole(const char* path)
{
    char buffer[16384];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
}

// What any survey of this machine must ask the system: the archive's existence and the version
// file; per folder one lstat of the panel's place, its manifest and the writability checks (for
// the missing system folder, the climb to its parent).
void SurveySystemCallFloor(benchmark::State& state)
{
    auto& machine = surveyMachine();
    const auto zxp = (machine.resources / "PlimPanel.zxp").string();
    const auto version = (machine.resources / "PlimPanel.version").string();
    const auto user = (machine.home / extensionsUnderHome).string();
    const auto userPlace = user + "/co.plim.panel";
    const auto manifest = userPlace + "/CSXS/manifest.xml";
    const auto csxs = userPlace + "/CSXS";
    const auto system = machine.system.string();
    const auto systemPlace = system + "/co.plim.panel";
    const auto systemParent = machine.system.parent_path().string();
    for (auto _ : state) {
        struct stat info
        {
        };
        benchmark::DoNotOptimize(stat(zxp.c_str(), &info));
        readWhole(version.c_str());
        benchmark::DoNotOptimize(lstat(userPlace.c_str(), &info));
        readWhole(manifest.c_str());
        benchmark::DoNotOptimize(stat(user.c_str(), &info));
        benchmark::DoNotOptimize(access(user.c_str(), W_OK));
        benchmark::DoNotOptimize(access(userPlace.c_str(), W_OK));
        benchmark::DoNotOptimize(access(csxs.c_str(), W_OK));
        benchmark::DoNotOptimize(lstat(systemPlace.c_str(), &info));
        benchmark::DoNotOptimize(stat(system.c_str(), &info));
        benchmark::DoNotOptimize(stat(systemParent.c_str(), &info));
        benchmark::DoNotOptimize(access(systemParent.c_str(), W_OK));
    }
}
BENCHMARK(SurveySystemCallFloor);

void SurveyPlan(benchmark::State& state)
{
    auto& machine = surveyMachine();
    const PlimPanelInstaller installer{
        .home = machine.home, .systemExtensions = machine.system, .resources = machine.resources};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Installer::plan(installer));
    }
}
BENCHMARK(SurveyPlan);

// The large panel as the installer carries it.
struct LargePanel
{
    PlimTest::TempDir tmp;
    std::filesystem::path resources = tmp / "resources";
    std::filesystem::path extensions = tmp / "extensions";

    // The extensions folder of a user without privileges, who may read the archive.
    std::filesystem::path userExtensions = tmp / "user-extensions";

    LargePanel()
    {
        PlimTest::TempDir staging;
        const auto panel = staging / "panel";
        PlimBench::writeLargePanel(panel);
        auto files = Signature::readPanelFolder(panel);
        if (auto* problem = std::get_if<Signature::Problem>(&files)) {
            throw std::runtime_error(problem->reason);
        }
        std::filesystem::create_directories(resources);
        if (auto problem =
                Signature::writeSignedArchive(std::get<std::vector<Signature::PanelFile>>(files),
                                              PlimTest::testSigner(), resources / "PlimPanel.zxp")) {
            throw std::runtime_error(problem->reason);
        }
        std::filesystem::create_directories(extensions);
        std::filesystem::create_directories(userExtensions);
        std::filesystem::permissions(tmp.path(), std::filesystem::perms(0711));
        std::filesystem::permissions(resources, std::filesystem::perms(0755));
        std::filesystem::permissions(resources / "PlimPanel.zxp", std::filesystem::perms(0644));
        if (geteuid() == 0 &&
            chown(userExtensions.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup) != 0) {
            std::perror("chown");
        }
    }
};

LargePanel& largePanel()
{
    static LargePanel panel;
    return panel;
}

// sha256sum over every file of a folder: the least a check of each file's digest must do.
void hashEveryFile(const Platform::ProcessRunner& runner, const std::filesystem::path& folder)
{
    runner.run("/usr/bin/find", {folder.string(), "-type", "f", "-exec", "/usr/bin/sha256sum", "{}", "+"});
}

// Unzips the large panel beside its place and moves it in, then, when `hash`, hashes every file.
void unzipAndMove(benchmark::State& state, bool hash)
{
    auto& panel = largePanel();
    const auto runner = Platform::defaultProcessRunner();
    const auto fresh = panel.extensions / ".fresh";
    const auto place = panel.extensions / "co.plim.panel";
    for (auto _ : state) {
        state.PauseTiming();
        PlimTest::TempDir::removeAll(place);
        PlimTest::TempDir::removeAll(fresh);
        state.ResumeTiming();
        runner->run("/usr/bin/unzip",
                    {"-q", (panel.resources / "PlimPanel.zxp").string(), "-d", fresh.string()});
        runner->run("/bin/mv", {fresh.string(), place.string()});
        if (hash) {
            hashEveryFile(*runner, place);
        }
    }
}

void InstallUnzipAndMoveFloor(benchmark::State& state)
{
    unzipAndMove(state, false);
}
BENCHMARK(InstallUnzipAndMoveFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

void InstallUnzipMoveAndHashFloor(benchmark::State& state)
{
    unzipAndMove(state, true);
}
BENCHMARK(InstallUnzipMoveAndHashFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// The install as the command line makes it: the carried archive was verified before (in the window,
// at launch), the install runs the script and checks the copy it put in place.
PlimPanelInstaller signedInstaller(const LargePanel& panel)
{
    return {.resources = panel.resources, .verifier = Installer::signatureVerifier()};
}

void InstallDirect(benchmark::State& state)
{
    auto& panel = largePanel();
    const auto installer = signedInstaller(panel);
    const auto verified = installer.verifyBundledZXP();
    const auto place = panel.extensions / "co.plim.panel";
    for (auto _ : state) {
        state.PauseTiming();
        PlimTest::TempDir::removeAll(place);
        state.ResumeTiming();
        installer.install({panel.extensions, false}, "1.2.0", verified);
    }
}
BENCHMARK(InstallDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

void InstallDirectUnprivileged(benchmark::State& state)
{
    auto& panel = largePanel();
    const auto installer = signedInstaller(panel);
    const auto verified = installer.verifyBundledZXP();
    const auto place = panel.userExtensions / "co.plim.panel";
    for (auto _ : state) {
        state.PauseTiming();
        PlimTest::TempDir::removeAll(place);
        state.ResumeTiming();
        const auto run = PlimTest::runUnprivileged([&] {
            try {
                installer.install({panel.userExtensions, false}, "1.2.0", verified);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            return std::string();
        });
        if (!run.output || !run.output->empty()) {
            state.SkipWithError(run.output ? run.output->c_str() : run.whyNot.c_str());
            break;
        }
    }
}
BENCHMARK(InstallDirectUnprivileged)->Unit(benchmark::kMillisecond)->Iterations(10);

// The large panel installed in a user's folder, for the health check.
struct InstalledPanel
{
    std::filesystem::path home = largePanel().tmp / "health-home";
    std::filesystem::path place = home / extensionsUnderHome / "co.plim.panel";

    InstalledPanel()
    {
        std::filesystem::create_directories(place.parent_path());
        Platform::defaultProcessRunner()->run(
            "/usr/bin/unzip",
            {"-q", (largePanel().resources / "PlimPanel.zxp").string(), "-d", place.string()});
    }
};

InstalledPanel& installedPanel()
{
    static InstalledPanel panel;
    return panel;
}

void HealthHashFloor(benchmark::State& state)
{
    const auto& panel = installedPanel();
    const auto runner = Platform::defaultProcessRunner();
    for (auto _ : state) {
        hashEveryFile(*runner, panel.place);
    }
}
BENCHMARK(HealthHashFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

void healthCheck(benchmark::State& state, std::shared_ptr<const Installer::Verifier> verifier)
{
    const auto& panel = installedPanel();
    const PlimPanelInstaller installer{.home = panel.home,
                                       .systemExtensions = largePanel().tmp / "no-system",
                                       .resources = largePanel().resources,
                                       .verifier = std::move(verifier)};
    for (auto _ : state) {
        const auto health = Installer::checkHealth(installer.verifier, Installer::survey(installer));
        if (!health.user || !Signature::isValid(health.user->verdict)) {
            state.SkipWithError("the installed panel does not verify");
            break;
        }
    }
}
// In this process, as the command line checks; through the command line as a child, as the window does.
BENCHMARK_CAPTURE(healthCheck, InProcess, Installer::signatureVerifier())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(healthCheck, Child, Installer::childVerifier(std::filesystem::path(PLIM_CLI_PROGRAM)))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("survey / system-call floor: %.2fx (target within 2x)\n",
                reporter.ratio("SurveyPlan", "SurveySystemCallFloor"));
    std::printf("direct install as %s / unzip + mv + sha256sum of every file: %.2fx (target within 1.2x); "
                "/ unzip + mv: %.2fx\n",
                geteuid() == 0 ? "root" : "the current user",
                reporter.ratio("InstallDirect/iterations:10", "InstallUnzipMoveAndHashFloor/iterations:10"),
                reporter.ratio("InstallDirect/iterations:10", "InstallUnzipAndMoveFloor/iterations:10"));
    std::printf(
        "direct install as an unprivileged user / unzip + mv + sha256sum of every file: %.2fx (target "
        "within 1.2x); / unzip + mv: %.2fx\n",
        reporter.ratio("InstallDirectUnprivileged/iterations:10",
                       "InstallUnzipMoveAndHashFloor/iterations:10"),
        reporter.ratio("InstallDirectUnprivileged/iterations:10", "InstallUnzipAndMoveFloor/iterations:10"));
    std::printf(
        "health check of the installed panel / sha256sum of every file: %.2fx in process, %.2fx through "
        "the child (target within 1.0x)\n",
        reporter.ratio("healthCheck/InProcess/iterations:10", "HealthHashFloor/iterations:10"),
        reporter.ratio("healthCheck/Child/iterations:10", "HealthHashFloor/iterations:10"));
    benchmark::Shutdown();
    return 0;
}
