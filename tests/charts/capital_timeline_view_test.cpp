// The capital timeline view over real stores on a fake clock: the sheet before any run, the
// mapping phase, pass 2 and a finished capped compounding run (both charts, 12 rows), the
// embedded form, what a refresh rebuilds, coalescing, the sheet dialog and a compounding walk
// on a worker while the view refreshes. Screenshots of each state.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "capital/BacktestCompoundingState.h"
#include "capital/BacktestSummary.h"
#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "charts/CapitalTimelineView.h"
#include "charts/ChartTheme.h"
#include "charts/PerTradeSizeChart.h"
#include "charts/PortfolioDeployedChart.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/ChartTextFit.h"
#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/ViewFit.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Buttons.h"

using namespace quillex;
using namespace std::chrono_literals;
using charts::CapitalTimelineView;
using charts::ChartPlot;
using charts::ChartTheme;
using widgets::Theme;
using HighlightPass = charts::CapitalCapTwoPassFlowchartView::HighlightPass;

namespace {

constexpr double kStart = 1'735'689'600;  // 2025-01-01 UTC
constexpr double kDay = 86400;

session::CardCapitalTimeline card(const std::string& symbol, const std::string& granularity,
                                  int seed, bool withPeakTime = true) {
    session::CardCapitalTimeline c;
    c.symbol = symbol;
    c.granularity = granularity;
    for (int i = 0; i < 120; ++i) {
        const double deployed = ((i * (7 + seed) + seed * 13) % 10) * 400.0 * (1 + seed % 3);
        c.events.push_back({kStart + (i + seed) * kDay, deployed});
        if (deployed > c.maxDeployedPeak) {
            c.maxDeployedPeak = deployed;
            c.peakAt = kStart + (i + seed) * kDay;
        }
    }
    if (!withPeakTime) c.peakAt.reset();
    return c;
}

class TimelineView : public ::testing::Test {
protected:
    TimelineView() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(25'000);
        settings.setBacktestMonths(12);
        settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::monthly);
        settings.setEnabledGranularities({"5m", "1h"});
        symbols.replaceAll({"AAPL", "MSFT", "TSLA"});
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
    }

    charts::CapitalTimelineSources sources() {
        return {&settings, &compounding, &symbols, &clock, QTimeZone("America/New_York")};
    }

