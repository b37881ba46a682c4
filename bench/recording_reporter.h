#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints as the console does and keeps each benchmark's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `name` over that of `floor`; -1 when either did not run.
    double ratio(const std::string& name, const std::string& floor) const
    {
        const auto a = seconds.find(name);
        const auto b = seconds.find(floor);
        return a == seconds.end() || b == seconds.end() || b->second <= 0 ? -1.0 : a->second / b->second;
    }
};
