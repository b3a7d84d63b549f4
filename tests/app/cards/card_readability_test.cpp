// A card a user can read: every text colour of a card against each look it is drawn on, light
// and dark; lines cut at the card's width that show their whole text on hover, and a failure
// that wraps; and a starter card that shows its cached history before any run, without keys,
// and no sample beside its failure once a key is stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>
#include <algorithm>
#include <chrono>

#include "app/cards/BotCardView.h"
#include "app/cards/CandlestickChartView.h"
#include "app/cards/CardGridLayout.h"
#include "app/cards/CardLookTransition.h"
#include "app/cards/CardStatsPanel.h"
#include "app/cards/CardStatusStrips.h"
#include "app/cards/IndicatorRowView.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/CandleWindowFile.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SampleCandleWindows.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeCardModel.h"
#include "support/fakes/FakeCardStatsSource.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

using namespace quillex::app;
using namespace std::chrono_literals;
using quillex::testing::inkContrast;
using quillex::testing::saveScreenshot;
using quillex::testing::waitUntil;
using quillex::widgets::Theme;
using Side = quillex::engine::BotStarter::OpenPositionSide;

namespace {

constexpr double kStart = 1'797'422'400;

QColor flattened(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return static_cast<float>(b + (t - b) * a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

std::vector<quillex::signals::Candlestick> series(int count, double start = kStart) {
    std::vector<quillex::signals::Candlestick> list;
    double price = 40;
    for (int i = 0; i < count; ++i) {
        const double open = price;
        price += ((i * 7) % 5 - 2) * 0.11;
        list.push_back(quillex::signals::Candlestick::make(
            open, std::max(open, price) + 0.08, std::min(open, price) - 0.07, price,
            start + 300.0 * i, 1000 + (i * 37 % 11) * 200));
    }
    return list;
}

std::shared_ptr<const quillex::capital::BacktestSummary> summary() {
    auto s = std::make_shared<quillex::capital::BacktestSummary>();
    s->months = 24;
    s->totalTrades = 1234;
    s->winRate = 50;
    s->netPnL = 2233.78;
    s->openPositionsAtEnd = 1;
    s->deployedAtEnd = 1641;
    return s;
}

const std::string kMissingKey =
    "No cached bars for this ticker. Add an Alpaca API key to download history, or pick a "
    "ticker with bundled starter history.";

class CardReadability : public ::testing::Test {
protected:
    CardReadability() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setBacktestMonths(24);
        CardEnvironment::Services services;
        services.clock = &clock;
        services.settings = &settings;
        services.activity = &source;
        services.coverageLabel = [this](
                                     const std::string& symbol,
                                     const std::string& granularity) -> std::optional<std::string> {
            auto coverage = cache.cacheCoverage(symbol, granularity);
            if (!coverage) return std::nullopt;
            return coverage->label();
        };
        services.cachedPreview = [this](const std::string& symbol, const std::string& granularity) {
            ++previewReads;
            auto candles =
                cache.readNewestCachedCandles(symbol, granularity, cardPreviewCandleCount());
            return candles ? makeCardCachedPreview(std::move(*candles)) : nullptr;
        };
        env = std::make_unique<CardEnvironment>(std::move(services));
    }
    ~CardReadability() override {
        cache.waitForQueuedWork();
        QLocale::setDefault(QLocale::c());
    }

    void show(BotCardView& card, int width = 380) {
        card.resize(width, card.cardHeight());
        card.show();
        settle(card);
    }
    void settle(BotCardView& card) {
        waitUntil(
            [&] {
                clock.advance(100ms);
                return !card.isDirty();
            },
            2000);
        waitUntil([] { return false; }, 80);  // worker answers (coverage, preview) arrive
        QCoreApplication::processEvents();
        card.flushRefresh();
    }
    // What hovering at the point of the widget shows.
    static QString hover(QWidget& widget, QPoint at) {
        QToolTip::hideText();
        waitUntil([] { return !QToolTip::isVisible(); }, 2000);  // hiding takes a moment
        QHelpEvent event(QEvent::ToolTip, at, widget.mapToGlobal(at));
        QApplication::sendEvent(&widget, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    quillex::testing::TempDir dir;
    quillex::marketdata::HistoricalCandleCache cache{dir.path()};
    std::atomic<int> previewReads{0};
    quillex::platform::FakeClock clock;
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    quillex::settings::TradingSettingsStore settings{writer, defaults};
    FakeCardStatsSource source;
    std::unique_ptr<CardEnvironment> env;
};

}  // namespace

// Every text a card draws, in each colour it takes, reads at 4.5:1 on the card in each of its
// looks (plain, long green, short red, mixed orange, the current Run All job's purple), light
// and dark: the HOLD and TP lines, the result line's money, "· 1 open", the failure.
TEST_F(CardReadability, EveryCardTextColourReadsOnEveryCardLook) {
    std::vector<StripModel> models = {
        positionStripModel({"HOLD ×1",
                            "Deployed: $1,641",
                            "TP target ~$44.85",
                            "3.6% below entry · $560.23 to TP",
                            {},
                            std::nullopt,
                            false}),
        positionStripModel({"LONG 2 · avg $186.50",
                            "Deployed: $1,500",
                            "TP $192.00",
                            "TP in 2.4% · SL in 2.9%",
                            {},
                            std::nullopt,
                            false}),
        backtestStripModel({false, 1, "", std::nullopt, summary(), false}, 24),
        backtestStripModel({false, 0, "", kMissingKey, nullptr, false}, 24),
        backtestStripModel({true, 0.4, "Replaying… 40%", std::nullopt, nullptr, false}, 24),
    };
    auto negative = std::make_shared<quillex::capital::BacktestSummary>(*summary());
    negative->netPnL = -812.4;
    models.push_back(backtestStripModel({false, 1, "", std::nullopt, negative, false}, 24));
    std::vector<std::pair<std::string, CardTint>> roles;
    for (const StripModel& m : models)
        for (const StripLine& line : m.lines)
            if (line.opacity > 0) roles.emplace_back(line.text.toStdString(), line.tint);
    const CardStatusLine hold = cardStatusLine("HOLD ×1", "Deployed: $1,641", "", "");
    roles.emplace_back("fit status line", hold.tint);
    const CardStatusRow row = cardStatusRow(false, 1, "", std::nullopt, summary(), false, 24);
    roles.emplace_back("fit result heading", CardTint::purple);
    roles.emplace_back("fit result money", row.netTint);
    roles.emplace_back("fit open count", CardTint::cyan);
    roles.emplace_back("profit", signedTint(-1));
    roles.emplace_back("teal broker line", CardTint::teal);

    const std::pair<const char*, CardAppearance> looks[] = {
        {"plain", cardAppearance(false, false, Side::none)},
        {"long", cardAppearance(false, false, Side::long_)},
        {"short", cardAppearance(false, false, Side::short_)},
        {"mixed", cardAppearance(false, false, Side::mixed)},
        {"current job", cardAppearance(false, true, Side::none)},
    };
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const bool dark = Theme::windowBackground(palette).lightnessF() < 0.5;
        for (const auto& [lookName, appearance] : looks) {
            const CardPaintedLook look = paintedLook(appearance, palette);
            const QColor card = flattened(look.tint, palette.color(QPalette::Base));
            // The stats panel and the indicator badges lay a faint fill over the card.
            const QColor panel = flattened(Theme::fill(palette, 0.06), card);
            for (const auto& [name, tint] : roles) {
                SCOPED_TRACE(std::string(dark ? "dark · " : "light · ") + lookName + " · " + name);
                const QColor text = cardTextColor(tint, palette);
                EXPECT_GE(Theme::contrastRatio(text, card), 4.5);
                EXPECT_GE(Theme::contrastRatio(text, panel), 4.5);
            }
            for (const QColor& accent : {Theme::green(), Theme::red(), Theme::cyan()}) {
                EXPECT_GE(Theme::contrastRatio(cardTextColor(accent, palette), panel), 4.5)
                    << lookName << " panel " << accent.name().toStdString();
            }
        }
    }
    // The hues keep their meaning; only fills stay light.
    EXPECT_NEAR(cardTextColor(CardTint::orange, QApplication::palette()).hsvHue(),
                Theme::orange().hsvHue(), 8);
    EXPECT_EQ(cardTintColor(CardTint::green, QApplication::palette()), Theme::green());
}

// A card after a run, bound and shown in a green look: its labels read on the card.
TEST_F(CardReadability, ShownCardLabelsReadOnTheirLook) {
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        FakeCardModel model;
        model.v.currentPrice = "40.73";
        model.v.totalRealProfit = 2292.93;
        model.v.latestCandleSticks =
            std::make_shared<const std::vector<quillex::signals::Candlestick>>(series(60));
        model.v.backtestSummary = summary();
        model.v.holdSummary = "HOLD ×1";
        model.v.deployedSummary = "Deployed: $1,641";
        model.v.tpTargetSummary = "TP target ~$44.85";
        model.v.openPositionSide = Side::long_;
        BotCardView card(*env);
        card.setPalette(palette);
        card.setFitHeight(640);
        card.bind(&model);
        show(card);
        const QColor background =
            flattened(card.shownLook().tint, card.palette().color(QPalette::Base));
        EXPECT_EQ(quillex::testing::lowContrastLabels(card, background),
                  std::vector<std::string>{});
        const bool dark = Theme::windowBackground(palette).lightness() < 128;
        saveScreenshot(card, dark ? "card-after-run-dark" : "card-after-run-light");
    }
}

// A card that holds a position, under each desktop palette (and a scheme the app cannot know)
// and in every look (no position, long, short, mixed, the current Run All job): every text it
// draws reads where it is drawn, the stats panel's caption-sized labels ("Win rate", "Avg
// hold", "Streak", the win/loss count) with the caption margin.
TEST_F(CardReadability, AHoldingCardReadsInEveryLookUnderEachDesktopPalette) {
    using quillex::session::TradeActivityEvent;
    auto event = [](std::uint64_t id, TradeActivityEvent::Kind kind, double time, bool win) {
        TradeActivityEvent e;
        e.id = quillex::platform::Uuid{0, id};
        e.kind = kind;
        e.time = time;
        e.symbol = "AAPL";
        e.granularity = "5m";
        e.isWin = win;
        if (kind == TradeActivityEvent::Kind::closed) e.profit = win ? 120.5 : -80.25;
        return e;
    };
    std::vector<TradeActivityEvent> events;
    for (std::uint64_t i = 0; i < 6; ++i) {
        events.push_back(
            event(2 * i + 1, TradeActivityEvent::Kind::opened, kStart + 600.0 * i, false));
        events.push_back(
            event(2 * i + 2, TradeActivityEvent::Kind::closed, kStart + 600.0 * i + 300, i != 4));
    }
    events.push_back(event(99, TradeActivityEvent::Kind::opened, kStart + 600.0 * 7, false));
    source.setList(events);

    const std::pair<const char*, Side> sides[] = {{"idle", Side::none},
                                                  {"long", Side::long_},
                                                  {"short", Side::short_},
                                                  {"mixed", Side::mixed}};
    // A scheme the app cannot know too: its mid-grey window leaves the card's white base.
    std::vector<quillex::testing::DesktopPalette> schemes = quillex::testing::desktopTestPalettes();
    schemes.push_back({"unknown scheme", quillex::testing::unknownSchemeTestPalette()});
    const QPalette before = QApplication::palette();
    for (const auto& desktop : schemes) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        for (const bool current : {false, true}) {
            for (const auto& [lookName, side] : sides) {
                SCOPED_TRACE(std::string(lookName) + (current ? " · current job" : ""));
                env->setRunAll(current, current ? "AAPL \u00b7 5m" : "");
                FakeCardModel model;
                model.v.currentPrice = "40.73";
                model.v.totalRealProfit = 2292.93;
                model.v.latestCandleSticks =
                    std::make_shared<const std::vector<quillex::signals::Candlestick>>(series(60));
                model.v.backtestSummary = summary();
                model.v.holdSummary = side == Side::none ? "" : "HOLD \u00d71";
                model.v.deployedSummary = side == Side::none ? "" : "Deployed: $1,641";
                model.v.openPositionSide = side;
                BotCardView card(*env);
                card.setFitHeight(CardGridLayout::kMinimumFitHeight);
                card.bind(&model);
                card.resize(390, card.cardHeight());
                card.show();
                settle(card);
                ASSERT_TRUE(waitUntil([&] {
                    clock.advance(100ms);
                    return card.statsPanel()->content() &&
                           card.statsPanel()->content()->stats.losses == 1;
                }));
                card.repaint();
                EXPECT_EQ(quillex::testing::lowContrastTexts(card), std::vector<std::string>{});
                if (side == Side::long_ && !current)
                    saveScreenshot(card, QStringLiteral("card-holding-%1").arg(desktop.name));
            }
        }
    }
    env->setRunAll(false, "");
    QApplication::setPalette(before);
}

