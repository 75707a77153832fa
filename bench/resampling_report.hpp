#pragma once
// A console reporter for the resampling benchmarks that also keeps the
// median time of each benchmark (or its single result without
// repetitions) and, where the benchmark computes it, the fastest
// repetition ("min", see add_minimum), for the summaries the benchmarks
// print at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output stays plain text.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                minima_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
    }

    /// Median real time per benchmark name, in the benchmark's unit.
    const std::map<std::string, double>& medians() const { return medians_; }
    /// The fastest repetition per benchmark name, where computed.
    const std::map<std::string, double>& minima() const { return minima_; }

private:
    std::map<std::string, double> medians_, minima_;
};

/// Makes the benchmark report its fastest repetition as the aggregate
/// "min": on a shared machine the least disturbed run.
inline benchmark::internal::Benchmark* add_minimum(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics("min", [](const std::vector<double>& v) {
        double least = v.empty() ? 0.0 : v[0];
        for (double x : v) least = x < least ? x : least;
        return least;
    });
}
