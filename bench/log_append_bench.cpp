// The model's text box: appending the 100 000th line to a log costs no more than
// twice appending the first.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Panels.h"
#include "engine.h"
#include "headless_view.h"
#include "log_growth.h"
#include "noop_callbacks.h"

namespace {

constexpr int kBatch = 2000;
constexpr int kRounds = 7;

int LoadMainPanel() {
    cvi::Attach(std::make_shared<cvi::HeadlessView>());
    cvi::SetProjectDirOverride(std::string(FW_PANELS_DIR));
    fwbench::RegisterNoopCallbacks();
    return LoadPanel(0, "Main_EN2.uir", 1);
}

void Fill(int panel, long lines) {
    for (long line = 0; line < lines; ++line) SetCtrlVal(panel, MAIN_INFO_LOG, fwbench::kLogLine);
}

void BM_ModelLogAppend(benchmark::State& state) {
    const int panel = LoadMainPanel();
    if (panel <= 0) {
        state.SkipWithError("the main panel does not load");
        return;
    }
    Fill(panel, state.range(0));
    for (auto _ : state) SetCtrlVal(panel, MAIN_INFO_LOG, fwbench::kLogLine);
    state.counters["lines_before"] = static_cast<double>(state.range(0));
    cvi::Detach();
}
BENCHMARK(BM_ModelLogAppend)->Arg(0)->Arg(100000)->Iterations(kBatch);

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds per line of a batch appended to a log that holds `lines` already,
// in a process of its own: each size starts from the same fresh memory (in one
// process a batch may reuse pages an earlier round freed, and the first touch of
// a page, the same at any size, decides the figure). Thread CPU time, so another
// program's turn on a busy machine does not count. Negative when it failed.
double SecondsPerLine(long lines) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        double perLine = -1;
        // A few lines on a panel of their own first, so the code is warm for both
        // sizes; too few to leave freed pages the batch could reuse.
        if (const int warm = LoadMainPanel(); warm > 0) {
            Fill(warm, 100);
            DiscardPanel(warm);
        }
        const int panel = LoadPanel(0, "Main_EN2.uir", 1);
        if (panel > 0) {
            Fill(panel, lines);
            const double start = ThreadCpuSeconds();
            Fill(panel, kBatch);
            perLine = (ThreadCpuSeconds() - start) / kBatch;
        }
        const bool sent = write(channel[1], &perLine, sizeof perLine) == sizeof perLine;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    double perLine = -1;
    if (child < 0 || read(channel[0], &perLine, sizeof perLine) != sizeof perLine) perLine = -1;
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return perLine;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ModelLogAppendGrowth(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> first, late;
        for (int round = 0; round < kRounds; ++round) {  // alternately: both see the same machine
            first.push_back(SecondsPerLine(0));
            late.push_back(SecondsPerLine(100000));
            if (first.back() <= 0 || late.back() <= 0) {
                state.SkipWithError("a measuring process failed");
                return;
            }
        }
        fwbench::ReportLogGrowth(state, Median(first), Median(late), "ns", 1e9);
    }
}
BENCHMARK(BM_ModelLogAppendGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
