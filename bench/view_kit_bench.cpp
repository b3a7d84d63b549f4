// The view kit and the disclosure gate, offscreen: building the gate (part of the start-up
// budget, target 20 ms), one card's worth of kit widgets (6 badges, 4 tiles, 2 buttons,
// target 0.5 ms) and one statistic tile painted (target 20 µs).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "OffscreenBenchmarkMain.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "platform/DefaultsStore.h"
#include "support/fakes/FakeClock.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/StatTile.h"
#include "widgets/Theme.h"

using namespace quillex;

namespace {

void BM_BuildDisclaimerGate(benchmark::State& state) {
    platform::DefaultsStore defaults{std::filesystem::path()};
    platform::FakeClock clock;
    app::QuillexDisclaimerStore store(defaults, clock, {"0.1.0", ""});
    for (auto _ : state) {
        app::QuillexDisclaimerView view(store, false);
        view.resize(720, 640);
        view.layout()->activate();  // the first layout pass, as when the window shows it
        benchmark::DoNotOptimize(view.sizeHint());
    }
}

// Building and first-painting the gate, as the window's first frame does.
void BM_BuildAndPaintDisclaimerGate(benchmark::State& state) {
    platform::DefaultsStore defaults{std::filesystem::path()};
    platform::FakeClock clock;
    app::QuillexDisclaimerStore store(defaults, clock, {"0.1.0", ""});
    QImage frame(720, 640, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        app::QuillexDisclaimerView view(store, false);
        view.resize(720, 640);
        view.layout()->activate();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
// The first gate of the process pays for loading fonts and the symbol drawings: measured once,
// before anything else has warmed up.
BENCHMARK(BM_BuildAndPaintDisclaimerGate)
    ->Name("BM_FirstDisclaimerGateCold")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDisclaimerGate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndPaintDisclaimerGate)->Unit(benchmark::kMillisecond);

void BM_CreateCardKitWidgets(benchmark::State& state) {
    widgets::CapsuleBadgeStyle badge;
    badge.textColor = widgets::Theme::green();
    badge.fill = widgets::Theme::withOpacity(widgets::Theme::green(), 0.15);
    for (auto _ : state) {
        QWidget card;
        for (int i = 0; i < 6; ++i)
            new widgets::CapsuleBadge(QStringLiteral("RSI 71"), badge, &card);
        for (int i = 0; i < 4; ++i)
            new widgets::StatTile(QStringLiteral("Win rate"), QStringLiteral("61.5%"),
                                  widgets::Theme::green(), &card);
        auto* run = new widgets::TintedButton(QStringLiteral("Run 2Y Backtest"),
                                              widgets::Theme::purple(), &card);
        run->setSymbol(QStringLiteral("play.fill"));
        new widgets::TintedButton(QStringLiteral("Details"), widgets::Theme::indigo(), &card);
        benchmark::DoNotOptimize(card.children().size());
    }
}
BENCHMARK(BM_CreateCardKitWidgets)->Unit(benchmark::kMicrosecond);

void BM_PaintOneStatTile(benchmark::State& state) {
    widgets::StatTile tile(QStringLiteral("Net P/L"), QStringLiteral("-$1,204.50"),
                           widgets::Theme::red());
    tile.resize(tile.sizeHint());
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (auto _ : state) {
        tile.render(&painter);  // one paint event into an offscreen image
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PaintOneStatTile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