// In the light appearances the held position's line ("HOLD ×1 · …" in the fit layout, "HOLD
// ×1" in the standard one's strip) is orange beside red and brown on every look a holding card
// takes, and its pixels read 4.5:1: bold, on a backing of the card's base, instead of darkened
// to brown for thin strokes and tinted surfaces.
TEST_F(CardReadability, TheLightHoldLineStaysOrange) {
    const QColor brown(0x76, 0x45, 0x00);   // what earlier light HOLD lines turned into
    const QColor orange(0xb3, 0x5c, 0x00);  // a dark orange that reads on white
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", QApplication::palette()}, {"kde-light", quillex::testing::kdeLightTestPalette()}};
    for (const auto& [paletteName, palette] : palettes) {
        for (const Side side : {Side::mixed, Side::long_, Side::short_}) {
            SCOPED_TRACE(std::string(paletteName) + " side " + std::to_string(int(side)));
            FakeCardModel model;
            model.v.currentPrice = "40.73";
            model.v.latestCandleSticks =
                std::make_shared<const std::vector<quillex::signals::Candlestick>>(series(60));
            model.v.holdSummary = "HOLD ×1";
            model.v.deployedSummary = "Deployed: $1,641";
            model.v.openPositionSide = side;
            BotCardView card(*env);
            card.setPalette(palette);
            card.setFitHeight(640);
            card.bind(&model);
            show(card);
            quillex::widgets::ElidedLabel* line = nullptr;
            for (auto* label : card.findChildren<quillex::widgets::ElidedLabel*>())
                if (label->text() == card.statusLine().text) line = label;
            ASSERT_NE(line, nullptr);
            const QColor tone = line->textColor();
            EXPECT_GE(Theme::colourDifference(tone, brown), Theme::kRoleSeparation)
                << tone.name().toStdString();
            EXPECT_LT(Theme::colourDifference(tone, orange), Theme::colourDifference(tone, brown))
                << tone.name().toStdString();
            EXPECT_GE(Theme::colourDifference(tone, cardTextColor(CardTint::red, card.palette())),
                      Theme::kRoleSeparation);
            const QImage shown =
                card.grab(line->geometry().translated(line->parentWidget()->mapTo(&card, QPoint())))
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            // What the line is drawn on: the colour most of its box has.
            const QColor surface =
                quillex::testing::detail::mostCommonColour(shown, shown.rect(), tone.rgb());
            EXPECT_GE(inkContrast(shown, surface), 4.5)
                << tone.name().toStdString() << " on " << surface.name().toStdString();
            if (side == Side::mixed)
                saveScreenshot(card, QStringLiteral("card-hold-line-%1").arg(paletteName));

            // The standard layout's position strip: its first line, "HOLD ×1", as painted.
            BotCardView standard(*env);
            standard.setPalette(palette);
            standard.bind(&model);
            show(standard);
            PositionStatusStrip* strip = standard.positionStrip();
            ASSERT_NE(strip, nullptr);
            // As wide as the text and the room either side of it.
            const int wide = QFontMetrics(quillex::widgets::roleFont(
                                              quillex::widgets::FontRole::caption, QFont::Bold))
                                 .horizontalAdvance(QStringLiteral("HOLD ×1")) +
                             8;
            const QImage first =
                strip->grab(QRect(0, 0, wide, 14)).toImage().convertToFormat(QImage::Format_RGB32);
            const QColor ground =
                quillex::testing::detail::mostCommonColour(first, first.rect(), 0);
            QColor ink = ground;  // the pixel farthest from the ground: the text's own colour
            for (int y = 0; y < first.height(); ++y)
                for (int x = 0; x < first.width(); ++x)
                    if (Theme::contrastRatio(first.pixelColor(x, y), ground) >
                        Theme::contrastRatio(ink, ground))
                        ink = first.pixelColor(x, y);
            EXPECT_GE(Theme::colourDifference(ink, brown), Theme::kRoleSeparation)
                << "strip " << ink.name().toStdString();
            EXPECT_LT(Theme::colourDifference(ink, orange), Theme::colourDifference(ink, brown))
                << "strip " << ink.name().toStdString();
            EXPECT_GE(inkContrast(first, ground), 4.5)
                << "strip " << ink.name().toStdString() << " on " << ground.name().toStdString();
            if (side == Side::mixed)
                saveScreenshot(standard, QStringLiteral("card-hold-strip-%1").arg(paletteName));
        }
    }
}