    std::unique_ptr<CapitalTimelineView> makeView(bool chrome) {
        auto view =
            std::make_unique<CapitalTimelineView>(timeline, *coordinator, false, chrome, sources());
        view->resize(820, 900);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // The sheet over `parent`, its view settled; null when it did not open.
    CapitalTimelineView* openSheet(QWidget& parent, QPointer<QDialog>& dialog) {
        dialog = charts::presentCapitalTimelineSheet(&parent, timeline, *coordinator, sources());
        auto* view = dialog ? dialog->findChild<CapitalTimelineView*>() : nullptr;
        if (view) settle(*view);
        return view;
    }

    // Ends the coalescing interval and lets layouts settle.
    void settle(CapitalTimelineView& view) {
        clock.advance(200ms);
        view.flushRefresh();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }

    void startPass1() {
        coordinator->usingCapitalCapPass = true;
        coordinator->capitalEnforcementPass = false;
        coordinator->setHasStarted(true);
        coordinator->setTotalCount(12);
        coordinator->setCompletedCount(0);
        coordinator->setIsRunning(true);
    }

    // The compounding walk of pass 2: monthly steps that grow the cap.
    void compoundingWalk(int steps) { compoundingWalk(steps, settings.makeSettingsSnapshot()); }
    void compoundingWalk(int steps, const settings::TradingSettingsSnapshot& s) {
        compounding.beginRun(s);
        for (int i = 0; i < steps; ++i)
            compounding.reinvestPeriodResult(s, {}, 3, kStart + (i + 1) * 30 * kDay, 2025,
                                             1'500.0 + 250 * i);
        compounding.endRun();
    }

    void ingestTwelve(bool firstWithoutPeakTime = false) {
        const char* names[] = {"AAPL", "MSFT", "TSLA", "NVDA", "AMD", "META"};
        std::vector<session::CardCapitalTimeline> cards;
        for (int i = 0; i < 12; ++i)
            cards.push_back(
                card(names[i % 6], i < 6 ? "1h" : "5m", i, !(firstWithoutPeakTime && i == 0)));
        timeline.ingestCardTimelines(std::move(cards), 6);
    }

    QString text(const QWidget* w) { return static_cast<const QLabel*>(w)->text(); }

    platform::FakeClock clock;
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    platform::DefaultsStore watchlistDefaults{{}};
    quillex::testing::RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    session::SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    settings::BacktestCompoundingState figures;
    capital::BacktestCompoundingState compounding{figures};
    session::CapitalTimelineStore timeline{&clock};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
};

TEST_F(TimelineView, SheetBeforeAnyRun) {
    auto view = makeView(true);
    settle(*view);
    const auto& m = view->model();
    EXPECT_EQ(view->footerLabel()->text(), "Run All Backtests to estimate capital need");
    EXPECT_EQ(m.peakFigure, "—");
    EXPECT_EQ(m.peakDetail, "No backtest data yet");
    EXPECT_EQ(m.emptyMessage, "Use Run All Backtests in Test Mode to compute capital need.");
    EXPECT_EQ(view->visibleCardRows(), 0);
    EXPECT_EQ(view->deployedChart(), nullptr);
    // No run: the watchlist's 3 symbols × 2 timeframes.
    ASSERT_NE(view->flowchart(), nullptr);
    EXPECT_EQ(view->flowchart()->cardCount(), 6);
    EXPECT_FALSE(view->flowchart()->highlightPass());
    EXPECT_EQ(view->minimumSize(), QSize(720, 520));
    EXPECT_TRUE(view->doneButton()->isDefault());
    quillex::testing::saveScreenshot(*view, "capital-timeline-before-run");
}

TEST_F(TimelineView, MappingPassTwoAndAFinishedCappedCompoundingRun) {
    auto view = makeView(true);
    startPass1();
    settle(*view);
    EXPECT_EQ(view->footerLabel()->text(), "Mapping 0/12 · building uncapped preview…");
    EXPECT_EQ(view->flowchart()->highlightPass(), HighlightPass::discovery);
    EXPECT_EQ(view->flowchart()->cardCount(), 12);
    EXPECT_EQ(view->model().emptyMessage,
              "Waiting for the first mapped card’s deployment timeline…");

    timeline.ingestCardTimeline(card("AAPL", "1h", 1), 6);
    timeline.ingestCardTimeline(card("MSFT", "1h", 2), 6);
    timeline.ingestCardTimeline(card("TSLA", "1h", 3), 6);
    coordinator->setCompletedCount(3);
    settle(*view);
    ASSERT_NE(view->deployedChart(), nullptr);
    EXPECT_EQ(view->deployedChart()->title(), "Portfolio deployed (uncapped mapping preview)");
    EXPECT_TRUE(view->footerLabel()->text().startsWith("Mapping 3/12 · uncapped peak ~$"));
    EXPECT_EQ(view->visibleCardRows(), 3);
    quillex::testing::saveScreenshot(*view, "capital-timeline-mapping");

    // Pass 2 merges the capped timelines.
    coordinator->capitalEnforcementPass = true;
    timeline.resetBacktest();
    timeline.setBacktestExpectedCardCount(12);
    timeline.setBacktestBatchInProgress(true);
    coordinator->setStatusMessage("Pass 2/2");
    settle(*view);
    EXPECT_EQ(view->flowchart()->highlightPass(), HighlightPass::enforcement);
    EXPECT_EQ(view->model().progressCaption,
              "0/12 cards merged into portfolio timeline (pass 2/2)");
    // The walk is writing the state: no snapshot, no compounding caption yet.
    EXPECT_FALSE(view->model().chartSnapshot);

    compoundingWalk(5);
    ingestTwelve();
    timeline.setBacktestBatchInProgress(false);
    coordinator->setIsRunning(false);
    coordinator->setCompletedCount(12);
    settle(*view);
    const auto& m = view->model();
    EXPECT_TRUE(m.contextCaption->startsWith("Capital limit ON · start ~$25,000 → final ~$"));
    EXPECT_TRUE(m.contextCaption->contains("(monthly compounding in pass 2)"));
    ASSERT_NE(view->perTradeChart(), nullptr);
    EXPECT_TRUE(view->perTradeChart()->isVisibleTo(view.get()));
    EXPECT_EQ(view->deployedChart()->title(), "Portfolio deployed (1Y replay)");
    EXPECT_TRUE(m.peakDetail.startsWith("6M · 12 cards · "));
    EXPECT_FALSE(view->flowchart()->highlightPass());
    EXPECT_EQ(view->visibleCardRows(), 12);
    // Rows keep the store's order.
    const auto& cards = *timeline.backtestCardTimelines();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(view->cardRow(i)->symbolText().toStdString(), cards[i]->symbol);
        EXPECT_EQ(view->cardRow(i)->granularityText().toStdString(), cards[i]->granularity);
    }
    // The footer writes the peak as the headline above it does, grouped.
    const QString footer = view->footerLabel()->text();
    EXPECT_TRUE(footer.startsWith("Backtest peak"));
    EXPECT_TRUE(footer.contains(m.peakFigure)) << footer.toStdString();
    EXPECT_FALSE(footer.contains(QRegularExpression(QStringLiteral("\\$\\d{4}"))))
        << footer.toStdString();
    view->resize(820, 2000);
    settle(*view);
    quillex::testing::saveScreenshot(*view, "capital-timeline-finished-capped-compounding");

    // Every caption reads on the window (the orange notes, the purple peaks), and so does the
    // cap rule's "$25k cap" note on the plot; the value axis is written as money.
    const QColor window = Theme::windowBackground(view->palette());
    EXPECT_EQ(quillex::testing::lowContrastLabels(*view, window), std::vector<std::string>{});
    // The flow boxes' captions and the rows' peaks read on their fills in the dark appearance
    // too.
    {
        const QPalette light = view->palette();
        const QPalette dark = quillex::testing::darkTestPalette();
        view->setPalette(dark);
        settle(*view);
        EXPECT_EQ(
            quillex::testing::lowContrastLabels(*view->flowchart(), Theme::windowBackground(dark)),
            std::vector<std::string>{});
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(quillex::testing::lowContrastLabels(*view->cardRow(i),
                                                          Theme::windowBackground(dark)),
                      std::vector<std::string>{});
        }
        view->setPalette(light);
        settle(*view);
    }
    ChartPlot& plot = view->deployedChart()->plot();
    int notes = 0;
    for (int i = 0; i < plot.itemCount(); ++i) {
        if (auto* text = qobject_cast<QCPItemText*>(plot.item(i))) {
            ++notes;
            EXPECT_GE(Theme::contrastRatio(text->color(), window), 4.5)
                << text->text().toStdString();
        }
    }
    EXPECT_GE(notes, 1);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QVector<QString> labels = plot.yAxis->tickVectorLabels();
    ASSERT_FALSE(labels.isEmpty());
    for (const QString& label : labels) EXPECT_TRUE(label.startsWith('$')) << label.toStdString();
}

