// The compounding / year-end tax view: the status line when there is nothing to draw and its
// coalesced refresh, the compounding chips, split, explanation, cash line and Tax-tab hint,
// the tax chips, texts, bars and year lines, the time axis at long and short spans, and
// screenshots of both contents and of the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpression>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "charts/ChartPlot.h"
#include "charts/CompoundTaxChartView.h"
#include "charts/PlSplitBar.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCalendar.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/StatTile.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex;
using namespace std::chrono_literals;
using capital::BacktestCompoundingSnapshot;
using capital::CompoundCapStep;
using charts::ChartPlot;
using charts::CompoundTaxChartMode;
using charts::CompoundTaxChartView;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using widgets::Theme;

namespace {

// The default hour 21 UTC is 16:00 or 17:00 in New York, so each date below is also the local
// date.
double utc(int y, int mo, int d, int h = 21) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    return static_cast<double>(timegm(&tm));
}

// A monthly run from January 2021: 75 % (or the given share) of each month's profit goes to
// the cap and the rest out as cash, losses hit the cap in full, and with a tax mode each
// profitable year's tax is withdrawn at the first period of the next year (the last year's
// at the last period). The notional follows the cap.
BacktestCompoundingSnapshot monthlyRun(int months, std::int64_t aggression,
                                       BacktestCompoundTaxMode mode) {
    // One year of monthly profits, repeated for each year. Three months lose money, and the year
    // nets 6300, so capital gains tax on a full year is 6300 × 0.23 = 1449.
    static const std::int64_t profits[] = {900, -300, 1200, 400,  -800, 1500,
                                           700, 300,  -200, 1100, 600,  900};
    // A rate of 0 stands for tax off and makes chargeTax return at once.
    const double rate = mode == BacktestCompoundTaxMode::capitalGains     ? 0.23
                        : mode == BacktestCompoundTaxMode::businessIncome ? 0.46
                                                                          : 0;
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::monthly;
    s.taxMode = mode;
    s.aggressionPercent = aggression;
    s.initialCapitalLimitUSD = 25'000;
    s.initialTradeNotionalUSD = 1'600;
    std::int64_t cap = s.initialCapitalLimitUSD;
    std::int64_t yearNet = 0;
    // Multiplies before dividing, because 1'600 / 25'000 alone is 0 in integers. A cap of 25'675
    // gives 1643.2, cut to 1643. It captures by reference, so each call sees the current cap.
    const auto notional = [&] { return cap * 1'600 / 25'000; };
    // Withdraws the tax on the net gathered since the last charge, as a step of its own. Nothing
    // happens with tax off or without a net profit.
    const auto chargeTax = [&](double time) {
        if (rate <= 0 || yearNet <= 0) return;
        const auto tax =
            static_cast<std::int64_t>(std::llround(static_cast<double>(yearNet) * rate));
        // Lowered before the step is pushed, so the step holds the cap and the notional after the
        // withdrawal.
        cap -= tax;
        s.steps.push_back({time, cap, notional(), 0, -tax, tax, 0});
        // Taken off here because the tax left the cap. This keeps the total equal to final cap
        // less initial cap, and growth + cash + tax equal to the sum of all profits, for example 3
        // × 6300 = 18'900 over 36 months.
        s.totalAfterTaxReinvested -= static_cast<double>(tax);
        s.totalTaxPaid += static_cast<double>(tax);
        yearNet = 0;
    };
    for (int m = 0; m < months; ++m) {
        const double time = utc(2021 + m / 12, static_cast<unsigned>(m % 12) + 1, 28);
        // Runs before January's profit is added, so that profit belongs to the new year's tax.
        // Month 0 has no year before it.
        if (m > 0 && m % 12 == 0) chargeTax(time);
        const std::int64_t profit = profits[m % 12];
        yearNet += profit;
        // At 75 % a profit of 900 puts 675 into the cap. Cash is the remainder, 225, and not a
        // second percentage, so rounding loses no dollar. A loss goes to the cap whole and pays
        // out nothing.
        const std::int64_t reinvested = profit > 0 ? profit * aggression / 100 : profit;
        const std::int64_t cash = profit > 0 ? profit - reinvested : 0;
        cap += reinvested;
        s.steps.push_back({time, cap, notional(), reinvested, reinvested, 0, cash});
        s.totalAfterTaxReinvested += static_cast<double>(reinvested);
        s.totalCashWithdrawn += static_cast<double>(cash);
    }
    // The guard is needed for a run of 0 months, where back() would have no element. The tax step
    // shares the last period's time, so 36 taxed months give 36 + 3 = 39 steps.
    if (!s.steps.empty()) chargeTax(s.steps.back().timestamp);
    s.finalCapitalLimitUSD = cap;
    s.finalTradeNotionalUSD = notional();
    s.compoundStepCount = static_cast<std::int64_t>(s.steps.size());
    return s;
}

