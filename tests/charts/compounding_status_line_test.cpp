// The compounding charts' status line: every row for both charts, the row order (a running
// Run All wins over the settings), exact texts, and the main-thread form over the settings
// store and the Run All progress.
#include <gtest/gtest.h>

#include <string>

#include "charts/CompoundingStatusLine.h"
#include "platform/DefaultsStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/FakeRunAllProgress.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

using namespace quillex::charts;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;

namespace {

// The texts as UTF-8 bytes, typographic characters spelled out.
const std::string kInProgress = "Pass 2 compounding in progress\xE2\x80\xA6";
const std::string kRunningCompound =
    "Compounding builds in Pass 2 (after mapping). Charts stay empty during Pass 1 on purpose.";
// A hex escape runs on for as long as hex digits follow. Here the letter after \x99 is an l, which
// ends it; a digit or a letter from a to f in that place would need the literal split in two.
const std::string kRunningTax =
    "Compounding + tax charts build in Pass 2 after all cards finish mapping. "
    "They\xE2\x80\x99ll fill when compounding completes.";
// For the tax chart alone: with the same settings the compound chart gives its ready text, as the
// table below shows.
const std::string kTaxOff =
    "Compounding is on, but tax mode is Off. Choose Capital gains ~23% or Business income "
    "~46% in Settings, then Run All again.";
const std::string kReadyCompound =
    "Settings look right \xE2\x80\x94 finish a Run All through Pass 2. Cap and $/trade paths "
    "appear here when compounding has period steps.";
const std::string kReadyTax =
    "Settings look right \xE2\x80\x94 finish a Run All through Pass 2. Year-end tax only "
    "appears after profitable calendar years (or end of run).";
const std::string kOffCompound =
    "Turn on compounding in Settings, then Run All. Cap and $/trade paths appear here after "
    "Pass 2.";
const std::string kOffTax =
    "Turn on compounding and a tax mode in Settings, then Run All. Year-end tax bars appear "
    "here after Pass 2.";

// Goes through UTF-8 so that the result can be compared byte for byte with the constants above,
// and a mismatch prints as plain text.
std::string line(CompoundTaxChartMode mode, const CompoundingStatusInputs& inputs) {
    return compoundingStatusLine(mode, inputs).toUtf8().toStdString();
}

}  // namespace

TEST(CompoundingStatusLine, EveryRowForBothChartsAtEachPassTwoFraction) {
    using P = BacktestCompoundingPeriod;
    using T = BacktestCompoundTaxMode;
    // One combination of run state and settings. The fraction is left out because each case is
    // tried at three of them.
    struct Case {
        bool running;
        P period;
        T tax;
        // Expected at fraction 0, 0.5, 1, for compound then tax.
        std::string compound[3];
        // Indexed like the compound texts: entry i belongs to fractions[i]. A new fraction needs a
        // new entry in both arrays and a higher loop bound.
        std::string taxChart[3];
    };
    // A running Run All shows the progress text at 0.5, but the chart's own text at 0 and at 1.
    // When nothing runs, the fraction makes no difference, so each idle row repeats one text three
    // times.
    const Case cases[] = {
        // Rows 1 and 2: a running Run All, whatever the settings.
        {true,
         P::monthly,
         T::capitalGains,
         {kRunningCompound, kInProgress, kRunningCompound},
         {kRunningTax, kInProgress, kRunningTax}},
        {true,
         P::off,
         T::off,
         {kRunningCompound, kInProgress, kRunningCompound},
         {kRunningTax, kInProgress, kRunningTax}},
        // Rows 3 and 4: compounding on, tax off (monthly).
        {false,
         P::monthly,
         T::off,
         {kReadyCompound, kReadyCompound, kReadyCompound},
         {kTaxOff, kTaxOff, kTaxOff}},
        // Row 4 for both.
        {false,
         P::quarterly,
         T::businessIncome,
         {kReadyCompound, kReadyCompound, kReadyCompound},
         {kReadyTax, kReadyTax, kReadyTax}},
        // Row 5: period off, the tax mode is not looked at.
        {false,
         P::off,
         T::capitalGains,
         {kOffCompound, kOffCompound, kOffCompound},
         {kOffTax, kOffTax, kOffTax}},
        {false,
         P::off,
         T::off,
         {kOffCompound, kOffCompound, kOffCompound},
         {kOffTax, kOffTax, kOffTax}},
    };
    const double fractions[] = {0, 0.5, 1};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            // Filled by position: running, fraction, period, tax mode. A change to the order of
            // the struct's members has to be followed here.
            const CompoundingStatusInputs inputs{c.running, fractions[i], c.period, c.tax};
            // Names the failing combination, as the expectations below are shared by all cases.
            // The enums are cast because a scoped enum has no stream output of its own.
            SCOPED_TRACE(testing::Message()
                         << "running " << c.running << " fraction " << fractions[i] << " period "
                         << static_cast<int>(c.period) << " tax " << static_cast<int>(c.tax));
            EXPECT_EQ(line(CompoundTaxChartMode::compound, inputs), c.compound[i]);
            EXPECT_EQ(line(CompoundTaxChartMode::tax, inputs), c.taxChart[i]);
        }
    }
}

