// Start-up of the built program, spawned with --startup-probe on the offscreen platform:
// spawn to first frame cold (a new profile with the disclosure accepted, so the shipped
// candles are copied during the run; target ≤ 1.5 s) and warm (the same profile again; target
// ≤ 0.7 s), the main thread's start-up work as the probe reports it (steps and first content;
// target ≤ 100 ms) and, cold, the copy's duration with the longest main-thread stall while it
// runs once the window is usable (start-up's own work and first paint are the figures above;
// target ≤ 50 ms). Each figure is the median of 5 launches, reported as counters. As a
// baseline for the stall on a busy machine, a bare 5 ms timer in this process reports its own
// longest lateness during each launch (baseline_stall_ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLaunches = 5;
constexpr auto kTick = std::chrono::milliseconds(5);  // the probe's own tick

struct Launch {
    double firstFrameMs = 0;                 // spawn to the probe's first line, measured here
    std::map<std::string, double> reported;  // figures the probe printed
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A new profile: its own XDG folders, the disclosure already accepted.
fs::path newProfile() {
    std::random_device random;
    const fs::path root =
        fs::temp_directory_path() / ("quillex-startup-bench-" + std::to_string(random()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "data");
    fs::create_directories(root / "config" / "Quillex");
    std::ofstream(root / "config" / "Quillex" / "defaults.json")
        << "{\"quillex_disclaimer_acceptedVersion\": 1}";
    return root;
}

double number(const QString& text, const QString& pattern) {
    const auto match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// A thread that wakes every tick and keeps its longest lateness: what the machine's load
// alone does to a timer while the program runs.
class BareTimer {
public:
    BareTimer()
        : thread_([this] {
              auto last = std::chrono::steady_clock::now();
              while (!stop_) {
                  std::this_thread::sleep_for(kTick);
                  const auto now = std::chrono::steady_clock::now();
                  longestMs_ = std::max(
                      longestMs_,
                      std::chrono::duration<double, std::milli>(now - last - kTick).count());
                  last = now;
              }
          }) {}
    double stop() {
        stop_ = true;
        thread_.join();
        return longestMs_;
    }

private:
    std::atomic<bool> stop_{false};
    double longestMs_ = 0;
    std::thread thread_;
};

Launch launch(const fs::path& profile) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString((profile / "home").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((profile / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((profile / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    BareTimer bare;
    QElapsedTimer timer;
    timer.start();
    process.start(
        QStringLiteral(QUILLEX_PROGRAM),
        {"--startup-probe", QStringLiteral("--application-id=io.quillex.bench%1").arg(::getpid())});
    Launch result;
    QByteArray out;
    while (!out.contains("first-frame") && process.waitForReadyRead(30'000))
        out += process.readAllStandardOutput();
    result.firstFrameMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(120'000);
    result.reported["baseline_stall_ms"] = bare.stop();
    out += process.readAllStandardOutput();
    const QString text = QString::fromUtf8(out);
    result.reported["main_thread_ms"] = number(text, "main-thread ([0-9.]+) ms");
    result.reported["steps_ms"] = number(text, "steps ([0-9.]+)");
    result.reported["content_ms"] = number(text, "content ([0-9.]+)\\)");
    result.reported["seeding_ms"] = number(text, "seeding ([0-9.]+) ms");
    result.reported["seeding_stall_ms"] = number(text, "longest main-thread stall ([0-9.]+) ms");
    if (process.exitCode() != 0) result.firstFrameMs = -1;
    return result;
}

void report(benchmark::State& state, const std::vector<Launch>& launches) {
    std::vector<double> frames;
    std::map<std::string, std::vector<double>> figures;
    for (const Launch& l : launches) {
        frames.push_back(l.firstFrameMs);
        for (const auto& [name, value] : l.reported)
            if (value >= 0) figures[name].push_back(value);
    }
    state.counters["first_frame_ms"] = median(frames);
    for (const auto& [name, values] : figures) state.counters[name] = median(values);
}

void BM_ColdStart(benchmark::State& state) {
    std::vector<Launch> launches;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path profile = newProfile();
        state.ResumeTiming();
        launches.push_back(launch(profile));
        state.SetIterationTime(launches.back().firstFrameMs / 1000);
        state.PauseTiming();
        fs::remove_all(profile);
        state.ResumeTiming();
    }
    report(state, launches);
}
BENCHMARK(BM_ColdStart)->Iterations(kLaunches)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WarmStart(benchmark::State& state) {
    const fs::path profile = newProfile();
    (void)launch(profile);  // seeds the cache
    std::vector<Launch> launches;
    for (auto _ : state) {
        launches.push_back(launch(profile));
        state.SetIterationTime(launches.back().firstFrameMs / 1000);
    }
    report(state, launches);
    fs::remove_all(profile);
}
BENCHMARK(BM_WarmStart)->Iterations(kLaunches)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