// Capital gains with 230 dollars of tax withdrawn in 2022 and 460 in 2023.
BacktestCompoundingSnapshot twoTaxYears() {
    BacktestCompoundingSnapshot s;
    s.period = BacktestCompoundingPeriod::monthly;
    s.taxMode = BacktestCompoundTaxMode::capitalGains;
    s.initialCapitalLimitUSD = 25'000;
    s.finalCapitalLimitUSD = 27'310;
    // The cap goes 25'000 + 1'000 − 230 + 2'000 − 460 = 27'310, which is 2'310 above the start, as
    // the total below says. The taxes are 23 % of 1'000 and 2'000, so the yearly rows come out
    // even.
    s.steps = {{utc(2022, 6, 30), 26'000, 1'664, 1'000, 1'000, 0, 0},
               {utc(2022, 12, 30), 25'770, 1'649, 0, -230, 230, 0},
               {utc(2023, 6, 30), 27'770, 1'777, 2'000, 2'000, 0, 0},
               {utc(2023, 12, 29), 27'310, 1'748, 0, -460, 460, 0}};
    s.totalAfterTaxReinvested = 2'310;
    s.totalTaxPaid = 690;
    return s;
}

// Keeps the order of the chips, so comparing the whole list also checks their order and that there
// are no others.
QStringList chipTexts(const CompoundTaxChartView& view) {
    QStringList out;
    for (const widgets::StatTile* chip : view.chips()) out << chip->label() + "=" + chip->value();
    return out;
}

// Gives the first chip with that label, or null. Tests use the null to show that a chip is absent,
// and assert before reading where it may be missing.
const widgets::StatTile* chip(const CompoundTaxChartView& view, const QString& label) {
    for (const widgets::StatTile* c : view.chips()) {
        if (c->label() == label) return c;
    }
    return nullptr;
}

// A missing label reads as empty text, so a failed lookup shows up as a text mismatch and not a
// crash. Tests for absence ask view.text() itself.
QString textOf(const CompoundTaxChartView& view, const char* name) {
    const widgets::StyledLabel* label = view.text(name);
    return label ? label->text() : QString();
}

class CompoundTaxChartViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Amounts such as "~$3,120" and the month names on the axis depend on the locale, so it is
        // fixed along with the zone.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setenv("TZ", "America/New_York", 1);
        tzset();
        platform::LocalCalendar::resetForTesting();
    }

    // Builds a view on the fixture's coordinator, settings and clock. It gets their addresses, so
    // the view must not outlive the test; as a local of the test body it goes before the fixture's
    // members do.
    std::unique_ptr<CompoundTaxChartView> view(charts::OptionalCompoundingSnapshot snapshot,
                                               CompoundTaxChartMode mode) {
        auto out = std::make_unique<CompoundTaxChartView>(
            std::move(snapshot), mode,
            charts::CompoundTaxStatusSources{&coordinator, &settings, &clock});
        out->resize(760, out->sizeHint().height());
        return out;
    }

    // The expected line comes from the same function the view's text is compared with, on the
    // current state. Tests using it check that the view picks the right mode and is up to date,
    // not the wording.
    QString statusLine(CompoundTaxChartMode mode) const {
        return charts::compoundingStatusLine(mode, charts::RunAllCoordinatorProgress(coordinator),
                                             settings);
    }

    // Declaration order matters from here on: the writer and the settings take the store, and the
    // coordinator takes the settings. C++ builds members in this order and destroys them in
    // reverse.
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    // The collaborators are built by a lambda that is called on the spot. Only the settings are
    // real; the compounding reading is a default one and the two callbacks do nothing, so a test
    // changes the run state through the setters.
    runall::BacktestRunAllCoordinator coordinator{[this] {
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        return c;
    }()};
    // Time moves only when a test calls advance, so the refresh interval can be checked without
    // waiting.
    platform::FakeClock clock;
};

}  // namespace