TEST(CompoundingStatusLine, ProgressCountsOnlyStrictlyBetweenZeroAndOne) {
    // Values just inside both ends. Period and tax mode stay at their defaults, which is enough
    // because a running Run All is decided before the settings are looked at.
    for (double fraction : {1e-9, 0.999999}) {
        EXPECT_EQ(line(CompoundTaxChartMode::compound, {true, fraction}), kInProgress);
    }
    // Outside the range the result is the same as at exactly 0 or 1: the running text, with no
    // error and no clamping into the progress text.
    for (double fraction : {-0.1, 1.1}) {
        EXPECT_EQ(line(CompoundTaxChartMode::compound, {true, fraction}), kRunningCompound);
    }
}

TEST(CompoundingStatusLine, MainThreadFormReadsTheRunAndTheSettingsStore) {
    // Each object here is built on the ones before it, so the order of these declarations also
    // gives the right order of destruction.
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    FakeRunAllProgress runAll;

    // Monthly with tax off is the pair that tells the charts apart: the tax chart asks for a tax
    // mode, while the compound chart is already satisfied.
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);
    settings.setBacktestCompoundTaxMode(BacktestCompoundTaxMode::off);
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::tax, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kTaxOff));
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::compound, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kReadyCompound));

    // The settings still say monthly and off, so the change from the tax-off text comes from the
    // run alone.
    runAll.running = true;
    runAll.fraction = 0.5;
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::tax, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kInProgress));
    // Still running, but 0 does not count as progress, so the text is the chart's own again.
    runAll.fraction = 0;
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::compound, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kRunningCompound));

    // With the run over, the settings decide again. The period is off, so the capital gains mode
    // chosen next does not lead to the ready text.
    runAll.running = false;
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::off);
    settings.setBacktestCompoundTaxMode(BacktestCompoundTaxMode::capitalGains);
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::tax, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kOffTax));
}

TEST(CompoundingStatusLine, TheCoordinatorServesAsTheProgressSource) {
    quillex::platform::DefaultsStore defaults({});
    quillex::testing::WriteThroughDefaultsWriter writer(defaults);
    quillex::settings::TradingSettingsStore settings(writer, defaults);
    quillex::runall::BacktestRunAllCoordinator::Collaborators collaborators;
    collaborators.settings = &settings;
    // Supplies a default reading; the status line is expected to follow the two values set on the
    // coordinator further down.
    collaborators.compounding = [] { return quillex::runall::CompoundingReading{}; };
    collaborators.setActivityReason = [](bool, const std::string&) {};
    collaborators.setMergesDeferred = [](bool) {};
    // Moving the collaborators hands over the callbacks, but settings is passed as a plain
    // pointer, so the store has to outlive the coordinator.
    quillex::runall::BacktestRunAllCoordinator coordinator(std::move(collaborators));
    // Built while the coordinator is idle and used again after its state changes. The second
    // expectation therefore holds only if the adapter reads the coordinator at each call instead
    // of keeping a copy.
    const RunAllCoordinatorProgress runAll(coordinator);
    settings.setBacktestCompoundingPeriod(BacktestCompoundingPeriod::monthly);

    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::compound, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kReadyCompound));
    // Both values are needed: running with a fraction of 0 would give the running text, not the
    // progress text.
    coordinator.setIsRunning(true);
    coordinator.setPass2ProgressFraction(0.5);
    EXPECT_EQ(compoundingStatusLine(CompoundTaxChartMode::compound, runAll, settings).toUtf8(),
              QByteArray::fromStdString(kInProgress));
}