// At the default size a line that must stay one line shows its whole text on hover; a line
// that fits shows nothing; the missing-key failure wraps instead of being cut.
TEST_F(CardReadability, CutLinesShowTheirWholeTextOnHoverAndTheFailureWraps) {
    FakeCardModel model;
    model.v.currentPrice = "40.73";
    model.v.latestCandleSticks =
        std::make_shared<const std::vector<quillex::signals::Candlestick>>(series(60));
    model.v.holdSummary = "HOLD ×1";
    model.v.deployedSummary = "Deployed: $1,641";
    model.v.tpTargetSummary = "TP target ~$44.85";
    model.v.exitDistanceSummary = "3.6% below entry · $560.23 to TP";
    model.v.backtestSummary = summary();
    model.v.openPositionSide = Side::mixed;

    // Fit layout: the HOLD line and the result line.
    {
        BotCardView card(*env);
        card.setFitHeight(640);
        card.bind(&model);
        show(card);
        quillex::widgets::ElidedLabel* line = nullptr;
        for (auto* label : card.findChildren<quillex::widgets::ElidedLabel*>())
            if (label->text() == card.statusLine().text) line = label;
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isElided()) << "the line is longer than the card at this width";
        EXPECT_EQ(line->hoverText(), card.statusLine().text);
        EXPECT_EQ(hover(*line, QPoint(10, 5)), card.statusLine().text);

        auto* row = card.findChild<CardStatusRowView*>();
        ASSERT_NE(row, nullptr);
        const QString whole = row->hoverText();
        EXPECT_TRUE(whole.contains("+$2,233.78")) << whole.toStdString();
        EXPECT_TRUE(whole.contains("1,234 trades")) << whole.toStdString();
        EXPECT_EQ(hover(*row, QPoint(10, row->height() / 2)), whole);
        saveScreenshot(card, "card-fit-cut-lines");

        // Wide enough for everything: no tooltip.
        card.resize(1400, card.cardHeight());
        settle(card);
        EXPECT_FALSE(line->isElided());
        EXPECT_TRUE(line->hoverText().isEmpty());
        EXPECT_TRUE(hover(*line, QPoint(10, 5)).isEmpty());
        EXPECT_TRUE(row->hoverText().isEmpty());
    }

    // Standard layout: the position strip's HOLD and TP lines.
    {
        model.v.holdSummary = "HOLD ×1 · 2 open · avg $42.10 · underwater since Dec 3";
        model.v.tpTargetSummary = "TP target ~$44.85–$46.10 · 3.6% below the newest close";
        BotCardView card(*env);
        card.bind(&model);
        show(card, 300);
        PositionStatusStrip* strip = card.positionStrip();
        const QString holdShown = strip->hoverTextAt(QPoint(5, 5));
        EXPECT_EQ(holdShown, QString::fromStdString(model.v.holdSummary));
        EXPECT_EQ(hover(*strip, QPoint(5, 5)), QString::fromStdString(model.v.holdSummary));
        // Over the whole strip only cut lines answer: the deployed line fits, so never it.
        QStringList answers;
        for (int y = 0; y < strip->height(); ++y) {
            const QString text = strip->hoverTextAt(QPoint(5, y));
            if (!text.isEmpty() && !answers.contains(text)) answers << text;
        }
        EXPECT_TRUE(answers.contains(QString::fromStdString(model.v.holdSummary)));
        EXPECT_FALSE(answers.contains(QString::fromStdString(model.v.deployedSummary)));
        EXPECT_LT(answers.size(), 4) << answers.join(" | ").toStdString();
    }

    // A long status row wraps in full: the row grows, the chart keeps its place.
    auto expectRowWrapsWhole = [&](const QString& shot) {
        BotCardView card(*env);
        card.setFitHeight(640);
        card.bind(&model);
        show(card);
        auto* row = card.findChild<CardStatusRowView*>();
        ASSERT_NE(row, nullptr);
        EXPECT_GT(row->height(), CardStatusRowView::kRowHeight);
        EXPECT_TRUE(row->hoverText().isEmpty()) << "all of it is shown";
        EXPECT_GE(card.chartView()->height(), BotCardView::kMinimumChartHeight);
        EXPECT_LE(row->geometry().bottom(), card.height());
        saveScreenshot(card, shot);
    };
    // The missing-key failure.
    model.v.backtestSummary = nullptr;
    model.v.backtestLastError = kMissingKey;
    expectRowWrapsWhole("card-fit-failure-wraps");
    // A download's long status, under its bar, while the card runs.
    model.v.backtestLastError = std::nullopt;
    model.v.isBacktestRunning = true;
    model.v.backtestProgressFraction = 0.05;
    model.v.backtestProgress =
        "Alpaca busy (The server sent less than 1024 bytes a second for 15 s; the download "
        "was stopped.) — retry 1/4…";
    expectRowWrapsWhole("card-fit-download-status-wraps");
    model.v.isBacktestRunning = false;
}