// The axis of the deployed chart reads as money in any locale: "$50,000", never "50.000".
TEST_F(TimelineView, DeployedAxisReadsAsUsMoneyInAGermanLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto view = makeView(true);
    ingestTwelve();
    coordinator->setCompletedCount(12);
    settle(*view);
    ASSERT_NE(view->deployedChart(), nullptr);
    ChartPlot& plot = view->deployedChart()->plot();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QVector<QString> labels = plot.yAxis->tickVectorLabels();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(labels.isEmpty());
    bool grouped = false;
    for (const QString& label : labels) {
        EXPECT_TRUE(label.startsWith('$')) << label.toStdString();
        EXPECT_FALSE(label.contains('.')) << label.toStdString();
        grouped = grouped || label.contains(',');
    }
    EXPECT_TRUE(grouped) << "thousands are grouped with commas";
}

TEST_F(TimelineView, RefreshesRebuildOnlyWhatChangedAndCoalesce) {
    ingestTwelve();
    auto view = makeView(false);
    settle(*view);
    const int inputs = view->chartInputCount();
    const int rows = view->rowWidgetsCreated();
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(rows, 12);

    // The coordinator alone: labels only.
    for (int i = 0; i < 50; ++i) coordinator->setStatusMessage("tick " + std::to_string(i));
    const int before = view->refreshCount();
    coordinator->setTotalCount(40);
    coordinator->setCompletedCount(7);
    EXPECT_LE(view->refreshCount() - before, 1);  // a burst folds into the trailing refresh
    settle(*view);
    EXPECT_EQ(view->chartInputCount(), inputs);
    EXPECT_EQ(view->rowWidgetsCreated(), rows);
    EXPECT_EQ(view->flowchart()->cardCount(), 40);

    // A new card list of fewer cards reuses rows and drops the rest; the chart gets the list.
    timeline.resetBacktest();
    timeline.ingestCardTimelines({card("QQQ", "1h", 4), card("SPY", "5m", 5, false)}, 6);
    settle(*view);
    EXPECT_EQ(view->rowWidgetsCreated(), rows);
    EXPECT_EQ(view->visibleCardRows(), 2);
    EXPECT_EQ(view->cardRow(0)->symbolText(), "QQQ");
    EXPECT_TRUE(view->cardRow(0)->dateVisible());
    EXPECT_FALSE(view->cardRow(1)->dateVisible());
    EXPECT_EQ(view->chartInputCount(), inputs + 1);
}

