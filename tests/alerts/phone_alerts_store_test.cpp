// The phone-alert store against a fake relay on loopback: the link code in the vault, the
// request format, the status and send answers, the poll window on a fake clock and unlink.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>

#include "alerts/PhoneAlertsStore.h"
#include "platform/DefaultsStore.h"
#include "platform/SerialQueue.h"
#include "settings/SecretsVault.h"
#include "support/BoundedWait.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakePhoneAlertsRelay.h"
#include "support/fakes/MemorySecretStore.h"

using namespace std::chrono_literals;
using quillex::alerts::AppFlavor;
using quillex::alerts::PhoneAlertsStore;
using quillex::platform::DefaultsStore;
using quillex::platform::FakeClock;
using quillex::platform::MemorySecretStore;
using quillex::platform::SerialQueue;
using quillex::settings::SecretsVault;
using quillex::testing::FakePhoneAlertsRelay;
using quillex::testing::RecordingHttpClient;

namespace {

constexpr const char* kService = "test.quillex.secrets";
// The same name is used in the defaults and in the vault, which lets the tests follow a code from
// one to the other.
constexpr const char* kVaultCodeEntry = "phoneAlerts.linkCode";

// Stores are locals of the tests, so they are destroyed before the fixture members they point to.
// Among the members, reverse destruction order matters too: the client goes before the relay.
class PhoneAlertsStoreTest : public ::testing::Test {
protected:
    // Shared rather than owned by the vault, so a test can replace the vault and still find what
    // the old one wrote.
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    std::unique_ptr<SecretsVault> vault = std::make_unique<SecretsVault>(keyring, kService);
    DefaultsStore defaults{std::filesystem::path()};
    FakeClock clock;
    SerialQueue queue{"PhoneAlertsRelayTest"};
    // Before the client, so the client's kept-alive connections close before the server stops.
    FakePhoneAlertsRelay relay;
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>();