TEST_F(CompoundTaxChartViewTest, NothingToDrawShowsTheModesTitleAndStatusLine) {
    // This run has steps, but a period of off alone is enough to leave nothing to draw.
    BacktestCompoundingSnapshot periodOff = monthlyRun(12, 75, BacktestCompoundTaxMode::off);
    periodOff.period = BacktestCompoundingPeriod::off;
    BacktestCompoundingSnapshot noSteps = monthlyRun(0, 75, BacktestCompoundTaxMode::off);
    noSteps.totalCashWithdrawn = 400;  // totals alone draw nothing
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);
    for (const charts::OptionalCompoundingSnapshot& snapshot :
         {charts::OptionalCompoundingSnapshot{}, charts::OptionalCompoundingSnapshot{periodOff},
          charts::OptionalCompoundingSnapshot{noSteps}}) {
        for (const auto& [mode, title] : {std::pair{CompoundTaxChartMode::compound, "Compounding"},
                                          std::pair{CompoundTaxChartMode::tax, "Year-end tax"}}) {
            const auto v = view(snapshot, mode);
            EXPECT_EQ(v->title(), title);
            EXPECT_FALSE(v->showsContent());
            EXPECT_EQ(v->statusText(), statusLine(mode));
            // Needed beside the comparison above, which would also pass if both texts were empty.
            EXPECT_FALSE(v->statusText().isEmpty());
            EXPECT_TRUE(v->chips().empty());
        }
    }
}

TEST_F(CompoundTaxChartViewTest, StatusLineFollowsTheCoordinatorAndSettingsCoalesced) {
    // Nothing is drawn without a snapshot, so this view shows the status line and follows changes.
    const auto v = view(std::nullopt, CompoundTaxChartMode::tax);
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);
    EXPECT_EQ(v->statusText(), statusLine(CompoundTaxChartMode::tax));  // first change at once

    // A burst inside the interval folds into one refresh at its end, on the last state.
    settings.setBacktestCompoundTaxMode(BacktestCompoundTaxMode::capitalGains);
    coordinator.setIsRunning(true);
    coordinator.setPass2ProgressFraction(0.4);
    // The refresh is still waiting here, since the clock has not moved since the first change.
    EXPECT_TRUE(v->statusRefresh().pending());
    clock.advance(100ms);
    EXPECT_EQ(v->statusText().toStdString(), "Pass 2 compounding in progress\u2026");
    // One refresh for the first change and one for the burst, although the burst made three
    // changes.
    EXPECT_EQ(v->statusRefresh().refreshCount(), 2);

    // While content shows, changes do not refresh anything.
    v->setSnapshot(monthlyRun(12, 75, BacktestCompoundTaxMode::capitalGains));
    EXPECT_TRUE(v->showsContent());
    // Lets the interval run out before and after the change, so a refresh that was merely delayed
    // would be counted too.
    clock.advance(1s);
    coordinator.setIsRunning(false);
    clock.advance(1s);
    EXPECT_EQ(v->statusRefresh().refreshCount(), 2);
    EXPECT_TRUE(v->statusText().isEmpty());

    // Back to nothing: the status reads the current state at once.
    v->setSnapshot(std::nullopt);
    // The run was ended while content was showing, so a line kept from before would still speak of
    // pass 2.
    EXPECT_EQ(v->statusText(), statusLine(CompoundTaxChartMode::tax));
}