TEST_F(TimelineView, AWholeWatchlistsRowsAreMadeABatchPerTurn) {
    auto view = makeView(false);
    const int cards = 3 * static_cast<int>(CapitalTimelineView::kRowsPerTurn) + 5;
    std::vector<session::CardCapitalTimeline> list;
    for (int i = 0; i < cards; ++i) list.push_back(card("S" + std::to_string(i), "5m", i));
    timeline.ingestCardTimelines(std::move(list), 12);
    clock.advance(200ms);
    view->flushRefresh();
    EXPECT_EQ(view->rowWidgetsCreated(), static_cast<int>(CapitalTimelineView::kRowsPerTurn));

    // The rest follow on the next turns (a row added to a shown list shows a turn later),
    // every row showing its own card.
    for (int turn = 0; turn < 20 && view->visibleCardRows() < cards; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(view->rowWidgetsCreated(), cards);
    ASSERT_EQ(view->visibleCardRows(), cards);
    std::set<QString> symbols;
    for (int i = 0; i < cards; ++i) symbols.insert(view->cardRow(i)->symbolText());
    EXPECT_EQ(static_cast<int>(symbols.size()), cards);
    EXPECT_FALSE(symbols.contains(QString()));
}

TEST_F(TimelineView, EmbeddedFormIsTheScrollAreaAlone) {
    timeline.ingestCardTimeline(card("AAPL", "1h", 1, false), 6);
    auto view = makeView(false);
    settle(*view);
    EXPECT_EQ(view->doneButton(), nullptr);
    EXPECT_EQ(view->footerLabel(), nullptr);
    EXPECT_LT(view->minimumSizeHint().width(), 720);
    EXPECT_EQ(view->visibleCardRows(), 1);
    EXPECT_FALSE(view->cardRow(0)->dateVisible());
    quillex::testing::saveScreenshot(*view, "capital-timeline-embedded");

    // One merged event: the peak is shown, the chart is not.
    timeline.resetBacktest();
    session::CardCapitalTimeline single;
    single.symbol = "SPY";
    single.granularity = "1h";
    single.events = {{kStart, 1'000}};
    single.maxDeployedPeak = 1'000;
    single.peakAt = kStart;
    timeline.ingestCardTimeline(std::move(single), 6);
    settle(*view);
    EXPECT_EQ(view->model().emptyMessage,
              "Not enough deployment changes to chart — peak is still valid.");
    EXPECT_EQ(view->model().peakFigure, "~$1,000");
    EXPECT_FALSE(view->deployedChart()->isVisibleTo(view.get()));
}

TEST_F(TimelineView, SheetDialogIsWindowModalAndReturnAcceptsIt) {
    QWidget parent;
    parent.resize(900, 700);
    parent.show();
    QPointer<QDialog> dialog =
        charts::presentCapitalTimelineSheet(&parent, timeline, *coordinator, sources());
    ASSERT_TRUE(dialog);
    QApplication::processEvents();
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_GE(dialog->minimumWidth(), 720);
    EXPECT_GE(dialog->minimumHeight(), 520);
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

// After a finished capped run, the sheet over a window of the default and of the minimum size
// shows every text whole (flowchart boxes, the cap line's label inside the chart) and opens
// tall enough to show the deployed chart, or with it scrolled into view.
TEST_F(TimelineView, FinishedRunSheetShowsEveryTextAndTheChartAtWindowSizes) {
    // A cap above every peak: its line runs along the top of the chart.
    settings.setCapitalLimitUSD(90'000);
    settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::off);
    ingestTwelve();
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(12);
    // The default window, the minimum one and a 1366 × 768 laptop's.
    for (const QSize window : {QSize(1280, 840), QSize(1100, 720), QSize(1366, 768)}) {
        SCOPED_TRACE(window.width());
        QWidget parent;
        parent.resize(window);
        parent.show();
        QPointer<QDialog> dialog;
        auto* view = openSheet(parent, dialog);
        ASSERT_TRUE(view);
        EXPECT_LE(dialog->width(), window.width());
        EXPECT_LE(dialog->height(), window.height());
        ASSERT_TRUE(view->deployedChart());
        for (auto* plot : dialog->findChildren<QCustomPlot*>())
            plot->replot(QCustomPlot::rpImmediateRefresh);
        const auto problems = quillex::testing::unreadableTexts(*dialog);
        EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
        // The chart's plot shows whole in the scroll area's viewport as the sheet opens.
        QWidget* viewport = view->scrollArea()->viewport();
        const QRect chart(view->deployedChart()->mapTo(viewport, QPoint()),
                          view->deployedChart()->size());
        EXPECT_TRUE(viewport->rect().contains(chart))
            << "chart at " << chart.top() << ".." << chart.bottom() << " in a viewport of "
            << viewport->height();
        quillex::testing::saveScreenshot(
            *dialog, QStringLiteral("capital-timeline-sheet-%1").arg(window.width()));
        dialog->close();
        QApplication::processEvents();
    }
    // The laptop's sheet again in a dark desktop appearance.
    const QPalette light = QApplication::palette();
    QApplication::setPalette(quillex::testing::darkTestPalette());
    {
        QWidget parent;
        parent.resize(1366, 768);
        parent.show();
        QPointer<QDialog> dialog =
            charts::presentCapitalTimelineSheet(&parent, timeline, *coordinator, sources());
        ASSERT_TRUE(dialog);
        settle(*dialog->findChild<CapitalTimelineView*>());
        for (auto* plot : dialog->findChildren<QCustomPlot*>())
            plot->replot(QCustomPlot::rpImmediateRefresh);
        quillex::testing::saveScreenshot(*dialog, "capital-timeline-sheet-1366-dark");
        dialog->close();
        QApplication::processEvents();
    }
    QApplication::setPalette(light);
}

// Under each desktop palette the deployed chart's only data line reads as a graphic (3:1 on
// the window), and its "USD" title, turned on its side, reads 4.5:1 from its pixels (most of
// its ink: the 90th percentile pixel).
TEST_F(TimelineView, TheDeployedLineAndItsTitleReadUnderEachDesktopPalette) {
    settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::off);
    ingestTwelve();
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(12);
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        QWidget parent;
        parent.resize(1366, 768);
        parent.show();
        QPointer<QDialog> dialog;
        auto* view = openSheet(parent, dialog);
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->deployedChart());
        ChartPlot& plot = view->deployedChart()->plot();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const QColor window = Theme::windowBackground(desktop.palette);
        QColor line;
        for (int i = 0; i < plot.graphCount(); ++i)
            if (plot.graph(i)->name() == QStringLiteral("Deployed"))
                line = plot.graph(i)->pen().color();
        ASSERT_TRUE(line.isValid());
        EXPECT_GE(Theme::contrastRatio(line, window), 3.0) << line.name().toStdString();

        // The title: the first columns from the left edge that hold ink, up to a blank one.
        const QImage shown = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = plot.axisRect()->rect();
        auto inked = [&](int x) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (Theme::contrastRatio(shown.pixelColor(x, y), window) > 1.05) return true;
            return false;
        };
        int left = 0;
        while (left < area.left() && !inked(left)) ++left;
        int right = left;
        while (right < area.left() && inked(right)) ++right;
        ASSERT_LT(left, right) << "a title left of the tick labels";
        const QImage title = shown.copy(QRect(left, area.top(), right - left, area.height()));
        EXPECT_GE(quillex::testing::inkContrast(title, window), 4.5);
        quillex::testing::saveScreenshot(
            *dialog, QStringLiteral("capital-timeline-sheet-1366-%1").arg(desktop.name));
        dialog->close();
        QApplication::processEvents();
    }
    QApplication::setPalette(before);
}

