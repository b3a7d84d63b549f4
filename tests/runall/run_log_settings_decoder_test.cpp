// Decoding a run log's settings block: required keys, defaults of the later keys, strict
// types and listed texts, and the round trip through the writer and the head reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunLogFixtures.h"
#include "runall/RunLogHeadReader.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogSettingsDecoder.h"
#include "support/TempDir.h"

namespace quillex::runall {
namespace {

using json = nlohmann::json;

// A written settings block as a document holding it.
json writtenDocument() {
    // Starting from the encoder's own output ties the table to the keys and texts that are really
    // written.
    return json::parse(encodeRunLogToString(testing::richPayload()));
}

// One row: edit receives only the settings object, and decodes says whether the edited block must
// still be accepted.
struct DecoderCase {
    const char* name;
    void (*edit)(json& settings);
    bool decodes;
};

// Each row changes one thing in a valid block, so a refusal can be traced to that change. A
// missing key is fatal for some settings and harmless for others, but a key that is present with a
// wrong type or an unknown text fails the whole block.
const DecoderCase kCases[] = {
    {"as written", [](json&) {}, true},
    {"missing period", [](json& s) { s.erase("backtestCompoundingPeriod"); }, false},
    {"missing modeSummary", [](json& s) { s.erase("modeSummary"); }, false},
    {"missing enabledPatterns", [](json& s) { s.erase("enabledPatterns"); }, false},
    {"missing allocation", [](json& s) { s.erase("backtestCompoundingAllocation"); }, true},
    {"two days hold", [](json& s) { s["minimumHold"] = "twoDays"; }, true},
    {"unknown hold", [](json& s) { s["minimumHold"] = "threeDays"; }, false},
    {"unknown spacing", [](json& s) { s["entrySpacing"] = "Week"; }, false},
    {"fractional integer", [](json& s) { s["timeExitCandles"] = 5.5; }, false},
    {"whole float integer", [](json& s) { s["timeExitCandles"] = 5.0; }, true},
    {"integer beyond 64 bits", [](json& s) { s["capitalLimitUSD"] = 1e30; }, false},
    {"unknown timeframe", [](json& s) { s["enabledGranularities"] = {"2m"}; }, false},
    {"unknown pattern",
     [](json& s) {
         // An unknown entry is not skipped; the whole block is refused, so the settings never come
         // back with fewer patterns than the log names.
         s["enabledPatterns"] = {5, 3};
     },
     false},
    {"boolean as text", [](json& s) { s["allowShorts"] = "true"; }, false},
    {"number as text", [](json& s) { s["volumeMultiplier"] = "1.5"; }, false},
    {"unknown key",
     [](json& s) {
         // Keys the decoder does not know are ignored, so a block with additional settings still
         // decodes.
         s["somethingNew"] = {{"x", 1}};
     },
     true},
    {"optional key of wrong type", [](json& s) { s["tradingHoursEnabled"] = 1; }, false},
};

TEST(RunLogSettingsDecoder, TableOfBlocks) {
    for (const auto& c : kCases) {
        // Edits change the document in place, so each row needs a new one.
        json doc = writtenDocument();
        c.edit(doc["settings"]);
        EXPECT_EQ(decodeRunLogSettings(doc).has_value(), c.decodes) << c.name;
    }
    EXPECT_FALSE(decodeRunLogSettings(json::object()));
    // The settings key exists here but holds an array; the answer must be an empty result and not
    // an exception.
    EXPECT_FALSE(decodeRunLogSettings(json{{"settings", json::array()}}));
}

TEST(RunLogSettingsDecoder, MissingLaterKeysTakeTheirDefaults) {
    json doc = writtenDocument();
    for (const char* key :
         {"tradingHoursEnabled", "tradingHoursStartMinutes", "tradingHoursEndMinutes",
          "backtestCompoundingAllocation", "backtestCompoundTaxMode", "holdExpiryMonths",
          "scaleInStepPercent", "entrySpacing", "minimumHold", "perCardBankrollUSD",
          "backtestCompoundingAggressionPercent"})
        doc["settings"].erase(key);
    // A whole number written as a float is accepted for an integer setting and arrives as 5.
    doc["settings"]["timeExitCandles"] = 5.0;
    const auto s = decodeRunLogSettings(doc);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->tradingHoursEnabled);
    // Counted in minutes from midnight, 570 is 9:30 and 945 is 15:45.
    EXPECT_EQ(s->tradingHoursStartMinutes, 570);
    EXPECT_EQ(s->tradingHoursEndMinutes, 945);
    EXPECT_EQ(s->backtestCompoundingAllocation,
              settings::BacktestCompoundingAllocation::sharedEqual);
    EXPECT_EQ(s->backtestCompoundTaxMode, settings::BacktestCompoundTaxMode::off);
    EXPECT_EQ(s->holdExpiryMonths, 0);
    EXPECT_EQ(s->scaleInStepPercent, 0);
    // The defaults are not uniformly off or zero: spacing falls back to a week, and the aggression
    // percentage below to 100.
    EXPECT_EQ(s->entrySpacing, settings::EntrySpacing::week);
    EXPECT_EQ(s->minimumHold, settings::MinimumHold::off);
    EXPECT_EQ(s->perCardBankrollUSD, 0);
    EXPECT_EQ(s->backtestCompoundingAggressionPercent, 100);
    EXPECT_EQ(s->timeExitCandles, 5);
}

TEST(RunLogSettingsDecoder, WrittenThenCutAtTheHeadComesBackEqual) {
    const ::quillex::testing::TempDir dir;
    const auto path = dir.path() / "log.json";
    const BacktestRunLogPayload payload = testing::richPayload();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // head is read.
    std::ofstream(path, std::ios::binary) << encodeRunLogToString(payload);
    const auto head = readRunLogHead(path);
    ASSERT_TRUE(head);
    // The head has lost its trade events but is still a full JSON object, so it parses without the
    // bulky list.
    const auto decoded = decodeRunLogSettings(json::parse(*head));
    ASSERT_TRUE(decoded);
    // The whole settings value is compared. A setting that is written but not decoded is noticed
    // only if the rich payload gives it a value other than its default.
    EXPECT_EQ(*decoded, payload.settings);
}

}  // namespace
}  // namespace quillex::runall