TEST_F(CompoundTaxChartViewTest, CompoundingChipsSplitAndExplanation) {
    BacktestCompoundingSnapshot s = monthlyRun(36, 75, BacktestCompoundTaxMode::off);
    // The amounts the chips show are set by hand, so the expected texts do not hang on what
    // monthlyRun works out.
    s.initialCapitalLimitUSD = 25'000;
    s.finalCapitalLimitUSD = 31'200;
    s.initialTradeNotionalUSD = 1'600;
    s.finalTradeNotionalUSD = 1'950;
    s.totalCashWithdrawn = 3'120.4;
    const auto v = view(s, CompoundTaxChartMode::compound);
    EXPECT_EQ(v->title(), "Compounding");
    ASSERT_TRUE(v->showsContent());
    // Cap and per-trade amounts are exact and written without grouping; the cash is rounded from
    // 3120.4, marked with ~ and grouped.
    EXPECT_EQ(chipTexts(*v),
              (QStringList{"Cap=$25000 \u2192 $31200", "Per trade=$1600 \u2192 $1950",
                           "Cash out=~$3,120 \u00B7 75% reinvest", "Tax=Off"}));
    EXPECT_EQ(chip(*v, "Tax")->color(), Theme::secondary(v->palette()));
    EXPECT_EQ(chip(*v, "Cap")->color(), Theme::cyan());
    EXPECT_EQ(chip(*v, "Cash out")->style(), widgets::StatTileStyle::chip);
    EXPECT_EQ(v->text("taxTabHint"), nullptr);

    s.taxMode = BacktestCompoundTaxMode::capitalGains;
    v->setSnapshot(s);
    // With tax on, the chip changes its label as well as its value: "Tax" gives way to "Tax mode".
    // Chips are looked up again after each setSnapshot and not kept across it.
    EXPECT_EQ(chip(*v, "Tax"), nullptr);
    ASSERT_NE(chip(*v, "Tax mode"), nullptr);
    EXPECT_EQ(chip(*v, "Tax mode")->value(), "CG ~23%");
    EXPECT_EQ(chip(*v, "Tax mode")->color(), Theme::orange());
    EXPECT_EQ(textOf(*v, "taxTabHint"), "Year-end tax withdrawals are on the Tax tab.");
    s.taxMode = BacktestCompoundTaxMode::businessIncome;
    v->setSnapshot(s);
    EXPECT_EQ(chip(*v, "Tax mode")->value(), "biz ~46%");

    const QString full =
        "100% reinvest \u2014 every period\u2019s profit went back into the cap and $/trade. Lower "
        "Reinvest % in Settings to take some out as cash.";
    // 100 has a text of its own, and 99 is the nearest value that gets the partial one. Only the
    // start is compared, so for 5 it is enough to see the number put in.
    for (const auto& [aggression, expected] :
         {std::pair<std::int64_t, QString>{100, full},
          {99,
           "99% of each period\u2019s profits grew the cap and $/trade; the rest was taken out "
           "as cash and never re-risked. Losses hit the book at 100%."},
          {5, "5% of each period\u2019s profits"}}) {
        s.aggressionPercent = aggression;
        v->setSnapshot(s);
        EXPECT_TRUE(textOf(*v, "explanation").startsWith(expected)) << aggression;
    }
}

