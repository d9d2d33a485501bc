#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

// A console reporter that also keeps each benchmark's representative run (the median when there
// are repetitions) so that main can print a summary with ratios after the runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double ms = 0; // adjusted real time, in the benchmark's unit (milliseconds here)
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool representative =
                run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
            if (!representative || run.error_occurred)
                continue;
            Result& result = results[run.run_name.function_name];
            result.ms = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
        }
    }

    std::map<std::string, Result> results;
};
