// The logs' speed goal: a line appended to a log of 100 000 lines costs no more
// than twice one appended to an empty log.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace fwbench {

// Records the seconds per line of the first and the late line in `unit` ("ns",
// "us": `perSecond` of them to a second) and their ratio; a missed goal ends the
// row with an error.
inline void ReportLogGrowth(benchmark::State& state, double first, double late,
                            const std::string& unit, double perSecond) {
    state.counters["first_" + unit] = first * perSecond;
    state.counters["at_100k_" + unit] = late * perSecond;
    state.counters["ratio"] = late / first;
    if (late > 2 * first) {
        static std::string message;  // the state keeps only the pointer
        message = "a line at 100 000 costs more than twice the first: ratio " +
                  std::to_string(late / first);
        state.SkipWithError(message.c_str());
    }
}

}  // namespace fwbench
