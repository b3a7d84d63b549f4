#pragma once
// The main of a benchmark that shows widgets: an offscreen QApplication must exist before any
// benchmark runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <functional>

namespace quillex::bench {

// Runs the registered benchmarks; `onStart` runs once the application exists.
inline int runOffscreenBenchmarks(int argc, char** argv,
                                  const std::function<void()>& onStart = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (onStart) onStart();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quillex::bench
