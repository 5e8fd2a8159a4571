// The model's text box: appending the 100 000th line to a log costs no more than
// twice appending the first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine.h"
#include "headless_view.h"
#include "log_growth.h"
#include "noop_callbacks.h"

namespace {

constexpr int kInfoLog = 59;
constexpr int kBatch = 2000;

int LoadMainPanel() {
    cvi::Attach(std::make_shared<cvi::HeadlessView>());
    cvi::SetProjectDirOverride(std::string(FW_PANELS_DIR));
    fwbench::RegisterNoopCallbacks();
    return LoadPanel(0, "Main_EN2.uir", 1);
}

void Fill(int panel, long lines) {
    for (long line = 0; line < lines; ++line) SetCtrlVal(panel, kInfoLog, fwbench::kLogLine);
}

void BM_ModelLogAppend(benchmark::State& state) {
    const int panel = LoadMainPanel();
    if (panel <= 0) {
        state.SkipWithError("the main panel does not load");
        return;
    }
    Fill(panel, state.range(0));
    for (auto _ : state) SetCtrlVal(panel, kInfoLog, fwbench::kLogLine);
    state.counters["lines_before"] = static_cast<double>(state.range(0));
    cvi::Detach();
}
BENCHMARK(BM_ModelLogAppend)->Arg(0)->Arg(100000)->Iterations(kBatch);

// Seconds per line of a batch appended to a log that holds `lines` already; the
// best of five batches, so one reallocation of the text does not decide it.
double SecondsPerLine(long lines) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const int panel = LoadMainPanel();
        Fill(panel, lines);
        const auto start = std::chrono::steady_clock::now();
        Fill(panel, kBatch);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kBatch);
        cvi::Detach();
    }
    return best;
}

void BM_ModelLogAppendGrowth(benchmark::State& state) {
    for (auto _ : state) {
        const double first = SecondsPerLine(0);
        const double late = SecondsPerLine(100000);
        fwbench::ReportLogGrowth(state, first, late, "ns", 1e9);
    }
}
BENCHMARK(BM_ModelLogAppendGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