// A desktop turning dark while the sheet is open: its footer bar turns dark under its text,
// every text reads, the deployed chart is drawn again with light axis labels, and tooltips
// turn dark too.
TEST_F(TimelineView, ALiveSwitchToDarkRedrawsTheOpenSheet) {
    settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::off);
    ingestTwelve();
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(12);
    QWidget parent;
    parent.resize(1366, 768);
    parent.show();
    QPointer<QDialog> dialog;
    auto* view = openSheet(parent, dialog);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->deployedChart());
    ChartPlot& plot = view->deployedChart()->plot();
    plot.replot(QCustomPlot::rpImmediateRefresh);

    const QPalette dark = quillex::testing::darkTestPalette();
    quillex::testing::ApplicationPaletteSwitch toDark(dark);
    settle(*view);
    const QColor window = Theme::windowBackground(dark);
    EXPECT_EQ(quillex::testing::lowContrastLabels(*dialog, window), std::vector<std::string>{});
    EXPECT_GE(Theme::contrastRatio(
                  view->footerLabel()->palette().color(QPalette::WindowText),
                  view->footerLabel()->parentWidget()->palette().color(QPalette::Window)),
              4.5);
    // The value axis's labels, left of the plot's area, as the plot now shows them.
    const QImage shown = plot.grab().toImage();
    const QRect area = plot.axisRect()->rect();
    const QRect labels(0, area.top(), area.left() - ChartTheme::kTickLength - 1, area.height());
    EXPECT_GE(quillex::testing::strongestContrast(shown, labels, window), 4.5);
    EXPECT_TRUE(quillex::testing::toolTipsMatch(dark));
    quillex::testing::saveScreenshot(*dialog, "capital-timeline-sheet-after-live-switch-dark");

    // The two-pass flowchart's arrows and the deployed line as a sheet opened dark draws them.
    QPointer<QDialog> fresh;
    auto* freshView = openSheet(parent, fresh);
    ASSERT_TRUE(freshView);
    auto arrows = [](const CapitalTimelineView& v) {
        std::vector<QImage> out;
        if (v.flowchart() == nullptr) return out;
        for (const QLabel* label : v.flowchart()->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) out.push_back(label->pixmap().toImage());
        return out;
    };
    EXPECT_EQ(arrows(*view).size(), 5u);
    EXPECT_EQ(arrows(*view), arrows(*freshView));
    ASSERT_TRUE(freshView->deployedChart());
    ASSERT_GE(freshView->deployedChart()->plot().graphCount(), 1);
    for (int i = 0; i < plot.graphCount(); ++i)
        EXPECT_EQ(plot.graph(i)->pen(), freshView->deployedChart()->plot().graph(i)->pen()) << i;
    fresh->close();
    dialog->close();
    QApplication::processEvents();
}

