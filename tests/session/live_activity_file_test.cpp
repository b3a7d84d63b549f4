// The live activity file: strict whole-file typing, per-event leniency, the date origin, the
// file name, what creating the store does on disk, and clearing the live history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "session/LiveActivityFile.h"
#include "session/SessionActivityStore.h"
#include "support/HostileEntry.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;
using quillex::platform::DefaultsStore;
using quillex::platform::FakeClock;
using quillex::platform::Uuid;
using quillex::platform::WallTime;
using quillex::signals::Pattern;
using json = nlohmann::json;
using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

namespace {

// Upper case matters here. Loaded ids are compared as Uuid::text(), and a test below expects the
// lower-case spelling of kId1 to come back as this constant.
constexpr const char* kId1 = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* kId2 = "0A8C2C6B-9B1C-4E55-8B0F-62A0C8A1D001";
constexpr const char* kId3 = "5D3C9E0A-1B2C-4D3E-8F40-A1B2C3D4E5F6";

// A complete, valid stored event with every optional key present, so that a test can spoil one key
// and know that this key alone caused the result. Times count seconds from 2001; the default
// entryTime is one hour earlier, 699,996,400.
json storedEvent(const char* id, double time = 700'000'000) {
    return {{"id", id},
            {"time", time},
            {"symbol", "AAPL"},
            {"granularity", "5m"},
            {"patternRaw", 101},
            {"kind", "closed"},
            {"isWin", true},
            {"profit", 12.5},
            {"entryTime", time - 3600},
            {"forgoneReason", "capitalLimit"},
            {"side", "long"}};
}

json file(std::vector<json> events) {
    return {{"savedAt", 700'000'500.0}, {"events", std::move(events)}};
}

// Goes through text so that the decoder parses bytes as it would from disk. dump() throws on text
// that is not UTF-8, so such input has to be built by hand instead.
std::optional<LiveActivitySnapshot> decode(const json& doc) {
    return decodeLiveActivity(doc.dump());
}

// Runs tasks already queued for the main thread, without waiting for other threads. A result that
// a writer thread posts later needs a wait and then another call.
void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

}  // namespace