    // The store receives plain pointers to the defaults, vault, clock and queue. A test that
    // replaces one of them must first let go of the stores built on it.
    PhoneAlertsStore::Environment environment(const std::string& relayUrl,
                                              AppFlavor flavor = AppFlavor::quillex) {
        PhoneAlertsStore::Environment env;
        env.flavor = [flavor] { return flavor; };
        // All three entries hold the same address, so requests reach this relay whichever entry
        // the flavour selects.
        env.relayBaseUrls = {relayUrl, relayUrl, relayUrl};
        env.shortLinkDomain = "t.me";
        // The fake relay speaks plain http on loopback, which leaves a store unconfigured unless
        // this is set.
        env.allowLoopbackHttp = true;
        env.http = http;
        env.defaults = &defaults;
        env.vault = vault.get();
        env.clock = &clock;
        env.relayQueue = &queue;
        return env;
    }
    std::unique_ptr<PhoneAlertsStore> makeStore(AppFlavor flavor = AppFlavor::quillex) {
        return std::make_unique<PhoneAlertsStore>(environment(relay.baseUrl(), flavor));
    }
    // Every request and keyring exchange made so far has been answered and its answer
    // applied on this thread (an answer may start another exchange: twice).
    void settle() {
        for (int round = 0; round < 2; ++round) {
            // An empty job on a serial queue returns once the jobs ahead of it are done. Waiting
            // for the vault comes next, and sendPostedEvents then runs the callbacks those two
            // posted to this thread, without needing an event loop.
            queue.sync([] {});
            vault->waitUntilIdle();
            QCoreApplication::sendPostedEvents();
        }
    }
    // The keyring answers after all (a read start-up stopped waiting for ends).
    void keyringAnswersLate() {
        // After a failed read the vault does not ask the keyring again by itself. allowRetry lifts
        // that, and contents() is called for the read it causes, not for its result.
        vault->allowRetry();
        (void)vault->contents();
        settle();
    }
    // Sets the linked state directly, so a test can start linked without a status exchange adding
    // to the relay's record.
    std::unique_ptr<PhoneAlertsStore> linkedStore(const QString& name = "Ann") {
        auto store = makeStore();
        store->setLinked(true, name);
        return store;
    }
    // Matches the end of the path, so a base path in front of the component makes no difference.
    std::size_t requestsTo(const std::string& component) const {
        std::size_t n = 0;
        for (const auto& r : relay.received())
            if (r.path.ends_with("/" + component)) ++n;
        return n;
    }
};

TEST_F(PhoneAlertsStoreTest, LinkCodeLivesInTheVaultAndSurvivesARestart) {
    QString first;
    {
        // The inner block destroys this store before the vault is replaced below, because the
        // store keeps a plain pointer to the old one.
        auto store = makeStore();
        settle();
        first = store->linkCode();
        // regex_match has to cover the whole string, so this fixes the length at 32 as well as the
        // lower-case hex digits.
        EXPECT_TRUE(std::regex_match(first.toStdString(), std::regex("[0-9a-f]{32}")));
        EXPECT_EQ(vault->value(kVaultCodeEntry), first.toStdString());
        EXPECT_FALSE(defaults.contains(kVaultCodeEntry));
    }
    // A new process: a fresh vault over the same keyring.
    vault = std::make_unique<SecretsVault>(keyring, kService);
    auto again = makeStore();
    settle();
    EXPECT_EQ(again->linkCode(), first);
}

TEST_F(PhoneAlertsStoreTest, ACodeInTheDefaultsMovesToTheVault) {
    defaults.set(kVaultCodeEntry, "0123456789abcdef0123456789abcdef");
    auto store = makeStore();
    settle();
    EXPECT_EQ(store->linkCode(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(vault->value(kVaultCodeEntry), "0123456789abcdef0123456789abcdef");
    // The old copy goes once the vault holds the code; the next test shows that it stays while the
    // vault cannot take it.
    EXPECT_FALSE(defaults.contains(kVaultCodeEntry));
}

TEST_F(PhoneAlertsStoreTest, WithoutAKeyringTheCodeServesThisProcessAndNothingIsLost) {
    defaults.set(kVaultCodeEntry, "0123456789abcdef0123456789abcdef");
    keyring->setReadsFail(true);
    auto store = makeStore();
    settle();
    EXPECT_EQ(store->linkCode(), "0123456789abcdef0123456789abcdef");
    // It stays in the defaults until the vault can take it.
    EXPECT_TRUE(defaults.contains(kVaultCodeEntry));

    // With the defaults entry gone and the keyring failing, the second store finds no code
    // anywhere and has to make its own. The first store stays alive with the old code, so the two
    // now disagree.
    defaults.remove(kVaultCodeEntry);
    auto fresh = makeStore();
    settle();
    EXPECT_EQ(fresh->linkCode().size(), 32);
    // Entries share one JSON item in the keyring, so writing after a failed read could wipe
    // entries that were never seen. The new code therefore stays in memory.
    EXPECT_EQ(keyring->writeCount(), 0);

    // The failed keyring is not asked again when the sheet opens.
    keyring->setReadsFail(false);
    // Reads work again from here on, so an unchanged count shows that startLinking() did not ask,
    // rather than that it asked and failed.
    const int reads = keyring->readCount();
    fresh->startLinking();
    settle();
    EXPECT_EQ(keyring->readCount(), reads);
    EXPECT_EQ(keyring->writeCount(), 0);
    fresh->stopPolling();

    // When it does answer, one code is kept and both stores take it.
    keyringAnswersLate();
    // Which of the two codes wins is left open. What counts is that both stores end up with the
    // one in the vault, since a store with another code would poll for a link nobody can make.
    const auto kept = vault->value(kVaultCodeEntry);
    ASSERT_TRUE(kept);
    EXPECT_EQ(fresh->linkCode().toStdString(), *kept);
    EXPECT_EQ(store->linkCode().toStdString(), *kept);
}

TEST_F(PhoneAlertsStoreTest, AStoredCodeFoundLaterReplacesTheProcessOnlyOne) {
    keyring->setReadsFail(true);
    auto store = makeStore();
    settle();
    // The keyring recovers with a code already in it, while the store is still using one it made
    // up. The stored code must win, or a phone linked under it would be lost.
    keyring->setReadsFail(false);
    keyring->put(kService, SecretsVault::kAccount,
                 R"({"phoneAlerts.linkCode":"fedcba9876543210fedcba9876543210"})");
    // Created after start-up has settled, so the single signal counted is the replacement itself.
    QSignalSpy changed(store.get(), &PhoneAlertsStore::linkCodeChanged);
    keyringAnswersLate();
    EXPECT_EQ(store->linkCode(), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(changed.count(), 1);
}

// A keyring waiting on its password prompt for the code's first write: the store is made
// and used meanwhile without waiting.
TEST_F(PhoneAlertsStoreTest, AKeyringWaitingOnItsPromptHoldsNothing) {
    // Keyring calls now block until release(), as they would behind an unanswered password prompt.
    keyring->hold();
    QElapsedTimer made;
    made.start();
    // Were the store to ask the keyring on this thread, the hold would keep it waiting for
    // good: it is released after the bound, and the test fails.
    quillex::testing::Watchdog watchdog(10s, [&] { keyring->release(); });
    auto store = makeStore();
    // Starting to poll needs a code for its request, so this also shows that the code is usable
    // before the keyring has answered.
    store->startLinking();
    store->stopPolling();
    // Disarmed before fired() is read, so the watchdog cannot go off between the check and the
    // rest of the test.
    watchdog.disarm();
    ASSERT_FALSE(watchdog.fired()) << "the store waited on the keyring";
    EXPECT_LT(made.elapsed(), 1000);
    // One call is blocked in the keyring while this thread carries on, so the access happens on
    // another thread.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return keyring->waitingCalls() == 1; }));
    // Read while the keyring is still held. The same code must be in the vault after the release,
    // so the delayed write may not swap it for another.
    const QString code = store->linkCode();
    keyring->release();
    settle();
    EXPECT_EQ(vault->value(kVaultCodeEntry), code.toStdString());
}

TEST_F(PhoneAlertsStoreTest, StoredStateIsReadBack) {
    struct Case {
        nlohmann::json enabled;
        bool expected;
    };
    // Only a real JSON false turns alerts off. Null, the string "no" and the number 0 all read as
    // enabled, so a damaged setting does not silence the phone.
    const Case cases[] = {{nullptr, true}, {false, false}, {true, true}, {"no", true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled.dump());
        defaults.set(PhoneAlertsStore::kIsEnabledKey, c.enabled);
        EXPECT_EQ(makeStore()->isEnabled(), c.expected);
    }
    defaults.set(PhoneAlertsStore::kIsLinkedKey, true);
    defaults.set(PhoneAlertsStore::kLinkedNameKey, "Ann");
    auto store = makeStore();
    EXPECT_TRUE(store->isLinked());
    EXPECT_EQ(store->linkedName(), "Ann");
    // The setter writes through to the defaults at once; no settle is needed before the check.
    store->setEnabled(false);
    EXPECT_EQ(defaults.object(PhoneAlertsStore::kIsEnabledKey), nlohmann::json(false));
}

TEST_F(PhoneAlertsStoreTest, RequestsCarryTheCodeAsJsonWithAFifteenSecondTimeOut) {
    // A trailing slash on the base address must not double up: both rounds expect /relay/status
    // and not /relay//status.
    for (const std::string suffix : {"/relay", "/relay/"}) {
        SCOPED_TRACE(suffix);
        auto store = std::make_unique<PhoneAlertsStore>(environment(relay.baseUrl() + suffix));
        store->setLinked(true, "Ann");
        // Taken before unlink(), which gives the store a new code. The unlink request itself must
        // still carry the old one, as that is the code the relay knows.
        const std::string code = store->linkCode().toStdString();
        store->checkStatus();
        store->sendTestMessage();
        store->unlink();
        settle();

        const auto received = relay.received();
        ASSERT_GE(received.size(), 3u);
        // The relay keeps its record across rounds, so the second round sees six requests and
        // compares just the last three. The serial queue makes their order the order of the calls.
        const auto last = std::vector(received.end() - 3, received.end());
        EXPECT_EQ(last[0].path, "/relay/status");
        EXPECT_EQ(last[0].body, nlohmann::json({{"code", code}}));
        EXPECT_EQ(last[1].path, "/relay/send");
        EXPECT_EQ(last[1].body,
                  nlohmann::json({{"code", code},
                                  {"text",
                                   "\xF0\x9F\x94\x94 Quillex test message. Phone alerts "
                                   "are working."}}));
        EXPECT_EQ(last[2].path, "/relay/unlink");
        EXPECT_EQ(last[2].body, nlohmann::json({{"code", code}}));
        for (const auto& r : last) EXPECT_EQ(r.contentType, "application/json");
    }
    for (const auto& request : http->requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.timeoutSeconds, 15);
        // The whole header map is compared, so an added header fails the test as well as a missing
        // one.
        EXPECT_EQ(request.headers,
                  (quillex::platform::HttpHeaders{{"Content-Type", "application/json"}}));
    }
}

TEST_F(PhoneAlertsStoreTest, TestMessageNamesTheFlavour) {
    struct Case {
        AppFlavor flavor;
        const char* name;
    };
    for (const Case c : {Case{AppFlavor::norvale, "Norvale"}, Case{AppFlavor::pellmar, "Pellmar"},
                         Case{AppFlavor::quillex, "Quillex"}}) {
        auto store = makeStore(c.flavor);
        store->setLinked(true, "Ann");
        store->sendTestMessage();
        settle();
        // The relay is shared by the cases, so back() picks the message of the store just made.
        EXPECT_EQ(
            relay.received().back().body["text"],
            std::string("\xF0\x9F\x94\x94 ") + c.name + " test message. Phone alerts are working.");
    }
}

TEST_F(PhoneAlertsStoreTest, StatusAnswers) {
    // Any JSON object is applied, even with a 503. A missing "linked" then counts as false, and a
    // missing or non-string name becomes empty. An array, plain text or an empty body changes
    // nothing, which is why those cases keep "Old".
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool linked;
        QString linkedName;
    };
    // Each starts linked as "Old".
    const Case cases[] = {
        {"linked with a name", 200, R"({"linked":true,"name":"Ann"})", true, "Ann"},
        {"linked without a name", 200, R"({"linked":true})", true, ""},
        {"not linked", 200, R"({"linked":false,"name":"Ann"})", false, "Ann"},
        {"object without linked", 200, R"({"name":5})", false, ""},
        {"object on an HTTP error", 503, R"({"linked":true,"name":"Bo"})", true, "Bo"},
        {"array", 200, R"([true])", true, "Old"},
        {"not JSON", 200, "linked", true, "Old"},
        {"empty", 500, "", true, "Old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay.answer("status", c.status, c.body);
        auto store = linkedStore("Old");
        store->checkStatus();
        settle();
        EXPECT_EQ(store->isLinked(), c.linked);
        EXPECT_EQ(store->linkedName(), c.linkedName);
        // The stored flag has to follow the one in memory, or a restart would bring the old state
        // back.
        EXPECT_EQ(defaults.boolValue(PhoneAlertsStore::kIsLinkedKey), c.linked);
    }
}

TEST_F(PhoneAlertsStoreTest, LinkingClearsTheStatusLine) {
    relay.answer("send", 429, R"({"error":"rate_limited"})");
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    auto store = linkedStore();
    store->sendTestMessage();
    settle();
    // Makes sure there is a line to clear; without it the final check could pass on a message that
    // was never set.
    ASSERT_FALSE(store->statusMessage().isEmpty());
    store->checkStatus();
    settle();
    EXPECT_EQ(store->statusMessage(), "");
}

TEST_F(PhoneAlertsStoreTest, SendResults) {
    // The HTTP status is looked at first: a 200 is a success even if its body names an error.
    // Otherwise the error decides, so not_linked and rate_limited are reported for background
    // sends too, while other failures are shown for test messages only. Of these answers,
    // not_linked alone drops the link.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool isTest;
        QString message;
        bool staysLinked;
    };
    const QString notLinked = "Telegram chat is no longer linked. Scan the QR code again.";
    const QString tooMany =
        "Too many messages in the last minute; some were not sent to your phone.";
    const Case cases[] = {
        {"200", 200, "{}", true, "Test message sent. Check Telegram.", true},
        {"200 with an error", 200, R"({"error":"not_linked"})", true,
         "Test message sent. Check Telegram.", true},
        {"200 background", 200, "{}", false, "", true},
        {"500 without JSON", 500, "oops", true, "Phone alert failed (HTTP 500).", true},
        {"500 background", 500, "oops", false, "", true},
        {"404 with another error", 404, R"({"error":"nope"})", true,
         "Phone alert failed (HTTP 404).", true},
        {"not_linked", 403, R"({"error":"not_linked"})", true, notLinked, false},
        {"not_linked background", 403, R"({"error":"not_linked"})", false, notLinked, false},
        {"rate_limited", 429, R"({"error":"rate_limited"})", true, tooMany, true},
        {"rate_limited background", 429, R"({"error":"rate_limited"})", false, tooMany, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay.answer("send", c.status, c.body);
        auto store = linkedStore();
        // Kept to show that a refusal by the relay does not change the code, unlike unlink(), so
        // the user can scan the same code again.
        const QString code = store->linkCode();
        store->send("BT done", c.isTest);
        settle();
        EXPECT_EQ(store->statusMessage(), c.message);
        EXPECT_EQ(store->isLinked(), c.staysLinked);
        if (!c.staysLinked) {
            EXPECT_EQ(store->linkedName(), "");
        }
        EXPECT_EQ(store->linkCode(), code);
    }
}

TEST_F(PhoneAlertsStoreTest, AnUnreachableRelayIsReportedForTestMessagesOnly) {
    // Read while the relay is still running, so the store gets the port that has just closed.
    const std::string url = relay.baseUrl();
    relay.stop();  // the port now refuses connections
    auto store = std::make_unique<PhoneAlertsStore>(environment(url));
    store->setLinked(true, "Ann");
    store->checkStatus();  // a failed status check changes nothing
    store->send("BT done", false);
    settle();
    // Two failed requests lie behind this point, a status check and a background send, and neither
    // may leave a message.
    EXPECT_EQ(store->statusMessage(), "");
    EXPECT_EQ(store->linkedName(), "Ann");
    store->sendTestMessage();
    settle();
    EXPECT_EQ(store->statusMessage(),
              "Couldn't reach the phone-alert service. Check your internet connection.");
    EXPECT_TRUE(store->isLinked());
}

TEST_F(PhoneAlertsStoreTest, NothingIsPostedWhileOffOrUnlinked) {
    auto off = linkedStore();
    off->setEnabled(false);
    auto unlinked = makeStore();
    for (auto* store : {off.get(), unlinked.get()}) {
        // The spy also catches a message that is set and then cleared, which the final text would
        // not reveal.
        QSignalSpy spy(store, &PhoneAlertsStore::statusMessageChanged);
        store->sendTestMessage();
        store->send("BT done", false);
        settle();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(store->statusMessage(), "");
    }
    // A total over both stores, read from the relay's side.
    EXPECT_EQ(requestsTo("send"), 0u);
}

TEST_F(PhoneAlertsStoreTest, PollChecksAtOnceThenEveryTwoSecondsForFiveMinutes) {
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    store->startLinking();
    settle();
    EXPECT_EQ(requestsTo("status"), 1u);
    // The first check came at 0 s and 150 ticks follow, so 151 requests are expected. The tick at
    // exactly 300 s still checks: the deadline itself is inside the window.
    for (int tick = 1; tick <= 150; ++tick) {  // t = 2 … 300 s
        clock.advance(2s);
        // Settling on each tick applies that answer before the next tick, as would happen in real
        // time.
        settle();
    }
    EXPECT_EQ(requestsTo("status"), 151u);
    EXPECT_TRUE(store->isPolling());
    clock.advance(2s);  // 302 s: past the deadline, stops without a check
    settle();
    EXPECT_EQ(requestsTo("status"), 151u);
    EXPECT_FALSE(store->isPolling());
    // The tick that finds the deadline passed must not schedule another, or the timer would go on
    // with nothing to do.
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Reopening: a new window, the same code.
    const QString code = store->linkCode();
    store->startLinking();
    clock.advance(2s);
    settle();
    // The 151 from before, one check at once on reopening and one at the next tick. A deadline
    // left over from the first window would have stopped the poll before that tick.
    EXPECT_EQ(requestsTo("status"), 153u);
    EXPECT_EQ(relay.received().back().body["code"], code.toStdString());
}

TEST_F(PhoneAlertsStoreTest, PollStopsAtTheTickAfterLinking) {
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    store->startLinking();
    settle();
    // Changed after the first check was answered, so it is the tick at 2 s that learns of the
    // link.
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    clock.advance(2s);
    settle();
    EXPECT_TRUE(store->isLinked());
    EXPECT_EQ(requestsTo("status"), 2u);
    // The tick at 4 s finds the store linked and ends the poll before sending anything, so the
    // count stays at two: the check at once and the tick at 2 s.
    clock.advance(2s);
    settle();
    EXPECT_FALSE(store->isPolling());
    EXPECT_EQ(requestsTo("status"), 2u);
}

TEST_F(PhoneAlertsStoreTest, StartingTwiceLeavesOneTimerAndStopEndsIt) {
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    store->startLinking();
    store->startLinking();
    // The second start replaces the timer of the first. Had both survived, the tick below would
    // bring the count to 4 instead of 3.
    EXPECT_EQ(clock.pendingTimers(), 1u);
    clock.advance(2s);
    settle();
    EXPECT_EQ(requestsTo("status"), 3u);  // two at once, one tick
    store->stopPolling();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // Room for five more ticks, none of which may happen.
    clock.advance(10s);
    settle();
    EXPECT_EQ(requestsTo("status"), 3u);
}

TEST_F(PhoneAlertsStoreTest, AStoreGoneBeforeItsAnswerIsLeftAlone) {
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    auto store = makeStore();
    store->startLinking();
    // The request is already on its way, so its answer comes back after the store is gone and must
    // not touch it.
    store.reset();
    settle();  // the answer finds no store
    // Two tick intervals. The count staying at 1 shows that destroying the store also ended its
    // timer.
    clock.advance(4s);
    EXPECT_EQ(requestsTo("status"), 1u);
}

TEST_F(PhoneAlertsStoreTest, UnlinkStartsOverEvenWithoutTheRelay) {
    const std::string url = relay.baseUrl();
    relay.stop();
    auto store = std::make_unique<PhoneAlertsStore>(environment(url));
    store->setLinked(true, "Ann");
    const QString old = store->linkCode();
    // The relay cannot be told, yet the local side is reset all the same. The new code matters
    // here: a chat still tied to the old one at the relay no longer matches this store.
    store->unlink();
    settle();
    EXPECT_EQ(store->statusMessage(), "Unlinked.");
    EXPECT_FALSE(store->isLinked());
    EXPECT_EQ(store->linkedName(), "");
    EXPECT_NE(store->linkCode(), old);
    EXPECT_EQ(store->linkCode().size(), 32);
    settle();
    EXPECT_EQ(vault->value(kVaultCodeEntry), store->linkCode().toStdString());
    // The link is built from the current code, so a QR code drawn after unlinking carries the new
    // one.
    EXPECT_EQ(QUrlQuery(store->deepLinkURL()->query()).queryItemValue("start"), store->linkCode());
}

TEST_F(PhoneAlertsStoreTest, AStatusAnswerForAGivenUpCodeIsIgnored) {
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    auto store = makeStore();
    store->checkStatus();
    // Answers are applied on this thread during settle(), so the code changes here before the
    // status answer arrives. That answer says "linked" for the old code; taking it would undo the
    // unlink.
    store->unlink();
    settle();
    EXPECT_FALSE(store->isLinked());
}

TEST_F(PhoneAlertsStoreTest, DeepLinkAndRelayRules) {
    auto store = makeStore();
    const auto link = store->deepLinkURL();
    ASSERT_TRUE(link);
    // The host comes from shortLinkDomain, and the code travels as the start parameter.
    EXPECT_EQ(link->toString(), "https://t.me/QuillexNoticeBot?start=" + store->linkCode());

    struct Case {
        const char* name;
        std::string relay;
        AppFlavor flavor;
        bool allowLoopback;
        bool configured;
    };
    const Case cases[] = {
        {"https", "  https://relay.example.com/api\n", AppFlavor::quillex, false, true},
        {"flavour none", "https://relay.example.com", AppFlavor::none, false, false},
        {"empty", "", AppFlavor::quillex, false, false},
        {"plain http", "http://relay.example.com", AppFlavor::quillex, false, false},
        {"loopback http, not allowed", relay.baseUrl(), AppFlavor::quillex, false, false},
        {"loopback http, allowed", relay.baseUrl(), AppFlavor::quillex, true, true},
        {"http elsewhere, loopback allowed", "http://10.0.0.1", AppFlavor::quillex, true, false},
        {"no host", "https://", AppFlavor::quillex, false, false},
        {"not a URL", "https://exa mple.com", AppFlavor::quillex, false, false},
        {"ftp", "ftp://relay.example.com", AppFlavor::quillex, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = environment(c.relay, c.flavor);
        env.allowLoopbackHttp = c.allowLoopback;
        PhoneAlertsStore s(env);
        EXPECT_EQ(s.isConfigured(), c.configured);
        EXPECT_EQ(s.deepLinkURL().has_value(), c.configured);
        // An unconfigured store has to accept each of these calls without sending. In the case of
        // loopback not allowed, the address is that of the running relay, so a request that
        // slipped through would be recorded.
        if (!c.configured) {
            s.setLinked(true, "Ann");
            s.startLinking();
            s.checkStatus();
            s.sendTestMessage();
            s.unlink();
            s.stopPolling();
        }
    }
    // Waits for the queue after all the cases, so a request still under way would be seen by the
    // check below.
    settle();
    EXPECT_TRUE(relay.received().empty());
}

TEST_F(PhoneAlertsStoreTest, WithoutARelayATestMessageReportsTheServiceUnreachable) {
    auto env = environment("", AppFlavor::none);
    PhoneAlertsStore store(env);
    store.setLinked(true, "Ann");
    // The message is checked without settle(), so it has to be set inside the call and not by a
    // queued answer.
    store.sendTestMessage();  // at once, no request
    EXPECT_EQ(store.statusMessage(),
              "Couldn't reach the phone-alert service. Check your internet connection.");
}

}  // namespace