// A starter card on a fresh profile without keys, before any run: its cached history shows at
// once — chart, last price and indicators — where it used to wait for candles forever.
TEST_F(CardReadability, StarterCardShowsItsCachedHistoryBeforeAnyRun) {
    const auto history = series(3000);
    std::string json;
    ASSERT_TRUE(quillex::marketdata::encodeCachedWindow(json, "AAPL", "5m", 120, kStart, history));
    ASSERT_TRUE(quillex::platform::writeFileAtomically(
        dir.path() / quillex::marketdata::cacheFileName("AAPL", "5m", 120), json));

    FakeCardModel model;  // no run, no live candles: price, indicators and chart all absent
    BotCardView card(*env);
    card.bind(&model);
    show(card);
    // The preview comes from a pool thread: on a busy machine it may land after show's settle.
    waitUntil(
        [&] {
            settle(card);
            return card.showsCachedPreview() && !card.chartView()->layout().candles.empty();
        },
        5000);
    EXPECT_TRUE(card.showsCachedPreview());
    EXPECT_EQ(card.priceText(), "$" + QString::number(history.back().close, 'f', 2));
    EXPECT_FALSE(card.chartArea()->showsPlaceholder());
    const auto& indicators = card.findChild<IndicatorRowView*>()->indicators();
    EXPECT_TRUE(indicators.rsi && indicators.stoK && indicators.stoD);
    ASSERT_FALSE(card.chartView()->layout().candles.empty());
    EXPECT_EQ(card.badgeTexts().size(), 3) << "the cache badge beside the symbol";
    saveScreenshot(card, "card-starter-cached-history");

    // A recycled card shows the remembered preview at once, before the pool answers.
    FakeCardModel other("MSFT", "5m");
    card.bind(&other);
    show(card);
    EXPECT_FALSE(card.showsCachedPreview()) << "no window for MSFT";
    EXPECT_EQ(card.priceText(), Theme::missingFigure());
    card.bind(&model);
    card.flushRefresh();
    EXPECT_TRUE(card.showsCachedPreview());

    // The card's own candles (a run, live bars) take over from the cache.
    model.v.currentPrice = "41.00";
    model.v.latestCandleSticks =
        std::make_shared<const std::vector<quillex::signals::Candlestick>>(series(60));
    model.publish();
    settle(card);
    EXPECT_FALSE(card.showsCachedPreview());
    EXPECT_EQ(card.priceText(), "$41.00");
}

