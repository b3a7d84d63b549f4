// The run log's JSON bytes: golden documents, sorted keys at every level, escaping that
// parses back, and non-finite numbers that never fail the encoding.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "RunLogFixtures.h"
#include "capital/CompoundingJson.h"
#include "runall/RunLogHeadReader.h"
#include "runall/RunLogJsonEncoder.h"
#include "support/TempDir.h"

namespace quillex::runall {
namespace {

using testing::minimalPayload;
using testing::richPayload;

// Every object's keys, as written, in ascending byte order.
void expectSortedKeys(const nlohmann::ordered_json& value, const std::string& path) {
    if (value.is_object()) {
        std::string previous;
        // A separate flag marks the first key, since an empty previous text could also be a real
        // key.
        bool first = true;
        for (const auto& [key, child] : value.items()) {
            if (!first) {
                EXPECT_LT(previous, key) << "at " << path;
            }
            previous = key;
            first = false;
            // The path grows with each level, so a failure inside a card is reported at .cards[].
            expectSortedKeys(child, path + "." + key);
        }
    } else if (value.is_array()) {
        for (const auto& child : value) expectSortedKeys(child, path + "[]");
    }
}

TEST(RunLogJsonEncoder, GoldenDocumentsWithSortedKeysAndExpectedLayout) {
    const std::string rich = encodeRunLogToString(richPayload());
    const std::string minimal = encodeRunLogToString(minimalPayload());
    testing::compareGolden("run_log_rich.json", rich);
    testing::compareGolden("run_log_minimal.json", minimal);

    for (const std::string* doc : {&rich, &minimal}) {
        // The ordered type keeps the keys as written; the plain json type would sort them itself
        // and the check could never fail.
        const auto parsed = nlohmann::ordered_json::parse(*doc);
        expectSortedKeys(parsed, "");
        // The bulky list is the last top-level member.
        EXPECT_EQ(std::prev(parsed.end()).key(), "tradeEvents");
    }
    // A reverse search limited to position 0 is a prefix test, so this pins the first bytes of the
    // document, including the spaces around the colons.
    EXPECT_EQ(rich.rfind("{\n  \"cards\" : [\n    {\n      \"candleCount\" : 9000,\n", 0), 0u);
    EXPECT_NE(rich.find(kRunLogTradeEventsMarker), std::string::npos);
    // Empty containers, and no compounding key without compounding.
    EXPECT_NE(minimal.find("\"cards\" : [],"), std::string::npos);
    // The closing brace is part of the searched text, so an empty list must also be the end of the
    // document.
    EXPECT_NE(minimal.find("\"tradeEvents\" : []\n}"), std::string::npos);
    // The closing quote matters: it matches a key that ends in this word, and not the longer
    // settings keys that go on after it.
    EXPECT_EQ(minimal.find("compounding\""), std::string::npos);
    // backtestCompoundTaxMode sorts before the other backtestCompounding keys.
    EXPECT_LT(rich.find("backtestCompoundTaxMode"), rich.find("backtestCompoundingAggression"));

    // Failed cards are named in the meta block, in their place among the keys; a log without
    // one keeps the bytes above.
    BacktestRunLogPayload failed = richPayload();
    failed.meta.failedCards = {"BBB 15m: Replay failed: fault", "CCC 5m: failed"};
    const auto parsed = nlohmann::ordered_json::parse(encodeRunLogToString(failed));
    // The golden files do not cover this payload, so the key order is checked again with the extra
    // member present.
    expectSortedKeys(parsed, "");
    EXPECT_EQ(parsed.at("meta").at("failedCards"),
              nlohmann::json::array({"BBB 15m: Replay failed: fault", "CCC 5m: failed"}));
}

TEST(RunLogJsonEncoder, DatesAreWholeSecondUtcTexts) {
    std::string out;
    // The fraction .999 is dropped, not rounded up to 14:30:01.
    appendRunLogDate(out, 1704205800.999);
    EXPECT_EQ(out, "2024-01-02T14:30:00Z");
    // The function appends to the text it is given, so the text must be emptied between calls.
    out.clear();
    appendRunLogDate(out, -0.5);  // floored, not truncated
    EXPECT_EQ(out, "1969-12-31T23:59:59Z");
    // The values are the epoch, the leap day 2000-02-29, the last second of 2099 and the first
    // second of 1900.
    for (const double t : {0.0, 951782400.0, 4102444799.0, -2208988800.0}) {
        out.clear();
        appendRunLogDate(out, t);
        // Two functions produce this date text, and they have to agree byte for byte.
        EXPECT_EQ(out, capital::runLogDateText(t));
    }
}

TEST(RunLogJsonEncoder, HostileSymbolParsesBackAndLeavesTheHeadCutAlone) {
    // The symbol mixes characters that need escaping, two invalid bytes and a copy of the marker's
    // text. 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte but is followed by a
    // newline.
    const std::string hostile =
        std::string("A\"B\\C/D\nE\x01") + "\xFF\xC3" + "\n  \"tradeEvents\" : " + "\xC3\xA9";
    BacktestRunLogPayload payload = minimalPayload();
    BacktestRunLogCard card;
    card.symbol = hostile;
    payload.cards.push_back(card);
    session::TradeActivityEvent event;
    // The same symbol goes into a card, which is written before the real marker, and into an
    // event, which is written after it.
    event.symbol = hostile;
    payload.tradeEvents = BacktestRunLogTradeEvents(
        std::make_shared<const std::vector<session::TradeActivityEvent>>(1, event));
    const std::string doc = encodeRunLogToString(payload);

    // The invalid bytes became U+FFFD; valid UTF-8 passed through.
    const std::string expected = std::string("A\"B\\C/D\nE\x01") + "\xEF\xBF\xBD\xEF\xBF\xBD" +
                                 "\n  \"tradeEvents\" : " + "\xC3\xA9";
    // The slash is escaped too, and the control byte 1 becomes a four-digit escape.
    EXPECT_NE(doc.find("A\\\"B\\\\C\\/D\\nE\\u0001"), std::string::npos);

    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Two further parsers read the document, so the escaping does not depend on the leniency of a
    // single one.
    ASSERT_EQ(parser.parse(doc).get(root), simdjson::SUCCESS);
    std::string_view symbol;
    ASSERT_EQ(root["cards"].at(0)["symbol"].get(symbol), simdjson::SUCCESS);
    EXPECT_EQ(symbol, expected);

    QJsonParseError error;
    const QJsonDocument qdoc = QJsonDocument::fromJson(QByteArray::fromStdString(doc), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(qdoc.object()["tradeEvents"].toArray()[0].toObject()["symbol"].toString(),
              QString::fromStdString(expected));

    // The head ends at the real marker, so it parses and holds no trade events.
    const auto cut = doc.find(kRunLogTradeEventsMarker);
    ASSERT_NE(cut, std::string::npos);
    // Inside a symbol the newline is written as an escape, so the marker, which holds a raw
    // newline, occurs just once.
    EXPECT_EQ(doc.find(kRunLogTradeEventsMarker, cut + 1), std::string::npos);
    // The card's symbol comes before the settings, so a cut made at the copied text would land too
    // early and fail here.
    EXPECT_GT(cut, doc.find("\"settings\""));
    const ::quillex::testing::TempDir dir;
    std::ofstream(dir.path() / "log.json", std::ios::binary) << doc;
    const auto head = readRunLogHead(dir.path() / "log.json");
    ASSERT_TRUE(head);
    const auto parsedHead = nlohmann::json::parse(*head);
    EXPECT_FALSE(parsedHead.contains("tradeEvents"));
    // The card symbol survives the cut complete, including its copy of the marker text.
    EXPECT_EQ(parsedHead["cards"][0]["symbol"], expected);
}

TEST(RunLogJsonEncoder, NonFiniteNumbersAreOmittedOrZeroedAndReported) {
    BacktestRunLogPayload payload = minimalPayload();
    payload.portfolio.maxDrawdownPercent = std::numeric_limits<double>::quiet_NaN();
    // The two portfolio values behave differently: the drawdown key disappears, while the total
    // keeps its key with the value 0.
    payload.portfolio.totalNetPnL = std::numeric_limits<double>::infinity();
    session::TradeActivityEvent event;
    event.kind = session::TradeActivityEvent::Kind::closed;
    event.profit = -std::numeric_limits<double>::infinity();
    // Two copies of the event show that the reported paths carry the index of each entry.
    payload.tradeEvents = BacktestRunLogTradeEvents(
        std::make_shared<const std::vector<session::TradeActivityEvent>>(2, event));
    RunLogEncodeReport report;
    const std::string doc = encodeRunLogToString(payload, &report);

    // JSON has no notation for NaN or infinity, so a document containing either would already fail
    // to parse here.
    const auto parsed = nlohmann::json::parse(doc);
    EXPECT_FALSE(parsed["portfolio"].contains("maxDrawdownPercent"));
    EXPECT_EQ(parsed["portfolio"]["totalNetPnL"], 0);
    EXPECT_FALSE(parsed["tradeEvents"][1].contains("profit"));
    // Omitted and zeroed values are both reported, in the order in which they stand in the
    // document.
    EXPECT_EQ(report.nonFiniteKeyPaths,
              (std::vector<std::string>{"portfolio.maxDrawdownPercent", "portfolio.totalNetPnL",
                                        "tradeEvents[0].profit", "tradeEvents[1].profit"}));
}

TEST(RunLogJsonEncoder, FileSinkWritesTheSameBytes) {
    const BacktestRunLogPayload payload = richPayload();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileByteSink sink(file);
    encodeRunLog(payload, sink);
    EXPECT_FALSE(sink.failed());
    // The file was empty at first, so the position after writing is the number of bytes written.
    std::string written(static_cast<std::size_t>(std::ftell(file)), '\0');
    // C requires a repositioning call between writing and reading on the same stream; this also
    // returns to the first byte.
    std::rewind(file);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
    std::fclose(file);
    EXPECT_EQ(written, encodeRunLogToString(payload));
}

}  // namespace
}  // namespace quillex::runall