// The wheel scrolls the sheet wherever the pointer is: over the deployed chart (which has no
// use for the wheel and keeps its range), the two-pass flowchart and a card's row alike.
TEST_F(TimelineView, WheelScrollsTheSheetOverTheChartAndTheRows) {
    ingestTwelve();
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(12);
    QWidget parent;
    parent.resize(1100, 720);
    parent.show();
    QPointer<QDialog> dialog =
        charts::presentCapitalTimelineSheet(&parent, timeline, *coordinator, sources());
    ASSERT_TRUE(dialog);
    dialog->resize(dialog->minimumSize());
    auto* view = dialog->findChild<CapitalTimelineView*>();
    ASSERT_TRUE(view);
    settle(*view);
    ASSERT_TRUE(view->deployedChart());
    ASSERT_TRUE(view->flowchart());
    ASSERT_GE(view->visibleCardRows(), 1);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the sheet has something to scroll";
    auto* firstRow = const_cast<charts::PeakByCardRowView*>(view->cardRow(0));
    const std::pair<const char*, QWidget*> targets[] = {
        {"deployed chart", &view->deployedChart()->plot()},
        {"flowchart", view->flowchart()},
        {"card row", firstRow},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        // Scrolled to where the target is in view, then one notch down.
        view->scrollArea()->ensureWidgetVisible(target);
        QApplication::processEvents();
        if (bar->value() == bar->maximum()) bar->setValue(bar->maximum() - bar->singleStep() * 3);
        const int before = bar->value();
        const QCPRange range = view->deployedChart()->plot().xAxis->range();
        const QPointF at = QRectF(target->rect()).center();
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the window system (sendEvent would clear it): only such a wheel event goes
        // on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
        EXPECT_GT(bar->value(), before);
        EXPECT_EQ(view->deployedChart()->plot().xAxis->range(), range);
    }
    quillex::testing::saveScreenshot(*dialog, "capital-timeline-sheet-scrolled");
    dialog->close();
    QApplication::processEvents();
}