// With a key stored, a starter card whose only window is a shipped sample neither draws the
// sample as its chart and price nor keeps a preview read before the key came: what it draws
// agrees with the failure that says there is no cached history.
TEST_F(CardReadability, StarterCardWithAKeyDrawsNoSampleBesideItsNoHistoryFailure) {
    quillex::platform::DefaultsStore::resetStandardForTesting();
    const std::string file = quillex::marketdata::cacheFileName("TQQQ", "15m", 120);
    std::string json;
    ASSERT_TRUE(
        quillex::marketdata::encodeCachedWindow(json, "TQQQ", "15m", 120, kStart, series(3000)));
    ASSERT_TRUE(quillex::platform::writeFileAtomically(dir.path() / file, json));
    quillex::marketdata::recordSampleCandleWindow(file);

    FakeCardModel model("TQQQ", "15m");
    model.v.backtestLastError =
        "Offline — the market-data service could not be reached, and there is no cached TQQQ "
        "15m history.";
    BotCardView card(*env);
    card.bind(&model);
    // Without a key the sample is the history there is: the card draws it.
    show(card);
    waitUntil(
        [&] {
            settle(card);
            return card.showsCachedPreview();
        },
        5000);
    ASSERT_TRUE(card.showsCachedPreview());

    // The key is stored: the cache leaves the sample out and the card lets its preview go.
    cache.setSampleWindowUse(quillex::marketdata::SampleWindowUse::skip);
    cache.waitForQueuedWork();
    env->notifyCacheStatsChanged();
    waitUntil(
        [&] {
            settle(card);
            return !card.showsCachedPreview();
        },
        5000);
    EXPECT_FALSE(card.showsCachedPreview());
    EXPECT_EQ(card.priceText(), Theme::missingFigure());
    EXPECT_TRUE(card.chartArea()->showsPlaceholder()) << "the chart says no history is cached";
    const auto& indicators = card.findChild<IndicatorRowView*>()->indicators();
    EXPECT_FALSE(indicators.rsi || indicators.stoK);
    saveScreenshot(card, "card-starter-with-key-no-history");

    // A card made afresh reads nothing either.
    BotCardView fresh(*env);
    fresh.bind(&model);
    show(fresh);
    EXPECT_FALSE(fresh.showsCachedPreview());
    EXPECT_EQ(fresh.priceText(), Theme::missingFigure());
    quillex::platform::DefaultsStore::resetStandardForTesting();
}