// One fault of type or a missing required key costs the whole file, even when other events in it
// are good. The result is nullopt, not a snapshot with the bad event left out; skipping is kept
// for well-typed but unknown values, tested further down.
TEST(LiveActivityFile, WholeFileIsRefusedOnAnyTypeFault) {
    struct Case {
        const char* name;
        json doc;
    };
    auto with = [](const char* key, json value) {
        json e = storedEvent(kId1);
        e[key] = std::move(value);
        return file({e});
    };
    // Only required keys are removed here. profit, entryTime, forgoneReason and side may be
    // missing without harm, as the lenient test shows.
    auto without = [](const char* key) {
        json e = storedEvent(kId1);
        e.erase(key);
        return file({e});
    };
    // Several rows sit close to accepted input: patternRaw 101.5 is refused but 5.0 loads
    // elsewhere, a numeric forgoneReason is refused but an unknown word reads as absent, and isWin
    // takes no 1 for true. The bad UUID is a valid one with its last digit cut off.
    const Case cases[] = {
        {"no savedAt", json{{"events", json::array()}}},
        {"savedAt as text", json{{"savedAt", "now"}, {"events", json::array()}}},
        {"events not an array", json{{"savedAt", 1.0}, {"events", json::object()}}},
        {"root an array", json::array()},
        {"an event that is not an object", file({storedEvent(kId1), 5})},
        {"isWin 1", with("isWin", 1)},
        {"bad UUID", with("id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5")},
        {"UUID without hyphens", with("id", "E621E1F8C36C495A93FC0C247A3E6E5F")},
        {"id missing", without("id")},
        {"kind missing", without("kind")},
        {"isWin missing", without("isWin")},
        {"time null", with("time", nullptr)},
        {"symbol as number", with("symbol", 5)},
        {"patternRaw with a fraction", with("patternRaw", 101.5)},
        {"patternRaw as text", with("patternRaw", "101")},
        {"profit as text", with("profit", "12.5")},
        {"side as number", with("side", 1)},
        {"forgoneReason as number", with("forgoneReason", 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.doc), std::nullopt) << c.name;
    // Text that does not parse gives the same nullopt as a type fault. The caller gets no
    // exception to handle.
    EXPECT_EQ(decodeLiveActivity("{\"savedAt\": 1, \"events\": ["), std::nullopt);
    EXPECT_EQ(decodeLiveActivity(""), std::nullopt);
    // Nested past the outside-JSON limit: damaged, never loaded (copying it would overflow).
    const std::string deep =
        "{\"savedAt\": 1, \"events\": [], \"x\": " + std::string(100'000, '[') +
        std::string(100'000, ']') + "}";
    // The brackets balance and both savedAt and events are valid, so the depth under the unread
    // key "x" is the only ground for refusing this text.
    EXPECT_EQ(decodeLiveActivity(deep), std::nullopt);
}

TEST(LiveActivityFile, ReadsEventsInFileOrderWithDatesFrom2001) {
    const auto snapshot = decode(file({storedEvent(kId1)}));
    ASSERT_TRUE(snapshot.has_value());
    // 978,307,200 is the number of seconds from 1970 to 2001. The file counts from 2001 and memory
    // from 1970, so 700,000,500 in the file becomes 1,678,307,700 here.
    EXPECT_EQ(snapshot->savedAt, 700'000'500.0 + 978'307'200.0);
    // The fields are given by position, so a new or moved member of TradeActivityEvent must be
    // followed here. The shift applies to entryTime as well: 699,996,400 becomes 1,678,303,600.
    // The last field, the notional, stays empty because the file does not carry it.
    const TradeActivityEvent expected{*Uuid::fromText(kId1),
                                      700'000'000.0 + 978'307'200.0,
                                      "AAPL",
                                      "5m",
                                      Pattern::hammer,
                                      Kind::closed,
                                      true,
                                      12.5,
                                      700'000'000.0 - 3600 + 978'307'200.0,
                                      Reason::capitalLimit,
                                      "long",
                                      std::nullopt};
    // Must be an ASSERT: the next line indexes the list, which would be undefined behaviour on an
    // empty one.
    ASSERT_EQ(snapshot->events.size(), 1u);
    EXPECT_EQ(snapshot->events[0], expected);
}

// The counterpart of the whole-file test: a value of the right type but with an unknown meaning
// costs one event if the field is required, and only the field itself if it is optional.
TEST(LiveActivityFile, SkipsUnknownEventsAndReadsLenientOptionals) {
    auto event = [](const char* id, std::function<void(json&)> change) {
        json e = storedEvent(id);
        change(e);
        return e;
    };
    struct Case {
        const char* name;
        std::vector<json> events;
        std::vector<std::string> loadedIds;
    };
    // The first row puts the unknown pattern between two good events, to show that both neighbours
    // load and keep their order. Kinds match by exact case. UUIDs do not, and the all-zero one is
    // an ordinary id. 5.0 counts as the whole number 5.
    const Case cases[] = {
        {"second with patternRaw 2",
         {storedEvent(kId1), event(kId2, [](json& e) { e["patternRaw"] = 2; }), storedEvent(kId3)},
         {kId1, kId3}},
        {"kind Closed skipped",
         {event(kId1, [](json& e) { e["kind"] = "Closed"; }), storedEvent(kId2)},
         {kId2}},
        {"lower-case and nil UUIDs load",
         {storedEvent("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
          storedEvent("00000000-0000-0000-0000-000000000000")},
         {kId1, "00000000-0000-0000-0000-000000000000"}},
        {"integral patternRaw written as a decimal",
         {event(kId1, [](json& e) { e["patternRaw"] = 5.0; })},
         {kId1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = decode(file(c.events));
        ASSERT_TRUE(snapshot.has_value());
        std::vector<std::string> ids;
        // Comparing text instead of Uuid values also checks the spelling: the lower-case input
        // must come out in upper case.
        for (const auto& e : snapshot->events) ids.push_back(e.id.text());
        EXPECT_EQ(ids, c.loadedIds);
    }

    // Optional values: unknown reason, null and missing all read as absent.
    json unknownReason = storedEvent(kId1);
    // A word that names no known reason. The event must still load, with the reason empty and its
    // other optionals, such as side, read as usual.
    unknownReason["forgoneReason"] = "budget";
    json nulls = storedEvent(kId2);
    // null is allowed for these four keys only because they are optional; a null time made the
    // whole file fail above.
    for (const char* key : {"profit", "entryTime", "forgoneReason", "side"}) nulls[key] = nullptr;
    json missing = storedEvent(kId3);
    for (const char* key : {"profit", "entryTime", "forgoneReason", "side"}) missing.erase(key);
    missing["notional"] = 500;  // never read
    const auto snapshot = decode(file({unknownReason, nulls, missing}));
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(snapshot->events.size(), 3u);
    EXPECT_EQ(snapshot->events[0].forgoneReason, std::nullopt);
    EXPECT_EQ(snapshot->events[0].side, "long");
    // Index 1 is the event with nulls and index 2 the one with missing keys. Both must end up the
    // same.
    for (std::size_t i : {1, 2}) {
        const auto& e = snapshot->events[i];
        EXPECT_EQ(e.profit, std::nullopt);
        EXPECT_EQ(e.entryTime, std::nullopt);
        EXPECT_EQ(e.forgoneReason, std::nullopt);
        EXPECT_EQ(e.side, std::nullopt);
    }
    for (const auto& e : snapshot->events) EXPECT_EQ(e.notional, std::nullopt);
}

TEST(LiveActivityFile, WritesWhatItReadsExceptTheNotional) {
    // The fraction .25 is exact in binary, so taking off the 2001 offset and adding it again
    // (721,692,800.25 in the file) restores the same double and the round trip can be compared
    // with ==.
    TradeActivityEvent forgone{Uuid{},        1'700'000'000.25,     "SPY",   "1h",
                               Pattern::five, Kind::forgone,        false,   std::nullopt,
                               std::nullopt,  Reason::cardBankroll, "short", std::nullopt};
    // The notional is set on purpose: with an empty one, the check that it is not written would
    // prove nothing.
    TradeActivityEvent opened{*Uuid::fromText(kId2), 1'700'000'100, "MSFT",       "15m",
                              Pattern::twentyOne,    Kind::opened,  false,        std::nullopt,
                              std::nullopt,          std::nullopt,  std::nullopt, 2500.0};
    const std::vector<TradeActivityEvent> events{forgone, opened};
    const auto bytes = encodeLiveActivity(1'700'000'200.5, events);
    ASSERT_TRUE(bytes.has_value());
    const json doc = json::parse(*bytes);
    EXPECT_EQ(doc["savedAt"], 1'700'000'200.5 - 978'307'200.0);
    EXPECT_EQ(doc["events"][1]["id"], kId2);
    EXPECT_EQ(doc["events"][0]["forgoneReason"], "cardBankroll");
    // An absent optional is left out of the object, not written as null, although the reader would
    // accept either.
    EXPECT_FALSE(doc["events"][1].contains("profit"));
    EXPECT_FALSE(doc["events"][1].contains("notional"));

    const auto back = decodeLiveActivity(*bytes);
    ASSERT_TRUE(back.has_value());
    // The notional is lost on the way through the file, so the original has to drop it before the
    // two lists can be equal.
    opened.notional.reset();
    EXPECT_EQ(back->events, (std::vector<TradeActivityEvent>{forgone, opened}));
    EXPECT_EQ(back->savedAt, 1'700'000'200.5);

    // JSON has no NaN, and the text must be UTF-8: such a list is not written at all.
    TradeActivityEvent bad = opened;
    // nlohmann::json writes NaN as null, which the reader takes for an absent profit. Without the
    // refusal the value would disappear silently.
    bad.profit = NAN;
    EXPECT_EQ(encodeLiveActivity(1, std::vector{bad}), std::nullopt);
    // Starts again from the good event, so that the invalid symbol is the only fault and the NaN
    // cannot cause the refusal.
    bad = opened;
    bad.symbol = "\xff";
    EXPECT_EQ(encodeLiveActivity(1, std::vector{bad}), std::nullopt);
}

TEST(LiveActivityFile, NameDependsOnTheGatewayPort) {
    DefaultsStore defaults{std::filesystem::path{}};
    EXPECT_EQ(liveActivityFileName(defaults), "live_activity.json");
    defaults.set("ibkr_gatewayPort", 4001);
    EXPECT_EQ(liveActivityFileName(defaults), "live_activity_live.json");
    // Going back to 4000 on the same settings object shows that the name follows the current
    // setting at each call and is not remembered from the 4001 call.
    defaults.set("ibkr_gatewayPort", 4000);
    EXPECT_EQ(liveActivityFileName(defaults), "live_activity.json");
}

// Each test makes its own store as a local. The environment passes addresses of the clock and the
// defaults, so these must outlive the store; as fixture members they do, because a test's locals
// are destroyed first.
class LiveActivityStoreTest : public ::testing::Test {
protected:
    quillex::testing::ScopedXdgHome home;
    DefaultsStore defaults{std::filesystem::path{}};
    FakeClock clock{WallTime(std::chrono::seconds(1'700'000'000))};

    std::filesystem::path activityFolder() const { return home.root() / "data/Quillex/Activity"; }
    SessionActivityStore::Environment environment() { return {&clock, &defaults}; }

    // Lists folders as well as files, relative to the data home, so comparing the whole set also
    // catches anything unexpected. The iterator throws if the data folder does not exist, so call
    // this after a store has made it.
    std::set<std::string> filesUnderDataHome() const {
        std::set<std::string> out;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(home.root() / "data"))
            out.insert(std::filesystem::relative(entry.path(), home.root() / "data").string());
        return out;
    }
};

TEST_F(LiveActivityStoreTest, CreatingTheStoreOnlyMakesTheFolderAndDropsTheLegacyFile) {
    {
        // With no live file on disk, the store makes its folder but writes nothing. The inner
        // scope ends this store before the files for the second one are put in place.
        SessionActivityStore store(environment());
        drainMain();
        EXPECT_EQ(filesUnderDataHome(), (std::set<std::string>{"Quillex", "Quillex/Activity"}));
        EXPECT_TRUE(store.liveEvents()->empty());
        EXPECT_EQ(store.liveSavedAt(), std::nullopt);
    }
    const std::string live = file({storedEvent(kId1)}).dump();
    ASSERT_TRUE(
        quillex::platform::writeFileAtomically(activityFolder() / "live_activity.json", live));
    // Planted beside the live file to be removed: the listing after the second store starts must
    // no longer contain it.
    ASSERT_TRUE(
        quillex::platform::writeFileAtomically(activityFolder() / "backtest_activity.json", "{}"));
    SessionActivityStore store(environment());
    EXPECT_TRUE(store.liveEvents()->empty());  // the loaded list arrives on a later turn
    drainMain();
    EXPECT_EQ(filesUnderDataHome(), (std::set<std::string>{"Quillex", "Quillex/Activity",
                                                           "Quillex/Activity/live_activity.json"}));
    // Loading must not rewrite the file, so the bytes are compared and not just the parsed
    // content.
    EXPECT_EQ(quillex::platform::readWholeFile(activityFolder() / "live_activity.json"), live);
    ASSERT_EQ(store.liveEvents()->size(), 1u);
    EXPECT_EQ(store.liveEvents()->front().id.text(), kId1);
    // The save time comes from the file, 1,678,307,700, and not from the fake clock, which stands
    // at 1,700,000,000.
    EXPECT_EQ(store.liveSavedAt(), 700'000'500.0 + 978'307'200.0);
}

TEST_F(LiveActivityStoreTest, ReadsTheFileNamedForTheGatewayPort) {
    std::filesystem::create_directories(activityFolder());
    // Only the file for port 4001 exists. With port 4000 the store must therefore start empty and
    // not fall back to the other port's history.
    ASSERT_TRUE(quillex::platform::writeFileAtomically(activityFolder() / "live_activity_live.json",
                                                       file({storedEvent(kId2)}).dump()));
    for (int port : {4000, 4001}) {
        // Set before the store is made, since the load that fills the list is started by the
        // constructor.
        defaults.set("ibkr_gatewayPort", port);
        SessionActivityStore store(environment());
        drainMain();
        EXPECT_EQ(store.liveActivityFileURL()->filename(),
                  port == 4001 ? "live_activity_live.json" : "live_activity.json");
        EXPECT_EQ(store.liveEvents()->size(), port == 4001 ? 1u : 0u) << port;
    }
}

// The store is made on the main thread at start-up: a live file that is no regular file or is
// too large is moved aside as it is, unread (a FIFO is never waited on), the live list starts
// empty and the console says why.
TEST_F(LiveActivityStoreTest, AnEntryThatIsNoRegularFileOrTooLargeIsSetAsideUnread) {
    using namespace quillex::testing;
    // The same bound is used to build the oversized entry and to recognise it afterwards, so the
    // test follows the store's limit if that changes.
    const std::uint64_t bound = SessionActivityStore::kMaximumLiveFileBytes;
    for (const HostileEntry entry : hostileEntries()) {
        SCOPED_TRACE(hostileEntryName(entry));
        // Clears what the previous round set aside; otherwise the check for exactly one moved
        // entry would fail from the second round on.
        std::filesystem::remove_all(activityFolder());
        std::filesystem::create_directories(activityFolder());
        const auto path = activityFolder() / "live_activity.json";
        makeHostileEntry(path, entry, bound);

        ::testing::internal::CaptureStdout();
        // An optional lets the store be constructed inside the watchdog's scope and still be used
        // after that scope has ended.
        std::optional<SessionActivityStore> store;
        {
            // Has to exist before the store does, because the constructor is the step that could
            // block on the FIFO.
            FifoWatchdog watchdog(path);
            store.emplace(environment());
            EXPECT_FALSE(watchdog.finish()) << "the store waited on a FIFO for a writer";
        }
        drainMain();
        const std::string console = ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(store->liveEvents()->empty());
        const auto aside = entriesStartingWith(activityFolder(), "live_activity.json.refused-");
        ASSERT_EQ(aside.size(), 1u);
        // The entry itself must have been moved, still of the same kind, and not replaced by a
        // copy of its contents.
        EXPECT_TRUE(isHostileEntry(aside.front(), entry, bound)) << aside.front();
        // symlink_status does not follow links. A plain exists(path) would report a dangling link
        // left under the old name as gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        EXPECT_NE(console.find("⚠️ The live activity file " + path.string()), std::string::npos)
            << console;
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        // Kept for the window's notice.
        ASSERT_TRUE(store->liveFileSetAside().has_value());
        EXPECT_EQ(store->liveFileSetAside()->aside, aside.front());
    }
}

// A damaged live file is handled as a damaged settings file is: moved aside under a name that
// says so, byte for byte, one console line, kept for the window's notice; the live list starts
// empty, and clearing the live history then writes a file of its own.
TEST_F(LiveActivityStoreTest, ADamagedFileIsSetAsideAndTold) {
    const std::string whole = file({storedEvent(kId1)}).dump();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The rows cover both ways to be damaged: text that does not parse, and valid JSON that fails
    // the typing rules. The row that is not UTF-8 is pieced together from raw bytes because dump()
    // would throw on them.
    const Case cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not UTF-8",
         R"({"savedAt": 1, "events": [], "note": ")" + std::string("\xff\xfe") + "\"}"},
        {"no savedAt", json{{"events", json::array()}}.dump()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(activityFolder());
        std::filesystem::create_directories(activityFolder());
        const auto path = activityFolder() / "live_activity.json";
        ASSERT_TRUE(quillex::platform::writeFileAtomically(path, c.bytes));

        ::testing::internal::CaptureStdout();
        SessionActivityStore store(environment());
        drainMain();
        const std::string console = ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(store.liveEvents()->empty());
        EXPECT_EQ(store.liveSavedAt(), std::nullopt);
        const auto aside =
            quillex::testing::entriesStartingWith(activityFolder(), "live_activity.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(quillex::platform::readWholeFile(aside.front()), c.bytes);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        // Holds the original path, the new path and the same reason words that the console line
        // uses. The new name has a "corrupt-" part here, against "refused-" for entries that were
        // never read.
        EXPECT_EQ(store.liveFileSetAside(),
                  (quillex::platform::SetAsideFile{path, aside.front(), "is damaged"}));
        // Compared as a whole, so a second line or a different wording fails too.
        EXPECT_EQ(console, "⚠️ The live activity file " + path.string() +
                               " is damaged: set aside as " + aside.front().filename().string() +
                               "; the live activity starts empty\n");

        // Clearing is queued, so the drain starts it, and the wait then lets the write finish.
        // Only after that can the test tell that the new file stands under the old name and the
        // damaged one was left alone.
        store.clearLive();
        drainMain();
        store.waitForLiveWrites();
        EXPECT_EQ(quillex::platform::readWholeFile(aside.front()), c.bytes);
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
    }
}

TEST_F(LiveActivityStoreTest, ClearLiveWritesAnEmptyListAndShowsTheSaveTimeOnlyWhenWritten) {
    for (bool folderInPlace : {false, true}) {
        SCOPED_TRACE(folderInPlace ? "write fails" : "write succeeds");
        const auto path = activityFolder() / "live_activity.json";
        // remove_all copes with a file or a folder, so each round starts with nothing under the
        // name, whatever the round before left there.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(activityFolder());
        if (!folderInPlace) {
            ASSERT_TRUE(
                quillex::platform::writeFileAtomically(path, file({storedEvent(kId1)}).dump()));
        }

        SessionActivityStore store(environment());
        // Lets the load finish before the folder is put in place, and before the event count below
        // is checked.
        drainMain();
        // Only now: the load sets aside a folder found under the name.
        if (folderInPlace) std::filesystem::create_directories(path);
        ASSERT_EQ(store.liveEvents()->size(), folderInPlace ? 0u : 1u);
        // Moves the clock off its start value, so that a save time of 1,700,000,030 can only have
        // been taken after the store was made.
        clock.advance(std::chrono::seconds(30));
        const double clearedAt = 1'700'000'030;

        ::testing::internal::CaptureStdout();
        store.clearLive();
        // Shows that the posted check really ran. If it were dropped, its expectations would be
        // skipped without a failure.
        bool checked = false;
        // Runs right after the clearing task, before the write can report back.
        quillex::platform::postToMain([&] {
            // The list empties at once, but the old save time goes too and no new one is shown
            // until the write has succeeded.
            EXPECT_TRUE(store.liveEvents()->empty());
            EXPECT_EQ(store.liveSavedAt(), std::nullopt);
            checked = true;
        });
        // The order counts: the first drain runs the clearing task and the check, the wait lets
        // the write end, and the second drain delivers its outcome to the store.
        drainMain();
        store.waitForLiveWrites();
        drainMain();
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(checked);

        if (folderInPlace) {
            // After a failed write the list stays cleared in memory but no save time is shown,
            // since nothing on disk matches it.
            EXPECT_EQ(store.liveSavedAt(), std::nullopt);
            EXPECT_NE(console.find("❌"), std::string::npos) << console;
        } else {
            EXPECT_EQ(store.liveSavedAt(), clearedAt);
            const auto text = quillex::platform::readWholeFile(path);
            ASSERT_TRUE(text.has_value());
            // On disk the time counts from 2001 again: 1,700,000,030 - 978,307,200 = 721,692,830.
            EXPECT_EQ(json::parse(*text),
                      (json{{"savedAt", clearedAt - 978'307'200.0}, {"events", json::array()}}));
            EXPECT_EQ(console, "");
        }
    }
}
