// Verifying the large panel's archive against the least the same work needs: every entry
// unpacked and hashed, `unzip -p` piped into `sha256sum`. The last line prints the ratio.
#include "bench/large_panel.h"
#include "bench/recording_reporter.h"
#include "platform/process.h"
#include "signature/signature.h"
#include "signature/signing.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

struct SignedLargePanel
{
    PlimTest::TempDir tmp;
    std::filesystem::path archive = tmp / "PlimPanel.zxp";

    SignedLargePanel()
    {
        using namespace std::chrono;
        PlimBench::writeLargePanel(tmp / "panel");
        const auto now = floor<seconds>(system_clock::now());
        auto identity = Signature::makeIdentity({"Plim Bench", now - hours(24), now + hours(24 * 365), 2048});
        auto files = Signature::readPanelFolder(tmp / "panel");
        if (identity.index() != 0 || files.index() != 0 ||
            Signature::writeSignedArchive(std::get<0>(files), std::get<0>(identity), archive)) {
            throw std::runtime_error("cannot sign the large panel");
        }
    }
};

SignedLargePanel& signedLargePanel()
{
    static SignedLargePanel panel;
    return panel;
}

void VerifyUnzipAndHashFloor(benchmark::State& state)
{
    const auto& panel = signedLargePanel();
    const auto runner = Platform::defaultProcessRunner();
    for (auto _ : state) {
        runner->run("/bin/sh",
                    {"-c", "unzip -p \"$1\" | sha256sum >/dev/null", "floor", panel.archive.string()});
    }
}
BENCHMARK(VerifyUnzipAndHashFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

void VerifyArchive(benchmark::State& state)
{
    const auto& panel = signedLargePanel();
    for (auto _ : state) {
        const auto verified = Signature::verifyArchive(panel.archive, std::chrono::system_clock::now());
        if (!Signature::isValid(verified.verdict)) {
            state.SkipWithError(Signature::describe(verified.verdict).c_str());
            break;
        }
    }
}
BENCHMARK(VerifyArchive)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("signature verification / unzip -p | sha256sum: %.2fx (target within 1.2x)\n",
                reporter.ratio("VerifyArchive/iterations:10", "VerifyUnzipAndHashFloor/iterations:10"));
    benchmark::Shutdown();
    return 0;
}