TEST_F(CompoundTaxChartViewTest, CashLineAndCaptionOnlyWithCashOut) {
    // 36 months and three tax withdrawals, so 39 steps.
    const BacktestCompoundingSnapshot cashRun =
        monthlyRun(36, 75, BacktestCompoundTaxMode::capitalGains);
    const auto withCash = view(cashRun, CompoundTaxChartMode::compound);
    ASSERT_NE(withCash->capChart(), nullptr);
    EXPECT_EQ(withCash->capChart()->graphCount(), 3);  // area, cap, cumulative cash
    EXPECT_EQ(withCash->capChart()->graph(2)->pen().color(), Theme::purple());
    // The level of each point holds until the next one, as a running total does: it changes at a
    // step and not in between.
    EXPECT_EQ(withCash->capChart()->graph(2)->lineStyle(), QCPGraph::lsStepLeft);
    // Every step, tax ones too.
    EXPECT_EQ(withCash->capChart()->graph(2)->data()->size(),
              static_cast<int>(cashRun.steps.size()));
    EXPECT_EQ(textOf(*withCash, "cashCaption"),
              "Cyan = capital cap \u00B7 Purple = cumulative cash withdrawn (not re-risked).");
    // Each chart has one rule, at the value the run started from: the initial cap here and the
    // initial notional below.
    EXPECT_EQ(withCash->capChart()->ruleValues(), (std::vector<double>{25'000}));
    EXPECT_EQ(withCash->notionalChart()->ruleValues(), (std::vector<double>{1'600}));
    EXPECT_EQ(withCash->notionalChart()->graphCount(), 1);
    ASSERT_NE(withCash->splitBar(), nullptr);

    const auto allIn =
        view(monthlyRun(36, 100, BacktestCompoundTaxMode::off), CompoundTaxChartMode::compound);
    // At 100 % every profit goes into the cap whole, so cash is 0 in each month. The cash graph
    // and its caption are left out, but the chip stays and says $0.
    EXPECT_EQ(allIn->capChart()->graphCount(), 2);
    EXPECT_EQ(allIn->text("cashCaption"), nullptr);
    EXPECT_EQ(chip(*allIn, "Cash out")->value(), "~$0 \u00B7 100% reinvest");
    EXPECT_TRUE(textOf(*allIn, "explanation").startsWith("100% reinvest"));

    QWidget frame;
    auto* layout = new QHBoxLayout(&frame);
    // Released from the unique_ptr because adding the view to the layout makes the frame its
    // parent, and the frame deletes its children. Keeping both owners would delete it twice.
    auto* a = view(monthlyRun(36, 75, BacktestCompoundTaxMode::capitalGains),
                   CompoundTaxChartMode::compound)
                  .release();
    auto* b =
        view(monthlyRun(36, 100, BacktestCompoundTaxMode::off), CompoundTaxChartMode::compound)
            .release();
    layout->addWidget(a, 0, Qt::AlignTop);
    layout->addWidget(b, 0, Qt::AlignTop);
    // Two views of at least 640 px need 1280, which leaves 60 of the frame's 1340 for margins and
    // spacing.
    a->setMinimumWidth(640);
    b->setMinimumWidth(640);
    frame.resize(1340, frame.sizeHint().height());
    quillex::testing::saveScreenshot(frame, "compound-tax-view-compounding");
}

TEST_F(CompoundTaxChartViewTest, NegativeNetIsRedWithNoBar) {
    BacktestCompoundingSnapshot s = monthlyRun(12, 75, BacktestCompoundTaxMode::off);
    // Net is -2'000 + 600 + 0 = -1'400. The totals are overridden, so the steps no longer add up
    // to them, which does not matter to the split.
    s.totalAfterTaxReinvested = -2'000;
    s.totalCashWithdrawn = 600;
    s.totalTaxPaid = 0;
    const auto v = view(s, CompoundTaxChartMode::compound);
    EXPECT_EQ(v->splitBar(), nullptr);
    ASSERT_NE(v->text("net"), nullptr);
    EXPECT_EQ(v->text("net")->text(), "= net ~-$1,400");
    // The expected colour is worked out by the theme from the application palette and the label's
    // own font, so the test holds under a light or a dark palette. Only red or green is fixed.
    EXPECT_EQ(
        v->text("net")->textColor(),
        Theme::forFont(Theme::readableTextTint(Theme::red(),
                                               Theme::plainTextSurfaces(QApplication::palette())),
                       Theme::plainTextSurfaces(QApplication::palette()), v->text("net")->font()));

    // Now 900 + 600 = 1'500, so the same view has to turn the net green and add the bar it did not
    // have.
    s.totalAfterTaxReinvested = 900;
    v->setSnapshot(s);
    EXPECT_EQ(
        v->text("net")->textColor(),
        Theme::forFont(Theme::readableTextTint(Theme::green(),
                                               Theme::plainTextSurfaces(QApplication::palette())),
                       Theme::plainTextSurfaces(QApplication::palette()), v->text("net")->font()));
    ASSERT_NE(v->splitBar(), nullptr);
    // 302 px less one 2 px gap: 300 shared 900 : 600.
    v->splitBar()->resize(302, charts::PlSplitBar::kHeight);
    // 300 × 900 / 1'500 = 180 and 300 × 600 / 1'500 = 120. Tax is 0 and gets no piece, which is
    // why there is only one gap.
    EXPECT_EQ(v->splitBar()->pieces(), (std::vector<charts::PlSplitBarPiece>{{0, 180}, {1, 120}}));
}

TEST_F(CompoundTaxChartViewTest, TaxOffAndNoWithdrawalTexts) {
    const auto off =
        view(monthlyRun(24, 75, BacktestCompoundTaxMode::off), CompoundTaxChartMode::tax);
    EXPECT_EQ(off->title(), "Year-end tax");
    // With tax off this single chip stands alone; the profit, tax and year chips need a tax mode.
    EXPECT_EQ(chipTexts(*off), (QStringList{"Tax=Off"}));
    EXPECT_EQ(textOf(*off, "taxMessage"),
              "Yearly tax is off (pretax compounding). Turn on Capital gains ~23% or Business "
              "income ~46% in Settings to model a non-registered account.");
    EXPECT_EQ(off->taxChart(), nullptr);
    EXPECT_TRUE(off->yearLines().empty());

    // A run that only lost money: nothing withdrawn, nothing to list.
    BacktestCompoundingSnapshot losing;
    losing.period = BacktestCompoundingPeriod::quarterly;
    losing.taxMode = BacktestCompoundTaxMode::businessIncome;
    losing.steps = {{utc(2022, 3, 31), 24'000, 1'536, -1'000, -1'000, 0, 0}};
    const auto none = view(losing, CompoundTaxChartMode::tax);
    // With a tax mode set the chips stay even when every figure is 0. This tells the run apart
    // from one with tax off, which has a different message as well.
    EXPECT_EQ(chipTexts(*none),
              (QStringList{"Profit=~$0", "Tax paid=~$0", "Mode=biz ~46%", "Years=0"}));
    // The plain secondary colour, unlike the orange "Tax mode" chip of the compounding view.
    EXPECT_EQ(chip(*none, "Mode")->color(), Theme::secondary(none->palette()));
    EXPECT_EQ(textOf(*none, "taxMessage"),
              "No year-end tax withdrawals yet \u2014 losing years pay nothing, and tax only "
              "settles after a calendar year closes (or at end of run).");
    EXPECT_EQ(none->taxChart(), nullptr);
}

TEST_F(CompoundTaxChartViewTest, YearlySectionChipsCaptionBarsAndLines) {
    const auto v = view(twoTaxYears(), CompoundTaxChartMode::tax);
    // Profit is derived from the tax, 230 / 0.23 + 460 / 0.23 = 3'000, and Years counts the rows.
    EXPECT_EQ(chipTexts(*v),
              (QStringList{"Profit=~$3,000", "Tax paid=~$690", "Mode=CG ~23%", "Years=2"}));
    EXPECT_EQ(textOf(*v, "taxTitle"), "Year-end tax (Capital gains ~23%)");
    // Only the start and the end of the caption are checked, which leaves the text between them
    // open.
    EXPECT_TRUE(textOf(*v, "taxCaption")
                    .startsWith("Green = that calendar year's pretax profit (net). Orange = tax "
                                "withdrawn (CG ~23% of profit). Losing years omitted."));
    EXPECT_TRUE(textOf(*v, "taxCaption")
                    .endsWith("Total profit \u2248 ~$3,000 \u00B7 total tax \u2248 ~$690."));
    // The year lines write amounts without grouping and use a true minus sign (U+2212) for the
    // tax, unlike the chips.
    EXPECT_EQ(v->yearLines(),
              (std::vector<QStringList>{{"2022", "Profit +$1000", "tax \u2212$230"},
                                        {"2023", "Profit +$2000", "tax \u2212$460"}}));

    ChartPlot* plot = v->taxChart();
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->plottableCount(), 2);
    // The cast gives null if the plottable is not a bar series, which the assertion below catches
    // before the bars are read.
    auto* profit = qobject_cast<QCPBars*>(plot->plottable(0));
    auto* tax = qobject_cast<QCPBars*>(plot->plottable(1));
    ASSERT_TRUE(profit && tax);
    EXPECT_EQ(profit->name(), "Profit");
    EXPECT_EQ(profit->brush().color(), Theme::withOpacity(Theme::green(), 0.7));
    EXPECT_EQ(tax->brush().color(), Theme::orange());
    // Bars are read by position: 1 is 2023, with its pretax 2'000, and 0 in the next line is 2022,
    // with its tax.
    EXPECT_EQ(profit->data()->at(1)->value, 2000);
    EXPECT_EQ(tax->data()->at(0)->value, 230);
    // Two annotation lines per year.
    QStringList notes;
    for (int i = 0; i < plot->itemCount(); ++i) {
        // Other kinds of plot items are passed over, so only the texts are collected.
        if (auto* text = qobject_cast<QCPItemText*>(plot->item(i))) notes << text->text();
    }
    // Sorted so that the order of creation does not matter. It is a text order: "~$2,000" comes
    // before "~$230" because a comma sorts before a digit.
    notes.sort();
    EXPECT_EQ(notes, (QStringList{"~$1,000", "~$2,000", "~$230", "~$460"}));
}

TEST_F(CompoundTaxChartViewTest, CashShowsPerYearOnlyBesideTaxAndMissingYearsLeaveNoGap) {
    BacktestCompoundingSnapshot s = twoTaxYears();
    // Moves the first year's two steps to 2021, so the taxed years are 2021 and 2023 with an
    // untaxed one between them.
    s.steps[0].timestamp = utc(2021, 6, 30);
    s.steps[1].timestamp = utc(2021, 12, 30);
    s.steps[0].cashWithdrawnUSD = 300;  // 2021 has tax: listed
    // Put in at index 2 to keep the steps in time order, between December 2021 and June 2023.
    s.steps.insert(s.steps.begin() + 2,
                   {utc(2022, 6, 30), 26'000, 1'664, 10, 10, 0, 150});  // no tax in 2022
    s.totalCashWithdrawn = 450;
    const auto v = view(s, CompoundTaxChartMode::tax);
    // 300 + 150: the chip counts all cash of the run, also the 150 of 2022, a year that gets no
    // line below.
    EXPECT_EQ(chip(*v, "Cash out")->value(), "~$450");
    EXPECT_EQ(chip(*v, "Cash out")->color(), Theme::purple());
    EXPECT_EQ(v->yearLines(),
              (std::vector<QStringList>{{"2021", "Profit +$1000", "cash +$300", "tax \u2212$230"},
                                        {"2023", "Profit +$2000", "tax \u2212$460"}}));
    const auto ticker = v->taxChart()->xAxis->ticker().dynamicCast<QCPAxisTickerText>();
    ASSERT_TRUE(ticker);
    // The bars stand at positions 0 and 1 with the year only as a label. With the year itself as
    // position, 2022 would leave an empty place.
    EXPECT_EQ(ticker->ticks(), (QMap<double, QString>{{0, "2021"}, {1, "2023"}}));

    // No cash at all: no chip and no cash text.
    const auto noCash = view(twoTaxYears(), CompoundTaxChartMode::tax);
    EXPECT_EQ(chip(*noCash, "Cash out"), nullptr);
}

TEST_F(CompoundTaxChartViewTest, TimeAxisMarksFollowTheSpan) {
    const auto labels = [](ChartPlot* plot) {
        // The tick labels are made during a replot, so it is forced to happen at once; otherwise
        // they would be empty or left from the last drawing.
        plot->replot(QCustomPlot::rpImmediateRefresh);
        return plot->xAxis->tickVectorLabels();
    };
    BacktestCompoundingSnapshot s = monthlyRun(2, 75, BacktestCompoundTaxMode::off);
    s.steps[0].timestamp = utc(2021, 3, 1, 15);
    // Moves the second of the two steps to May 2023, 801 days on, long enough for marks that show
    // only the year.
    s.steps[1].timestamp = s.steps[0].timestamp + 801 * 86400.0;
    const auto v = view(s, CompoundTaxChartMode::compound);
    EXPECT_DOUBLE_EQ(v->data().spanDays, 801);
    for (ChartPlot* plot : {v->capChart(), v->notionalChart()}) {
        const QVector<QString> marks = labels(plot);
        // Without this the loop below would pass on an axis with no marks at all.
        ASSERT_FALSE(marks.isEmpty());
        for (const QString& mark : marks)
            EXPECT_TRUE(QRegularExpression("^20\\d\\d$").match(mark).hasMatch())
                << mark.toStdString();
    }
    // 60 days ends on 30 April of the same year, where bare years would say nothing, so the marks
    // become month and day. The view is kept, so setSnapshot has to change the axis format too.
    s.steps[1].timestamp = s.steps[0].timestamp + 60 * 86400.0;
    v->setSnapshot(s);
    for (ChartPlot* plot : {v->capChart(), v->notionalChart()}) {
        const QVector<QString> marks = labels(plot);
        ASSERT_FALSE(marks.isEmpty());
        for (const QString& mark : marks)
            EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} \\d{1,2}$").match(mark).hasMatch())
                << mark.toStdString();
    }
}

TEST_F(CompoundTaxChartViewTest, OneStepDrawsOnePointPerSeriesOnAnAutomaticAxis) {
    // One month with a profit of 900: 675 into the cap and 225 as cash, so the cash line is there
    // as well.
    const auto v =
        view(monthlyRun(1, 75, BacktestCompoundTaxMode::off), CompoundTaxChartMode::compound);
    EXPECT_EQ(v->data().spanDays, 0);
    ASSERT_EQ(v->capChart()->graphCount(), 3);
    // Area, cap and cash each hold the one point.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v->capChart()->graph(i)->data()->size(), 1);
    v->capChart()->replot(QCustomPlot::rpImmediateRefresh);
    // First and last time are equal, so a range taken from them would have no width. Having labels
    // shows that the axis got a usable range.
    EXPECT_FALSE(v->capChart()->xAxis->tickVectorLabels().isEmpty());
}

TEST_F(CompoundTaxChartViewTest, Screenshots) {
    // Through January 2024: each year's tax is withdrawn in the next one, three rows.
    const auto tax =
        view(monthlyRun(37, 75, BacktestCompoundTaxMode::capitalGains), CompoundTaxChartMode::tax);
    // January 2024 holds two withdrawals, 1449 for 2023 and 900 × 0.23 = 207 for January itself,
    // charged at the end of the run. They share a calendar year and so a row: 1656 tax on 7200
    // profit.
    EXPECT_EQ(tax->yearLines().size(), 3U);
    tax->resize(760, tax->sizeHint().height());
    quillex::testing::saveScreenshot(*tax, "compound-tax-view-tax");

    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);
    const auto status = view(std::nullopt, CompoundTaxChartMode::tax);
    // heightForWidth is -1 for a widget whose height does not depend on its width; the size hint
    // is used then.
    status->resize(520, status->heightForWidth(520) > 0 ? status->heightForWidth(520)
                                                        : status->sizeHint().height());
    quillex::testing::saveScreenshot(*status, "compound-tax-view-status");
}