// The walk writes the compounding state on a worker while the view refreshes on the main
// thread; the view never reads the state then, and shows the caption after the finish.
TEST_F(TimelineView, RefreshingDuringAWalkOnAWorkerWaitsForTheFinish) {
    settings.setCapitalLimitEnabled(false);
    ingestTwelve();
    auto view = makeView(false);
    startPass1();
    coordinator->capitalEnforcementPass = true;
    std::atomic<bool> done{false};
    const auto taken = settings.makeSettingsSnapshot();
    std::thread walk([this, &done, &taken] {
        compoundingWalk(40, taken);
        done = true;
    });
    while (!done) {
        coordinator->setCompletedCount(coordinator->completedCount() + 1);
        clock.advance(150ms);
        view->flushRefresh();
        QApplication::processEvents();
        EXPECT_FALSE(view->model().contextCaption);
    }
    walk.join();
    coordinator->setIsRunning(false);
    settle(*view);
    ASSERT_TRUE(view->model().contextCaption);
    EXPECT_TRUE(view->model().contextCaption->startsWith("Compounding ON · per-trade $1,600 → $"));
    EXPECT_TRUE(view->perTradeChart() != nullptr);
}

}  // namespace

// After a card's own run the activity pane shows that run while the timeline holds the last
// Run All's cards and return: the view names the run it describes, and follows the card run's
// landing without another store change.
TEST_F(TimelineView, AfterACardRunTheSheetNamesTheRunItDescribes) {
    settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::off);
    ingestTwelve();
    coordinator->setHasStarted(true);
    coordinator->setTotalCount(12);
    coordinator->setCompletedCount(12);
    auto view = makeView(true);
    settle(*view);
    EXPECT_FALSE(view->model().runNote) << "the Run All is what is on show";

    auto cardRun = std::make_shared<capital::BacktestSummary>();
    cardRun->symbol = "UPRO";
    cardRun->granularity = "5m";
    coordinator->noteSingleCardRun(cardRun, 0);
    settle(*view);
    ASSERT_TRUE(view->model().runNote);
    EXPECT_EQ(*view->model().runNote,
              "From the last Run All (12 cards) — the later card run of UPRO 5m replaced only "
              "that card’s timeline");
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        view->setPalette(palette);
        settle(*view);
        const auto problems = quillex::testing::unreadableTexts(*view);
        EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
        quillex::testing::saveScreenshot(*view, palette == QApplication::palette()
                                                    ? "capital-timeline-after-card-run"
                                                    : "capital-timeline-after-card-run-dark");
    }

    // Card runs without a Run All in this session.
    coordinator->setHasStarted(false);
    settle(*view);
    ASSERT_TRUE(view->model().runNote);
    EXPECT_EQ(*view->model().runNote,
              "From this session’s card runs (last: UPRO 5m), not a Run All");
}
