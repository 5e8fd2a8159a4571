// The main of a benchmark that shows Qt widgets: on the offscreen platform unless
// QT_QPA_PLATFORM names another.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace fwbench {

inline int RunQtBenchmarks(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace fwbench
