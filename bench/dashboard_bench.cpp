// The dashboard window offscreen over its own stores (40 symbols, two timeframes, a key
// stored so the summary line shows): building it with the card placeholder, the header's
// work per coordinator publish (status changes, and card-count changes that re-evaluate the
// Run All button), and the main thread's longest stall while a coordinator publishes 1,000
// changes a second for 5 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "alerts/InAppBannerStore.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/BacktestDashboardView.h"
#include "app/DashboardCardArea.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/StartupState.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"
#include "platform/SerialQueue.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/SecretsVault.h"
#include "settings/SettingsSaveStatus.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex;

namespace {

// A keyring in memory.
class MapSecretStore final : public platform::SecretStore {
public:
    platform::SecretRead read(const std::string& service, const std::string& account) override {
        const auto it = items_.find({service, account});
        if (it == items_.end()) return {platform::SecretStatus::notFound, {}, {}};
        return {platform::SecretStatus::ok, it->second, {}};
    }
    // The map is shared by all services, so this scans the whole of it and returns the matching
    // entries under the account name alone.
    platform::SecretList readAll(const std::string& service) override {
        platform::SecretList list{platform::SecretStatus::ok, {}, {}};
        for (const auto& [key, value] : items_)
            if (key.first == service) list.items[key.second] = value;
        return list;
    }
    platform::SecretWrite write(const std::string& service, const std::string& account,
                                const std::string& data, const std::string&) override {
        items_[{service, account}] = data;
        return {true, {}};
    }
    platform::SecretWrite remove(const std::string& service, const std::string& account) override {
        items_.erase({service, account});
        return {true, {}};
    }
    platform::SecretWrite removeAll(const std::string& service) override {
        std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
        return {true, {}};
    }

private:
    // Keyed by service and account together, so the same account name under two services stays two
    // entries.
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

// Members are constructed in declaration order, and later ones take references to earlier ones:
// the writer needs the defaults, the settings need both, and the credentials need the vault. Keep
// that order when adding a store. The coordinator and the phone store are pointers because their
// inputs are assembled in the constructor body.
struct World {
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    session::SymbolListStore watchlist{{&writer, &defaults}};
    // The vault sits on the in-memory store, so saving the benchmark's credentials leaves the
    // desktop keyring alone.
    settings::SecretsVault vault{std::make_shared<MapSecretStore>(), "bench.quillex.dashboard"};
    marketdata::AlpacaCredentialsStore credentials{vault};
    // Must stay above the cache, whose initialiser reads it.
    std::filesystem::path cacheFolder =
        std::filesystem::temp_directory_path() / "quillex-dashboard-bench-cache";
    marketdata::HistoricalCandleCache cache{cacheFolder};
    alerts::InAppBannerStore banner;
    runall::BacktestReplaySpeedStore speed{defaults};
    platform::SerialQueue relayQueue{"DashboardBenchRelay"};
    std::unique_ptr<alerts::PhoneAlertsStore> phone;
    app::StartupState startup;
    app::QuillexDisclaimerStore disclaimer{defaults, platform::Clock::shared(), {"0.1.0", "1"}};
    session::CapitalTimelineStore timeline;
    settings::SettingsSaveStatus saveStatus{defaults};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;

    World() {
        settings.setEnabledGranularities({"5m", "15m"});
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        // The environment carries pointers to members of this World, so the phone store must not
        // outlive it.
        alerts::PhoneAlertsStore::Environment env;
        env.flavor = [] { return alerts::AppFlavor::none; };
        env.defaults = &defaults;
        env.vault = &vault;
        env.clock = &platform::Clock::shared();
        env.relayQueue = &relayQueue;
        phone = std::make_unique<alerts::PhoneAlertsStore>(std::move(env));
        (void)credentials.save(QStringLiteral("KEY"), QStringLiteral("SECRET"));
    }

