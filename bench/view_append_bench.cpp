// The Qt view's log: a line appended to a log of 100 000 lines costs no more than
// twice one appended to an empty log, shown and painted on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "Panels.h"
#include "engine.h"
#include "log_growth.h"
#include "noop_callbacks.h"
#include "qt_main.h"
#include "qt_view.h"

namespace {

constexpr int kBatch = 500;

struct ShownPanel {
    std::shared_ptr<cvi::QtView> view = std::make_shared<cvi::QtView>();
    int panel = 0;

    ShownPanel() {
        cvi::Attach(view);
        cvi::SetProjectDirOverride(std::string(FW_PANELS_DIR));
        fwbench::RegisterNoopCallbacks();
        panel = LoadPanel(0, "Main_EN2.uir", 1);
        DisplayPanel(panel);
        view->ApplyPending();
        QCoreApplication::processEvents();
    }
    ~ShownPanel() {
        cvi::Detach();
        view->Shutdown();
    }

    // One line as the operator gets it: into the model, onto the widget, and
    // (unless only the insertion is measured) painted.
    void AppendLine(bool paint = true) {
        SetCtrlVal(panel, MAIN_INFO_LOG, fwbench::kLogLine);
        view->ApplyPending();
        if (paint) QCoreApplication::processEvents();
    }

    // Set-up only: a thousand lines per call, so filling takes seconds, not minutes.
    void Fill(long lines) {
        std::string chunk;
        for (int line = 0; line < 1000; ++line) chunk += fwbench::kLogLine;
        for (long line = 0; line + 1000 <= lines; line += 1000) {
            SetCtrlVal(panel, MAIN_INFO_LOG, chunk.c_str());
        }
        for (long line = lines - lines % 1000; line < lines; ++line) {
            SetCtrlVal(panel, MAIN_INFO_LOG, fwbench::kLogLine);
        }
        view->ApplyPending();
        QCoreApplication::processEvents();
    }
};

void BM_ViewLogAppend(benchmark::State& state) {
    ShownPanel shown;
    if (shown.panel <= 0) {
        state.SkipWithError("the main panel does not load");
        return;
    }
    shown.Fill(state.range(0));
    for (auto _ : state) shown.AppendLine();
    state.counters["lines_before"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ViewLogAppend)->Arg(0)->Arg(100000)->Iterations(kBatch)->Unit(benchmark::kMicrosecond);

double SecondsPerLine(long lines, bool paint) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        ShownPanel shown;
        shown.Fill(lines);
        const auto start = std::chrono::steady_clock::now();
        for (int line = 0; line < kBatch; ++line) shown.AppendLine(paint);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kBatch);
    }
    return best;
}

// Arg 1: painted as shown; arg 0: the insertion into the widget alone, which
// painting (the same for any length) would otherwise hide.
void BM_ViewLogAppendGrowth(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        const double first = SecondsPerLine(0, paint);
        const double late = SecondsPerLine(100000, paint);
        fwbench::ReportLogGrowth(state, first, late, "us", 1e6);
    }
}
BENCHMARK(BM_ViewLogAppendGrowth)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) { return fwbench::RunQtBenchmarks(argc, argv); }
