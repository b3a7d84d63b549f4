// The trading settings store: first launch, load rules, assignment normalisation with one
// write, bulk operations that write nothing, the full save and the defaults revision.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "platform/DefaultsStore.h"
#include "settings/DefaultsRevision.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"
#include "settings/TradingSettingsStoreTable.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex::settings;
using quillex::platform::DefaultsStore;
using quillex::platform::DefaultsValue;
using Json = nlohmann::json;

namespace {

using RecordingWriter = quillex::testing::RecordingDefaultsWriter;

// A defaults store as an installation left it: revision 9 recorded so the migration stays out
// of the way, plus the given keys.
struct Installed {
    // Must stay declared before the writer, which is built from it: members are initialised in the
    // order of their declaration.
    DefaultsStore defaults{{}};
    RecordingWriter writer{defaults};

    explicit Installed(const std::map<std::string, DefaultsValue>& stored) {
        defaults.set("trading_defaultsRevision", 9);
        // The break-even test depends on this: it expects a rate without switching the hold mode
        // off itself.
        defaults.set("trading_holdUntilProfit", false);
        // Applied last, so a given key replaces the two values set above.
        defaults.setValues(stored);
    }
};

}  // namespace

TEST(TradingSettingsStore, FirstLaunchInstallsFactoryValuesAndWritesEveryKey) {
    // No revision is recorded in an empty store, and that makes this a first launch.
    DefaultsStore defaults({});
    RecordingWriter writer(defaults);
    TradingSettingsStore store(writer, defaults);

    EXPECT_EQ(store.makeSettingsSnapshot(), factoryPreset());
    EXPECT_EQ(store.enabledGranularities(), (std::set<std::string>{"15m", "10m", "5m", "3m"}));
    EXPECT_EQ(store.enabledPatterns().size(), 17u);

    // One unstamped write of all 39 keys and the current revision: a first launch on a
    // second computer must not outrank the settings the user keeps in the cloud.
    EXPECT_TRUE(writer.bulkWrites.empty());
    EXPECT_TRUE(writer.sets.empty());
    ASSERT_EQ(writer.factoryWrites.size(), 1u);
    // 37 settings, the two older base keys and the revision make 40.
    EXPECT_EQ(writer.factoryWrites[0].size(), 40u);
    EXPECT_EQ(writer.factoryWrites[0].at("trading_defaultsRevision"), Json(9));

    const auto stored = defaults.dictionaryRepresentation();
    EXPECT_EQ(stored.size(), 40u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    for (const auto& [key, value] : stored) EXPECT_EQ(key.rfind("trading_", 0), 0u) << key;
    // The older key holds the same value as the long stop-loss base, 13.
    EXPECT_EQ(stored.at("trading_stopLossBase"), Json(13.0));
    // A whole number such as 13.0 must still be stored as floating point, and the dollar amount
    // below as an integer. The value comparisons alone would not notice a changed type.
    EXPECT_TRUE(stored.at("trading_longStopLossBase").is_number_float());
    EXPECT_TRUE(stored.at("trading_tradeNotionalUSD").is_number_integer());
    EXPECT_EQ(stored.at("trading_minimumHold"), Json("off"));
    EXPECT_EQ(stored.at("trading_backtestCompoundingAllocation"), Json("sharedEqual"));
    // Listed from longest to shortest. The order of the set itself would be by text: 10m, 15m, 3m,
    // 5m.
    EXPECT_EQ(stored.at("trading_enabledGranularities"), Json({"15m", "10m", "5m", "3m"}));
    EXPECT_EQ(stored.at("trading_enabledPatterns"),
              Json({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));

    // The next launch reads the same values back and writes nothing.
    writer.clear();
    TradingSettingsStore again(writer, defaults);
    EXPECT_EQ(again.makeSettingsSnapshot(), factoryPreset());
    EXPECT_EQ(writer.callCount(), 0u);
}

TEST(TradingSettingsStore, LoadRulesDifferFromAssignmentClamps) {
    // Each row stores some keys, builds a store over them and looks at the loaded values. The
    // rules belong to loading alone; a setter given the same number may end elsewhere, as with 500
    // for the time exit, which loads unchanged but is assigned as 200.
    struct Case {
        const char* name;
        std::map<std::string, DefaultsValue> stored;
        std::function<void(const TradingSettingsStore&)> check;
    };
    const std::vector<Case> cases = {
        {"time exit 500 has no upper limit",
         {{"trading_timeExitCandles", 500}},
         [](auto& s) { EXPECT_EQ(s.timeExitCandles(), 500); }},
        {"time exit 3 falls back to 30",
         {{"trading_timeExitCandles", 3}},
         [](auto& s) { EXPECT_EQ(s.timeExitCandles(), 30); }},
        {"backtest months 6 becomes 120",
         {{"trading_backtestMonths", 6}},
         [](auto& s) { EXPECT_EQ(s.backtestMonths(), 120); }},
        {"backtest months absent", {}, [](auto& s) { EXPECT_EQ(s.backtestMonths(), 120); }},
        {"hold expiry 4 becomes 0",
         {{"trading_holdExpiryMonths", 4}},
         [](auto& s) { EXPECT_EQ(s.holdExpiryMonths(), 0); }},
        {"hold expiry 12 stays",
         {{"trading_holdExpiryMonths", 12}},
         [](auto& s) { EXPECT_EQ(s.holdExpiryMonths(), 12); }},
        {"legacy-only bases",
         {{"trading_stopLossBase", 9}, {"trading_takeProfitBase", 20.0}},
         [](auto& s) {
             // Without keys of their own, both sides read the older pair. An integer 9 is accepted
             // for a floating-point setting.
             EXPECT_EQ(s.longStopLossBase(), 9.0);
             EXPECT_EQ(s.longTakeProfitBase(), 20.0);
             EXPECT_EQ(s.shortStopLossBase(), 9.0);
             EXPECT_EQ(s.shortTakeProfitBase(), 20.0);
         }},
        {"no bases at all",
         {},
         [](auto& s) {
             // The fallback for a missing base is 13 on both sides. For shorts this is not the
             // factory preset, whose summary shows 8 and 16, so the two must not be merged.
             EXPECT_EQ(s.longStopLossBase(), 13.0);
             EXPECT_EQ(s.shortTakeProfitBase(), 13.0);
         }},
        {"bases are not clamped on load; a text is not a number",
         {{"trading_longStopLossBase", 250.5}, {"trading_shortStopLossBase", "7"}},
         [](auto& s) {
             // 250.5 lies above the limit of 100 that a setter would enforce, yet it is kept. The
             // text "7" is not converted and counts as missing.
             EXPECT_EQ(s.longStopLossBase(), 250.5);
             EXPECT_EQ(s.shortStopLossBase(), 13.0);
         }},
        {"granularities keep supported exact texts",
         {{"trading_enabledGranularities", Json({"1h", "2h", "15M"})}},
         [](auto& s) { EXPECT_EQ(s.enabledGranularities(), (std::set<std::string>{"1h"})); }},
        {"granularities none supported",
         {{"trading_enabledGranularities", Json({"2h"})}},
         [](auto& s) { EXPECT_EQ(s.enabledGranularities(), defaultEnabledGranularities()); }},
        {"granularities not an array",
         {{"trading_enabledGranularities", "15m"}},
         [](auto& s) { EXPECT_EQ(s.enabledGranularities(), defaultEnabledGranularities()); }},
        {"patterns: the test pattern alone",
         {{"trading_enabledPatterns", Json({1})}},
         [](auto& s) { EXPECT_EQ(s.enabledPatterns(), proPatternRawValues()); }},
        {"patterns: unknown and test values dropped",
         {{"trading_enabledPatterns", Json({1, 7, 101, 999})}},
         [](auto& s) {
             // 1 and 999 go, 7 and 101 stay. When nothing is left, as in the row with 1 alone, the
             // pro set is used; one element that is not an integer discards the whole array.
             EXPECT_EQ(s.enabledPatterns(), (std::set<std::int64_t>{7, 101}));
         }},
        {"patterns: not all integers",
         {{"trading_enabledPatterns", Json({7, "8"})}},
         [](auto& s) { EXPECT_EQ(s.enabledPatterns(), proPatternRawValues()); }},
        {"aggression absent",
         {},
         [](auto& s) { EXPECT_EQ(s.backtestCompoundingAggressionPercent(), 100); }},
        {"aggression 0",
         {{"trading_backtestCompoundingAggressionPercent", 0}},
         [](auto& s) { EXPECT_EQ(s.backtestCompoundingAggressionPercent(), 50); }},
        {"aggression 73",
         {{"trading_backtestCompoundingAggressionPercent", 73}},
         [](auto& s) { EXPECT_EQ(s.backtestCompoundingAggressionPercent(), 75); }},
        {"dollar amounts below range take the factory value",
         {{"trading_tradeNotionalUSD", 99},
          {"trading_capitalLimitUSD", 999},
          {"trading_perCardBankrollUSD", 0}},
         [](auto& s) {
             // A stored amount below the minimum is treated as if it were missing: 99 does not
             // become 100 but the factory 1600.
             EXPECT_EQ(s.tradeNotionalUSD(), 1600);
             EXPECT_EQ(s.capitalLimitUSD(), 50000);
             EXPECT_EQ(s.perCardBankrollUSD(), 3200);
         }},
        {"dollar amounts above range are capped",
         {{"trading_tradeNotionalUSD", 30000},
          {"trading_capitalLimitUSD", 9000000},
          {"trading_perCardBankrollUSD", 300000}},
         [](auto& s) {
             // Above the maximum the nearest limit applies, so the two ends of the same range
             // behave differently on load.
             EXPECT_EQ(s.tradeNotionalUSD(), 25000);
             EXPECT_EQ(s.capitalLimitUSD(), 5000000);
             EXPECT_EQ(s.perCardBankrollUSD(), 250000);
         }},
        {"counts are clamped",
         {{"trading_maxOpenPositionsPerCard", 0}, {"trading_scaleInStepPercent", 130}},
         [](auto& s) {
             // Unlike the dollar amounts, these take the nearest limit at both ends: 0 becomes 1
             // and 130 becomes 100.
             EXPECT_EQ(s.maxOpenPositionsPerCard(), 1);
             EXPECT_EQ(s.scaleInStepPercent(), 100);
         }},
        {"offsets and volume",
         {{"trading_rsiUpOffset", -45},
          {"trading_stoDownOffset", 12.5},
          {"trading_volumeMultiplier", 9}},
         [](auto& s) {
             // Offsets stay within -30 to 30 and the volume multiplier within 0.5 to 3. A missing
             // offset reads as 0.
             EXPECT_EQ(s.rsiUpOffset(), -30.0);
             EXPECT_EQ(s.rsiDownOffset(), 0.0);
             EXPECT_EQ(s.stoDownOffset(), 12.5);
             EXPECT_EQ(s.volumeMultiplier(), 3.0);
         }},
        {"volume multiplier absent", {}, [](auto& s) { EXPECT_EQ(s.volumeMultiplier(), 1.2); }},
        {"trading hours round to quarter hours, then clamp",
         {{"trading_tradingHoursStartMinutes", 578}, {"trading_tradingHoursEndMinutes", 1300}},
         [](auto& s) {
             // 578 / 15 is about 38.5 and rounds to 39 steps, 585. 1300 first rounds to 1305 and
             // is then held at 1200.
             EXPECT_EQ(s.tradingHoursStartMinutes(), 585);
             EXPECT_EQ(s.tradingHoursEndMinutes(), 1200);
         }},
        {"trading hours not an integer",
         {{"trading_tradingHoursStartMinutes", 600.5}, {"trading_tradingHoursEndMinutes", "600"}},
         [](auto& s) {
             // A fraction or a text is refused rather than rounded or converted, which leaves the
             // factory hours 9:30 (570) and 15:45 (945).
             EXPECT_EQ(s.tradingHoursStartMinutes(), 570);
             EXPECT_EQ(s.tradingHoursEndMinutes(), 945);
         }},
        {"enumerations match raw texts exactly",
         {{"trading_entrySpacing", "Month"},
          {"trading_minimumHold", "twoWeeks"},
          {"trading_backtestCompoundingPeriod", "quarterly"},
          {"trading_backtestCompoundingAllocation", "perCard"},
          {"trading_backtestCompoundTaxMode", "income"}},
         [](auto& s) {
             // "Month" differs from the raw text only in its capital, and still the default week
             // is taken. "income" is likewise just part of a valid name and gives off.
             EXPECT_EQ(s.entrySpacing(), EntrySpacing::week);
             EXPECT_EQ(s.minimumHold(), MinimumHold::twoWeeks);
             EXPECT_EQ(s.backtestCompoundingPeriod(), BacktestCompoundingPeriod::quarterly);
             EXPECT_EQ(s.backtestCompoundingAllocation(), BacktestCompoundingAllocation::perCard);
             EXPECT_EQ(s.backtestCompoundTaxMode(), BacktestCompoundTaxMode::off);
         }},
        {"missing Booleans read false",
         {},
         [](auto& s) {
             // The factory preset has both of these on. A missing key in an existing installation
             // therefore does not mean the factory value.
             EXPECT_FALSE(s.capitalLimitEnabled());
             EXPECT_FALSE(s.volumeFilterEnabled());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installation for each row, so no stored key reaches the next case.
        Installed installed(c.stored);
        TradingSettingsStore store(installed.writer, installed.defaults);
        c.check(store);
        EXPECT_EQ(installed.writer.callCount(), 0u);  // loading never writes
    }
}

// Each range rule at both sides of its limits, on load and on assignment: the two rules differ
// (a stored value below range takes the factory value, an assigned one the nearest limit).
TEST(TradingSettingsStore, RangeRulesAtTheirLimits) {
    struct Load {
        const char* name;
        DefaultsValue stored;
        double loaded;
    };
    // Neighbouring rows sit on and just beyond a limit. Where two steps apply, rounding comes
    // before the limit: 232 rounds to 225 and is raised to 240, and 47 rounds to 45 and is raised
    // to 50. An expiry that is not offered, such as 13 or -6, becomes 0.
    const std::vector<Load> loads = {
        {"timeExitCandles", 4, 30},
        {"timeExitCandles", 5, 5},
        {"timeExitCandles", 201, 201},
        {"holdExpiryMonths", 3, 3},
        {"holdExpiryMonths", 6, 6},
        {"holdExpiryMonths", 13, 0},
        {"holdExpiryMonths", -6, 0},
        {"maxOpenPositionsPerCard", 1, 1},
        {"maxOpenPositionsPerCard", 15, 15},
        {"maxOpenPositionsPerCard", 16, 15},
        {"tradeNotionalUSD", 100, 100},
        {"tradeNotionalUSD", 25000, 25000},
        {"tradeNotionalUSD", 25001, 25000},
        {"scaleInStepPercent", -1, 0},
        {"scaleInStepPercent", 100, 100},
        {"capitalLimitUSD", 1000, 1000},
        {"capitalLimitUSD", 5000000, 5000000},
        {"capitalLimitUSD", 5000001, 5000000},
        {"perCardBankrollUSD", 99, 3200},
        {"perCardBankrollUSD", 100, 100},
        {"perCardBankrollUSD", 250001, 250000},
        {"backtestCompoundingAggressionPercent", 101, 100},
        {"backtestCompoundingAggressionPercent", 47, 50},
        {"backtestMonths", 11, 120},
        {"backtestMonths", 12, 12},
        {"backtestMonths", 120, 120},
        {"backtestMonths", 121, 120},
        {"shortTakeProfitBase", 0.5, 0.5},
        {"rsiDownOffset", 30.5, 30},
        {"stoUpOffset", -30, -30},
        {"volumeMultiplier", 0.4, 0.5},
        {"volumeMultiplier", 3.0, 3.0},
        {"tradingHoursStartMinutes", 232, 240},
        {"tradingHoursEndMinutes", 1193, 1200},
        {"tradingHoursEndMinutes", 1192, 1185},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(std::string(l.name) + " stored " + l.stored.dump());
        Installed installed({{std::string("trading_") + l.name, l.stored}});
        TradingSettingsStore store(installed.writer, installed.defaults);
        // The name serves twice, as the property and, with the "trading_" prefix, as the stored
        // key.
        EXPECT_EQ(store.property(l.name).toDouble(), l.loaded);
    }

    struct Assignment {
        const char* name;
        DefaultsValue assigned;
        DefaultsValue stored;  // the value and its type
    };
    // Here both ends take the nearest limit: 99 dollars become 100, where loading would give 1600.
    // A take-profit base is held between 1 and 100, though loading keeps 0.5. The percentage goes
    // to the nearest 5: 62 / 5 is 12.4 and gives 60, 63 / 5 is 12.6 and gives 65.
    const std::vector<Assignment> assignments = {
        {"timeExitCandles", 4, 5},
        {"timeExitCandles", 201, 200},
        {"holdExpiryMonths", 12, 12},
        {"holdExpiryMonths", -3, 0},
        {"maxOpenPositionsPerCard", 0, 1},
        {"maxOpenPositionsPerCard", 16, 15},
        {"tradeNotionalUSD", 99, 100},
        {"tradeNotionalUSD", 25001, 25000},
        {"scaleInStepPercent", -1, 0},
        {"scaleInStepPercent", 101, 100},
        {"capitalLimitUSD", 999, 1000},
        {"capitalLimitUSD", 5000001, 5000000},
        {"perCardBankrollUSD", 99, 100},
        {"perCardBankrollUSD", 250001, 250000},
        {"backtestCompoundingAggressionPercent", 62, 60},
        {"backtestCompoundingAggressionPercent", 63, 65},
        {"backtestMonths", 11, 12},
        {"backtestMonths", 121, 120},
        {"shortTakeProfitBase", 100.5, 100.0},
        {"longTakeProfitBase", 1.0, 1.0},
        {"rsiDownOffset", -30.5, -30.0},
        {"stoDownOffset", 30.0, 30.0},
        {"volumeMultiplier", 0.45, 0.5},
        {"volumeMultiplier", 3.1, 3.0},
        {"tradingHoursEndMinutes", 1192, 1185},
        {"tradingHoursStartMinutes", 232, 240},
    };
    // One store serves all rows. That works because each assignment writes, whatever value the
    // setting had before, and the recorder is cleared first.
    Installed installed({});
    TradingSettingsStore store(installed.writer, installed.defaults);
    for (const auto& a : assignments) {
        SCOPED_TRACE(std::string(a.name) + " assigned " + a.assigned.dump());
        installed.writer.clear();
        // The JSON type decides how the value is passed: 4 goes in as a 64-bit integer, 100.5 as a
        // double.
        const QVariant value = a.assigned.is_number_integer()
                                   ? QVariant::fromValue(a.assigned.get<std::int64_t>())
                                   : QVariant::fromValue(a.assigned.get<double>());
        // setProperty returns false for a name that is not a declared property, so a misspelt row
        // stops here instead of creating a dynamic property.
        ASSERT_TRUE(store.setProperty(a.name, value));
        EXPECT_EQ(store.property(a.name).toDouble(), a.stored.get<double>());
        ASSERT_EQ(installed.writer.sets.size(), 1u);
        EXPECT_EQ(installed.writer.sets[0].first, std::string("trading_") + a.name);
        EXPECT_EQ(installed.writer.sets[0].second, a.stored);
        // JSON numbers compare by value, so 100 equals 100.0. The type needs its own check, or an
        // integer setting could turn into a floating-point one unnoticed.
        EXPECT_EQ(installed.writer.sets[0].second.type(), a.stored.type());
    }
}

TEST(TradingSettingsStore, OutOfRangeAssignmentNotifiesTwiceAndStoresOnlyTheNormalisedValue) {
    Installed installed({});
    TradingSettingsStore store(installed.writer, installed.defaults);
    QSignalSpy spy(&store, &TradingSettingsStore::timeExitCandlesChanged);

    store.setTimeExitCandles(500);
    EXPECT_EQ(store.timeExitCandles(), 200);
    // A correction costs a second notification, but the writer never sees the 500.
    EXPECT_EQ(spy.count(), 2);
    ASSERT_EQ(installed.writer.sets.size(), 1u);
    EXPECT_EQ(installed.writer.sets[0],
              (std::pair<std::string, DefaultsValue>{"trading_timeExitCandles", 200}));

    // In range: one notification, one write, even when the value does not change.
    spy.clear();
    installed.writer.clear();
    // An equal value is not filtered out, so code connected to the signal must cope with
    // notifications that bring no change.
    store.setTimeExitCandles(200);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(installed.writer.sets.size(), 1u);

    struct Assignment {
        // The typed setters and getters are called here, while the limit table above goes through
        // properties by name.
        std::function<void()> assign;
        std::function<bool()> holds;
        const char* key;
        DefaultsValue stored;
    };
    // Each row must end in exactly one write of the corrected value. 577 / 15 is about 38.47 and
    // gives 38 steps, 570; 58 goes up to 60; 0.2 is raised to 1.0; infinity ends at the upper
    // limit 3.0.
    const std::vector<Assignment> table = {
        {[&] { store.setTimeExitCandles(3); }, [&] { return store.timeExitCandles() == 5; },
         "trading_timeExitCandles", 5},
        {[&] { store.setBacktestMonths(6); }, [&] { return store.backtestMonths() == 12; },
         "trading_backtestMonths", 12},
        {[&] { store.setHoldExpiryMonths(4); }, [&] { return store.holdExpiryMonths() == 0; },
         "trading_holdExpiryMonths", 0},
        {[&] { store.setBacktestCompoundingAggressionPercent(58); },
         [&] { return store.backtestCompoundingAggressionPercent() == 60; },
         "trading_backtestCompoundingAggressionPercent", 60},
        {[&] { store.setTradingHoursStartMinutes(577); },
         [&] { return store.tradingHoursStartMinutes() == 570; },
         "trading_tradingHoursStartMinutes", 570},
        {[&] { store.setLongStopLossBase(0.2); }, [&] { return store.longStopLossBase() == 1.0; },
         "trading_longStopLossBase", 1.0},
        {[&] { store.setVolumeMultiplier(std::numeric_limits<double>::infinity()); },
         [&] { return store.volumeMultiplier() == 3.0; }, "trading_volumeMultiplier", 3.0},
        // NaN never compares equal to itself: it must end as a number, not loop or be stored.
        {[&] { store.setRsiUpOffset(std::numeric_limits<double>::quiet_NaN()); },
         [&] { return store.rsiUpOffset() == 0.0; }, "trading_rsiUpOffset", 0.0},
        {[&] { store.setMinimumHold(MinimumHold::oneMonth); },
         [&] { return store.minimumHold() == MinimumHold::oneMonth; }, "trading_minimumHold",
         "oneMonth"},
        {[&] { store.setAllowShorts(true); }, [&] { return store.allowShorts(); },
         "trading_allowShorts", true},
    };
    for (const auto& a : table) {
        SCOPED_TRACE(a.key);
        installed.writer.clear();
        a.assign();
        EXPECT_TRUE(a.holds());
        ASSERT_EQ(installed.writer.sets.size(), 1u);
        EXPECT_EQ(installed.writer.sets[0].first, a.key);
        EXPECT_EQ(installed.writer.sets[0].second, a.stored);
        EXPECT_EQ(installed.writer.sets[0].second.type(), a.stored.type());
    }

    // The two sets have no writer: assigning only publishes.
    installed.writer.clear();
    // Pattern changes reach the defaults only with saveAll(), so code that assigns a set has to
    // save afterwards.
    QSignalSpy patternsSpy(&store, &TradingSettingsStore::enabledPatternsChanged);
    store.setEnabledPatterns({5, 101});
    EXPECT_EQ(patternsSpy.count(), 1);
    EXPECT_EQ(installed.writer.callCount(), 0u);
}

TEST(TradingSettingsStore, PropertiesAreReachableThroughTheMetaObject) {
    Installed installed({});
    TradingSettingsStore store(installed.writer, installed.defaults);
    // The text form of the signal is looked up by name at run time, so this also checks that the
    // signal carries the name used here.
    QSignalSpy spy(&store, SIGNAL(tradeNotionalUSDChanged()));
    EXPECT_TRUE(store.setProperty("tradeNotionalUSD", QVariant::fromValue<std::int64_t>(50)));
    // Setting by name goes through the same correction as the setter: 50 becomes 100, with two
    // notifications.
    EXPECT_EQ(store.property("tradeNotionalUSD").value<std::int64_t>(), 100);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store.property("minimumHold").value<MinimumHold>(), MinimumHold::off);
    // The properties inherited from QObject are subtracted. A new setting changes this count, and
    // with it the key counts 39 and 40 in the other tests.
    EXPECT_EQ(store.metaObject()->propertyCount() - QObject::staticMetaObject.propertyCount(), 37);
}

TEST(TradingSettingsStore, ReloadAndApplySnapshotNotifyButWriteNothing) {
    Installed installed({{"trading_timeExitCandles", 500}, {"trading_allowShorts", true}});
    TradingSettingsStore store(installed.writer, installed.defaults);
    QSignalSpy spy(&store, &TradingSettingsStore::allowShortsChanged);

    // Written straight to the defaults, past the writer, so the store knows nothing of it until it
    // reloads.
    installed.defaults.set("trading_allowShorts", false);  // as a cloud merge would
    installed.defaults.set("trading_tradeNotionalUSD", 99);
    store.reloadFromDefaults();
    EXPECT_FALSE(store.allowShorts());
    // Reloading uses the load rules: the stored 99 gives the factory 1600, not the 100 a setter
    // would choose.
    EXPECT_EQ(store.tradeNotionalUSD(), 1600);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(store.isBulkApplying());
    EXPECT_EQ(installed.writer.callCount(), 0u);

    TradingSettingsSnapshot snapshot = factoryPreset();
    snapshot.timeExitCandles = 500;                      // kept as is
    snapshot.scaleInStepPercent = 140;                   // clamped
    snapshot.backtestCompoundingAggressionPercent = 73;  // normalised
    // A snapshot follows a third set of rules: the time exit of 500 passes unchanged as on load,
    // while the scale-in step is limited and the percentage rounded.
    store.applySnapshot(snapshot);
    EXPECT_EQ(store.timeExitCandles(), 500);
    EXPECT_EQ(store.scaleInStepPercent(), 100);
    EXPECT_EQ(store.backtestCompoundingAggressionPercent(), 75);
    // Shorts were already off and the preset leaves them off, yet the signal came again. Bulk
    // operations notify without comparing values.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(store.isBulkApplying());
    EXPECT_EQ(installed.writer.callCount(), 0u);

    store.saveAll();
    ASSERT_EQ(installed.writer.bulkWrites.size(), 1u);
    // saveAll() writes what the store holds without limiting it again, so the 500 from the
    // snapshot reaches the defaults.
    EXPECT_EQ(installed.writer.bulkWrites[0].at("trading_timeExitCandles"), Json(500));
}

TEST(TradingSettingsStore, SaveAllWritesOrderedTimeframesSortedPatternsAndLegacyBases) {
    Installed installed({});
    TradingSettingsStore store(installed.writer, installed.defaults);
    // "7m" is not a supported timeframe. The setter keeps it in the set, but the ordered list and
    // the saved array leave it out.
    store.setEnabledGranularities({"3m", "1h", "15m", "7m"});
    store.setEnabledPatterns({101, 5, 21});
    store.setLongStopLossBase(11.5);
    store.setLongTakeProfitBase(30);
    store.setBacktestCompoundTaxMode(BacktestCompoundTaxMode::businessIncome);
    EXPECT_EQ(store.orderedEnabledGranularities(), (std::vector<std::string>{"1h", "15m", "3m"}));

    // The setters above have each written already; clearing leaves saveAll() as the only source of
    // what is counted next.
    installed.writer.clear();
    store.saveAll();
    ASSERT_EQ(installed.writer.bulkWrites.size(), 1u);
    EXPECT_TRUE(installed.writer.sets.empty());
    const auto& bulk = installed.writer.bulkWrites[0];
    // The 37 settings and the two older base keys. The revision is not part of a normal save.
    EXPECT_EQ(bulk.size(), 39u);
    EXPECT_EQ(bulk.at("trading_enabledGranularities"), Json({"1h", "15m", "3m"}));
    EXPECT_EQ(bulk.at("trading_enabledPatterns"), Json({5, 21, 101}));
    // The older keys repeat the long side, 11.5 and 30, and have no counterpart for shorts.
    EXPECT_EQ(bulk.at("trading_stopLossBase"), Json(11.5));
    EXPECT_EQ(bulk.at("trading_takeProfitBase"), Json(30.0));
    EXPECT_EQ(bulk.at("trading_backtestCompoundTaxMode"), Json("businessIncome"));

    // What was saved loads back to the same settings (the unsupported text aside).
    TradingSettingsStore reloaded(installed.writer, installed.defaults);
    TradingSettingsSnapshot expected = store.makeSettingsSnapshot();
    // The unsupported text was never saved, so the reloaded store cannot have it while the first
    // one still does.
    expected.enabledGranularities.erase("7m");
    EXPECT_EQ(reloaded.makeSettingsSnapshot(), expected);
}

TEST(TradingSettingsStore, SharedInstanceUsesTheStandardDefaultsAndTheInstalledWriter) {
    // Redirected before the standard defaults are reset and used, so that the test works on its
    // own directory and not on the user's settings.
    quillex::testing::ScopedXdgHome home;
    DefaultsStore::resetStandardForTesting();
    RecordingWriter writer(DefaultsStore::standard());
    // Installed before the first call of shared(), because creating the store already writes the
    // factory values.
    TradingSettingsStore::setSharedWriter(&writer);

    TradingSettingsStore& store = TradingSettingsStore::shared();
    EXPECT_EQ(&store, &TradingSettingsStore::shared());
    EXPECT_EQ(store.makeSettingsSnapshot(), factoryPreset());
    EXPECT_EQ(DefaultsStore::standard().integer("trading_defaultsRevision"), 9);

    // A merge changed the standard defaults behind the store; the manager's hook reloads it.
    DefaultsStore::standard().set("trading_backtestMonths", 36);
    writer.clear();
    store.reloadFromDefaults();
    EXPECT_EQ(store.backtestMonths(), 36);
    EXPECT_EQ(writer.callCount(), 0u);

    store.setBacktestMonths(24);
    // The recording writer also passes the value on, so the assignment can be read back from the
    // standard defaults.
    EXPECT_EQ(DefaultsStore::standard().integer("trading_backtestMonths"), 24);
    // The writer is local to this test while the shared store lives on, so the pointer must be
    // taken back before the writer is destroyed.
    TradingSettingsStore::setSharedWriter(nullptr);
}

TEST(TradingSettingsStore, Normalisers) {
    // Rounds to the nearest multiple of 5, then limits to 50 to 100: 52 goes down to 50, 53 up to
    // 55, and 77 down to 75.
    const std::vector<std::pair<std::int64_t, std::int64_t>> aggression = {
        {52, 50},   {53, 55}, {57, 55},   {58, 60}, {0, 50},
        {250, 100}, {-7, 50}, {100, 100}, {77, 75}};
    for (auto [in, out] : aggression)
        EXPECT_EQ(TradingSettingsStore::normalizedAggressionPercent(in), out) << in;
    // 577.5 would be the half; minutes are whole, so 7 down and 8 up around 570/585.
    const std::vector<std::pair<std::int64_t, std::int64_t>> minutes = {
        {570, 570},
        {577, 570},
        {578, 585},
        {1300, 1200},
        {0, 240},
        {-1000, 240},
        {1207, 1200},
        {232, 240},
        {1192, 1185},
        {1193, 1200},
        {std::numeric_limits<std::int64_t>::max(), 1200},
        {std::numeric_limits<std::int64_t>::min(), 240}};
    // The two extreme integers guard against overflow: adding half a step to the largest value
    // before limiting it would leave the 64-bit range.
    for (auto [in, out] : minutes)
        EXPECT_EQ(TradingSettingsStore::normalizedTradingHoursMinute(in), out) << in;
}

TEST(TradingSettingsStore, BreakEvenWinRate) {
    Installed installed({});
    TradingSettingsStore store(installed.writer, installed.defaults);
    // The rate is stop-loss / (stop-loss + take-profit). Longs need 10 / 40, which is 25 %, and
    // shorts 8 / 24, about 33.3 %. With shorts allowed the higher rate is the answer, not an
    // average.
    store.setLongStopLossBase(10);
    store.setLongTakeProfitBase(30);
    store.setShortStopLossBase(8);
    store.setShortTakeProfitBase(16);
    store.setAllowShorts(true);
    ASSERT_TRUE(store.breakEvenWinRate());
    EXPECT_DOUBLE_EQ(*store.breakEvenWinRate(), 100.0 / 3.0);
    store.setAllowShorts(false);
    EXPECT_DOUBLE_EQ(*store.breakEvenWinRate(), 25.0);
    store.setHoldUntilProfit(true);
    // The hold mode has no stop-loss to weigh against a profit, so there is no rate at all, rather
    // than 0.
    EXPECT_FALSE(store.breakEvenWinRate());

    TradingSettingsSnapshot s = factoryPreset();
    s.holdUntilProfit = false;
    // Equal bases give one half: 13 / (13 + 13).
    EXPECT_DOUBLE_EQ(*breakEvenWinRate(s), 50.0);
    s.longStopLossBase = 0;  // only reachable through an unchecked snapshot
    EXPECT_FALSE(breakEvenWinRate(s));
}

TEST(DefaultsRevision, OldRevisionInstallsFactoryPresetOnceAndLaterRevisionsAreKept) {
    for (std::int64_t recorded : {3, 8}) {
        SCOPED_TRACE(recorded);
        Installed installed({{"trading_allowShorts", true}, {"trading_tradeNotionalUSD", 5000}});
        // Replaces the 9 that the helper recorded. It has to happen before the store is built,
        // because the constructor checks the revision.
        installed.defaults.set("trading_defaultsRevision", recorded);
        TradingSettingsStore store(installed.writer, installed.defaults);
        EXPECT_EQ(store.makeSettingsSnapshot(), factoryPreset());
        // Unlike a first launch, the upgrade uses the ordinary bulk write with 39 keys and records
        // the revision in a separate single write.
        ASSERT_EQ(installed.writer.bulkWrites.size(), 1u);
        EXPECT_EQ(installed.writer.bulkWrites[0].size(), 39u);
        ASSERT_EQ(installed.writer.sets.size(), 1u);
        EXPECT_EQ(installed.defaults.object("trading_defaultsRevision"), Json(9));
        // The user's 5000 is gone: an old revision replaces all settings with the preset,
        // including those that were changed on purpose.
        EXPECT_EQ(installed.defaults.integer("trading_tradeNotionalUSD"), 1600);
    }
    for (std::int64_t recorded : {9, 12}) {
        SCOPED_TRACE(recorded);
        Installed installed({{"trading_allowShorts", true}});
        installed.defaults.set("trading_defaultsRevision", recorded);
        TradingSettingsStore store(installed.writer, installed.defaults);
        EXPECT_TRUE(store.allowShorts());
        EXPECT_EQ(installed.writer.callCount(), 0u);
        // A recorded 12 is left alone and not lowered to 9, so settings saved under a higher
        // revision survive.
        EXPECT_EQ(installed.defaults.integer("trading_defaultsRevision"), recorded);
    }
}

TEST(TradingSettingsSnapshot, EqualityIgnoresInsertionOrderButNotAnyField) {
    TradingSettingsSnapshot a = factoryPreset();
    TradingSettingsSnapshot b = factoryPreset();
    a.enabledGranularities = {};
    for (const char* g : {"3m", "15m", "5m", "10m"}) a.enabledGranularities.insert(g);
    b.enabledPatterns = {};
    // Inserted from 21 down to 5; the set sorts them, so the comparison sees the same content.
    for (std::int64_t p = 21; p >= 5; --p) b.enabledPatterns.insert(p);
    EXPECT_EQ(a, b);
    b.widenStopLoss = true;
    EXPECT_NE(a, b);
    // Undoes the changed flag, so that the next comparisons depend on one field each.
    b = a;
    b.rsiDownOffset = -0.0;  // numeric equality
    EXPECT_EQ(a, b);
    b.backtestMonths = 119;
    EXPECT_NE(a, b);
}

TEST(TradingSettingsSnapshot, BestRunPresetTakesItsArguments) {
    const auto preset = bestRunPreset(MinimumHold::oneWeek, 28050);
    EXPECT_EQ(preset.minimumHold, MinimumHold::oneWeek);
    EXPECT_EQ(preset.capitalLimitUSD, 28050);
    EXPECT_FALSE(preset.holdUntilProfit);
    EXPECT_EQ(preset.enabledGranularities, (std::set<std::string>{"1h", "30m", "20m", "15m"}));
    EXPECT_EQ(preset.enabledPatterns, proPatternRawValues());
    // The capital limit is the same on both sides, so the minimum hold alone must make the presets
    // differ.
    EXPECT_NE(preset, bestRunPreset(MinimumHold::twoWeeks, 28050));
}

// Every setting's rules come from its row: a row whose factory value its own rules would change,
// a repeated key or a row without its notifying property would break load, save or notification.
TEST(TradingSettingsTable, EachRowIsConsistentAndNamesOneNotifyingProperty) {
    const QMetaObject& meta = TradingSettingsStore::staticMetaObject;
    // Starts with the revision key, so a row that tried to use it would be reported as a
    // duplicate.
    std::set<std::string> writtenKeys{"trading_defaultsRevision"};
    int rows = 0;
    // Rows have different types, hence the generic lambda; the parts that exist only in some rows
    // are tested at compile time further down.
    forEachTradingSetting([&](std::size_t, const auto& row) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        ++rows;
        // insert() reports false for a key already present. Two rows with one key would overwrite
        // each other's value in the defaults.
        EXPECT_TRUE(writtenKeys.insert(tradingSettingsKey(row.name)).second);
        const int property = meta.indexOfProperty(name.c_str());
        // An index below the offset belongs to QObject, such as objectName, and -1 means no such
        // property. A failed EXPECT does not stop the lambda, so the next line checks the index
        // again.
        EXPECT_GE(property, meta.propertyOffset());
        EXPECT_TRUE(property >= 0 && meta.property(property).hasNotifySignal());

        const auto factory = row.factoryValue();
        // Applying the factory preset must give back exactly that preset, otherwise the
        // comparisons with factoryPreset() after a first launch or an upgrade could not hold.
        EXPECT_EQ(row.applied(factory), factory);
        // Rows without a range, such as switches, have no limits to check and skip this block.
        if constexpr (requires { row.range; }) {
            EXPECT_EQ(row.assigned(factory), factory);
            EXPECT_LE(row.range.min, factory);
            EXPECT_LE(factory, row.range.max);
        }
        // A fallback is the value loaded when no base is stored. It is separate from the factory
        // value, so it needs its own range check.
        if constexpr (requires { row.fallback; }) {
            EXPECT_LE(row.range.min, row.fallback);
            EXPECT_LE(row.fallback, row.range.max);
            // The long and the short row can read the same older key, but just one of them may
            // write it. If both did, the second insert would fail here.
            if (row.writesLegacyKey) {
                EXPECT_TRUE(writtenKeys.insert(tradingSettingsKey(row.legacyKey)).second);
            }
        }
    });
    // Names are unique and each was found among the store's own properties, so equal counts mean
    // that no property lacks a row.
    EXPECT_EQ(rows, meta.propertyCount() - meta.propertyOffset());
}