    // Each call builds a new window over the same stores, so whatever an earlier benchmark left in
    // the coordinator is what the next window starts from. The caller owns the view.
    std::unique_ptr<app::BacktestDashboardView> makeView() {
        app::DashboardServices services;
        services.cardArea = [](const app::DashboardStores& s) {
            return new app::DashboardCardPlaceholder(s);
        };
        // Starting a run does nothing here; the benchmarks drive the coordinator directly instead.
        services.startRunAll = [](const std::vector<std::string>&, std::int64_t) {};
        services.shippedFolder = [] { return std::optional<std::filesystem::path>(); };
        services.summaryLine.chart.settings = &settings;
        services.summaryLine.chart.capitalLimitUSD = [] { return std::int64_t{25'000}; };
        services.timelineSources.settings = &settings;
        services.timelineSources.symbols = &watchlist;
        auto view = std::make_unique<app::BacktestDashboardView>(
            app::DashboardStores{*coordinator, watchlist, settings, credentials, cache, banner,
                                 speed, *phone, startup, disclaimer, timeline, saveStatus},
            std::move(services));
        view->resize(1280, 760);
        view->show();
        // Delivers the events that showing the window has queued, so a build timing includes them
        // and the publish benchmarks begin with a window that has already handled them.
        QCoreApplication::processEvents();
        return view;
    }
};

World& world() {
    // Built on first use, since a namespace-scope object would be constructed before main runs. It
    // is never deleted, so no store is destroyed during static destruction, after the application
    // object may be gone.
    static World* w = new World;
    return *w;
}

// Takes a copy, so sorting leaves the caller's samples in their order. An even count yields the
// upper middle value: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_BuildDashboard(benchmark::State& state) {
    // Fetched before the loop, so constructing the stores is not counted as building the
    // dashboard.
    auto& w = world();
    for (auto _ : state) {
        auto view = w.makeView();
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        // Objects released with deleteLater wait for a deferred-delete event, which a plain
        // processEvents call outside a running loop does not deliver. Sending them explicitly,
        // while timing is paused, keeps old widgets from piling up over the 20 rounds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildDashboard)->Unit(benchmark::kMillisecond)->Iterations(20);

// One publish and the event-loop turn that follows it, timed one by one; the counter is the
// median of 10,000 (the target).
template <typename Publish>
void measurePublishes(benchmark::State& state, Publish publish) {
    auto& w = world();
    // Not used again by name, but it must live until the end of the function: it is the dashboard
    // whose reaction to each publish is being timed.
    auto view = w.makeView();
    w.coordinator->setIsRunning(true);
    w.coordinator->setTotalCount(80);
    // Flushes what the two setters above queued, so that it does not land in the first sample.
    QCoreApplication::processEvents();
    std::vector<double> micros;
    micros.reserve(10'000);
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int i = 0; i < 10'000; ++i) {
            timer.start();
            publish(*w.coordinator, i);
            QCoreApplication::processEvents();
            micros.push_back(timer.nsecsElapsed() / 1000.0);
        }
    }
    state.counters["median_us"] = median(micros);
    std::sort(micros.begin(), micros.end());
    // The median sorted its own copy, hence the sort above. For 10,000 samples the index is 9,900,
    // which leaves 99 samples after it.
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    // The coordinator is shared, so it is returned to idle for the next benchmark.
    w.coordinator->setIsRunning(false);
}

void BM_HeaderPerStatusChange(benchmark::State& state) {
    measurePublishes(state, [](runall::BacktestRunAllCoordinator& c, int i) {
        // The remainder runs from 0 to 79 and wraps, so consecutive publishes carry different
        // values and none repeats the one before.
        c.setStatusMessage("Running " + std::to_string(i % 80) + "/80");
        c.setCompletedCount(i % 80);
    });
}
BENCHMARK(BM_HeaderPerStatusChange)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HeaderPerCardCountChange(benchmark::State& state) {
    measurePublishes(state, [](runall::BacktestRunAllCoordinator& c, int i) {
        // Starts and finishes alternate, so the count moves on each publish, and the even 10,000
        // rounds leave it where it began.
        if (i % 2 == 0)
            c.cardBacktestDidStart();
        else
            c.cardBacktestDidFinish();
    });
}
BENCHMARK(BM_HeaderPerCardCountChange)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RunStorm(benchmark::State& state) {
    auto& w = world();
    auto view = w.makeView();
    w.coordinator->setIsRunning(true);
    w.coordinator->setTotalCount(1000);
    bench::MainThreadStallProbe probe;
    for (auto _ : state) {
        int published = 0;
        QTimer publisher;
        publisher.setTimerType(Qt::PreciseTimer);
        publisher.setInterval(1);
        QElapsedTimer elapsed;
        // A late tick catches up, so the rate holds at 1,000 a second on a busy machine.
        QObject::connect(&publisher, &QTimer::timeout, [&] {
            auto& c = *w.coordinator;
            // One publish is owed for each elapsed millisecond. If 9 are done and a tick arrives
            // at 12 ms, the loop sends 10, 11 and 12. The cap holds the total at 5,000 even when a
            // tick runs past the end.
            const auto due = std::min<qint64>(elapsed.elapsed(), 5000);
            while (published < due) {
                ++published;
                c.setCompletedCount(published % 1000);
                c.setCurrentLabel("AAPL \xC2\xB7 5m #" + std::to_string(published));
                c.setStatusMessage("Running " + std::to_string(published % 1000) + "/1000");
                c.setTotalNetPnL(published * 1.5);
            }
        });
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        probe.start();
        // Started before the publisher, because the tick handler reads it to work out how many
        // publishes are due.
        elapsed.start();
        publisher.start();
        loop.exec();
        // The handler captures locals of this round by reference, so the ticks end before those go
        // out of scope.
        publisher.stop();
        probe.stop();
        // Reaches 5,000 when the last tick caught up; a lower figure means the loop quit with
        // publishes still owed.
        state.counters["publishes"] = published;
    }
    state.counters["worst_stall_ms"] = probe.worstLateness().count() / 1e6;
    state.counters["worst_busy_ms"] = probe.worstBusy().count() / 1e6;
    w.coordinator->setIsRunning(false);
}
// Each round lasts five seconds by design, so the count is fixed at one instead of being chosen by
// the library.
BENCHMARK(BM_RunStorm)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
