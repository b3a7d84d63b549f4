// The secrets vault over an in-memory keyring: trimming, removal, the older layouts, and the
// keyring failures that must neither lose keys nor report a failed write as success.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/SecretStore.h"
#include "settings/DeviceIdentifier.h"
#include "settings/SecretsVault.h"
#include "support/fakes/MemorySecretStore.h"

using quillex::platform::MachineId;
using quillex::platform::MemorySecretStore;
using quillex::settings::SecretsVault;

namespace {

constexpr const char* kService = "test.quillex.secrets";
constexpr const char* kLegacy = SecretsVault::kLegacyAlpacaService;

class SecretsVaultTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    SecretsVault vault{keyring, kService};

    // The vault item as JSON; null when there is no item.
    nlohmann::json storedItem() const {
        auto items = keyring->items();
        auto it = items.find({kService, "vault"});
        if (it == items.end()) return nullptr;
        return nlohmann::json::parse(it->second);
    }
    bool has(const std::string& service, const std::string& account) const {
        return keyring->items().count({service, account}) != 0;
    }
    void putVault(const nlohmann::json& entries) {
        keyring->put(kService, "vault", entries.dump());
    }
};

TEST_F(SecretsVaultTest, TrimsValuesAndRemovesBlankOnes) {
    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"  AKID12 \n", "AKID12"},
        {"\tAKID12\r\n", "AKID12"},
        {"\u00a0AKID12\u2028", "AKID12"},  // non-breaking space, line separator
        {"AK ID", "AK ID"},                // inner spaces are part of the key
        {"   ", std::nullopt},
        {" \n\t", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(vault.setValues({{"alpacaKeyID", "seed"}, {"alpacaSecretKey", "keep"}}).ok);
        ASSERT_TRUE(vault.setValue(c.typed, "alpacaKeyID").ok);
        EXPECT_EQ(vault.value("alpacaKeyID"), c.stored);
        auto item = storedItem();
        EXPECT_EQ(item.value("alpacaSecretKey", ""), "keep");
        if (c.stored)
            EXPECT_EQ(item.value("alpacaKeyID", ""), *c.stored);
        else
            EXPECT_FALSE(item.contains("alpacaKeyID"));
    }
}

TEST_F(SecretsVaultTest, ItemIsCompactJsonOfTextsWrittenOncePerUpdate) {
    int before = keyring->writeCount();
    ASSERT_TRUE(vault.setValues({{"alpacaKeyID", " K "}, {"alpacaSecretKey", "S"}}).ok);
    EXPECT_EQ(keyring->writeCount(), before + 1);
    EXPECT_EQ(keyring->items().at({kService, "vault"}),
              R"({"alpacaKeyID":"K","alpacaSecretKey":"S"})");
}

TEST_F(SecretsVaultTest, RemovingTheLastEntryDeletesTheItemAndDoesNotMigrateAgain) {
    ASSERT_TRUE(vault.setValue("K", "alpacaKeyID").ok);
    ASSERT_TRUE(has(kService, "vault"));
    ASSERT_TRUE(vault.setValue("  ", "alpacaKeyID").ok);
    EXPECT_FALSE(has(kService, "vault"));
    EXPECT_TRUE(keyring->items().empty());

    // An older item appearing now is not folded in again by this process.
    keyring->put(kLegacy, "keyID", "OLD");
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    EXPECT_TRUE(has(kLegacy, "keyID"));
    EXPECT_FALSE(has(kService, "vault"));
}

TEST_F(SecretsVaultTest, EmptyEntryReadsAsNone) {
    putVault({{"alpacaKeyID", ""}, {"alpacaSecretKey", "S"}});
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    EXPECT_EQ(vault.value("alpacaSecretKey"), "S");
    EXPECT_EQ(vault.value("missing"), std::nullopt);
}

TEST_F(SecretsVaultTest, MigratesTheOldAlpacaServiceAndDeletesIt) {
    keyring->put(kLegacy, "keyID", "OLDKEY");
    keyring->put(kLegacy, "secretKey", " old secret ");  // migrated as stored
    keyring->put(kLegacy, "unrelated", "x");
    EXPECT_EQ(vault.value("alpacaKeyID"), "OLDKEY");
    EXPECT_EQ(vault.value("alpacaSecretKey"), " old secret ");
    EXPECT_EQ(storedItem(),
              (nlohmann::json{{"alpacaKeyID", "OLDKEY"}, {"alpacaSecretKey", " old secret "}}));
    for (const auto& [key, _] : keyring->items()) EXPECT_NE(key.first, kLegacy);
}

TEST_F(SecretsVaultTest, MigratesPerEntryItemsAndLetsTheOldServiceWin) {
    keyring->put(kService, "deviceId", "DEV-1");
    keyring->put(kService, "alpacaKeyID", "FROM-PER-ENTRY");
    keyring->put(kService, "blank", "");
    keyring->put(kLegacy, "alpacaKeyID", "FROM-OLD-SERVICE");
    auto loaded = [&] {
        auto lock = vault.lock();
        return vault.loadCached(lock);
    }();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded,
              (SecretsVault::Entries{{"alpacaKeyID", "FROM-OLD-SERVICE"}, {"deviceId", "DEV-1"}}));
    EXPECT_EQ(storedItem(),
              (nlohmann::json{{"alpacaKeyID", "FROM-OLD-SERVICE"}, {"deviceId", "DEV-1"}}));
    EXPECT_FALSE(has(kService, "deviceId"));
    EXPECT_FALSE(has(kService, "alpacaKeyID"));
    EXPECT_FALSE(has(kLegacy, "alpacaKeyID"));
}

TEST_F(SecretsVaultTest, ExistingVaultItemStopsTheMigration) {
    putVault({{"alpacaKeyID", "CURRENT"}});
    keyring->put(kLegacy, "keyID", "OLD");
    EXPECT_EQ(vault.value("alpacaKeyID"), "CURRENT");
    EXPECT_TRUE(has(kLegacy, "keyID"));
}

TEST_F(SecretsVaultTest, DamagedItemReadsAsEmptyUntilTheNextUpdateReplacesIt) {
    for (const char* damaged : {"not json", R"({"alpacaKeyID":5})", R"(["a"])"}) {
        SCOPED_TRACE(damaged);
        auto store = std::make_shared<MemorySecretStore>();
        store->put(kService, "vault", damaged);
        SecretsVault fresh(store, kService);
        EXPECT_EQ(fresh.value("alpacaKeyID"), std::nullopt);
        EXPECT_EQ(store->items().at({kService, "vault"}), damaged);
        ASSERT_TRUE(fresh.setValue("NEW", "alpacaSecretKey").ok);
        EXPECT_EQ(store->items().at({kService, "vault"}), R"({"alpacaSecretKey":"NEW"})");
    }
}

// A refused write must keep the stored keys and say so (a delete-then-add would lose them
// while reporting success).
TEST_F(SecretsVaultTest, RefusedWriteKeepsTheStoredItemAndIsReported) {
    ASSERT_TRUE(vault.setValues({{"alpacaKeyID", "K1"}, {"alpacaSecretKey", "S1"}}).ok);
    keyring->setWritesFail(true);

    auto result = vault.setValues({{"alpacaKeyID", "K2"}, {"alpacaSecretKey", "S2"}});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(storedItem(), (nlohmann::json{{"alpacaKeyID", "K1"}, {"alpacaSecretKey", "S1"}}));
    EXPECT_EQ(vault.value("alpacaKeyID"), "K1");  // the cache still matches the keyring

    EXPECT_FALSE(vault.setValues({{"alpacaKeyID", ""}, {"alpacaSecretKey", ""}}).ok);
    EXPECT_TRUE(has(kService, "vault"));

    // A fresh process sees the keys that are really stored.
    keyring->setWritesFail(false);
    SecretsVault restarted(keyring, kService);
    EXPECT_EQ(restarted.value("alpacaSecretKey"), "S1");
}

// A keyring that does not answer is not an empty keyring: nothing may be migrated,
// overwritten or erased. The failure is remembered: later uses get it at once, without asking
// the keyring again, until the user asks for another try.
TEST_F(SecretsVaultTest, ReadFailureIsRememberedAndNothingIsOverwritten) {
    putVault({{"alpacaKeyID", "K1"}, {"alpacaSecretKey", "S1"}});
    keyring->setReadsFail(true);
    const int writesBefore = keyring->writeCount();

    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    const int readsAfterFailure = keyring->readCount();
    EXPECT_EQ(readsAfterFailure, 1);
    auto contents = vault.contents();
    EXPECT_FALSE(contents.entries);
    EXPECT_FALSE(contents.error.empty());
    EXPECT_EQ(vault.known()->error, contents.error);
    auto saved = vault.setValues({{"alpacaKeyID", "NEW"}, {"alpacaSecretKey", ""}});
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.error, contents.error);
    EXPECT_EQ(keyring->writeCount(), writesBefore);
    EXPECT_EQ(storedItem(), (nlohmann::json{{"alpacaKeyID", "K1"}, {"alpacaSecretKey", "S1"}}));

    // The keyring would answer now, but this session does not ask it again unprompted.
    keyring->setReadsFail(false);
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    EXPECT_FALSE(vault.setValue("K2", "alpacaKeyID").ok);
    EXPECT_EQ(keyring->readCount(), readsAfterFailure);

    vault.allowRetry();
    ASSERT_TRUE(vault.setValue("K2", "alpacaKeyID").ok);
    EXPECT_EQ(storedItem(), (nlohmann::json{{"alpacaKeyID", "K2"}, {"alpacaSecretKey", "S1"}}));
    EXPECT_EQ(vault.value("alpacaKeyID"), "K2");
}

// A refused write (a password prompt dismissed) is not asked again unprompted either; the
// keys read before stay readable.
TEST_F(SecretsVaultTest, RefusedWriteIsRememberedUntilARetry) {
    ASSERT_TRUE(vault.setValue("K1", "alpacaKeyID").ok);
    keyring->setWritesFail(true);
    EXPECT_FALSE(vault.setValue("K2", "alpacaKeyID").ok);
    keyring->setWritesFail(false);
    const int writes = keyring->writeCount();
    EXPECT_FALSE(vault.setValue("K3", "alpacaKeyID").ok);
    EXPECT_EQ(keyring->writeCount(), writes);
    EXPECT_EQ(vault.value("alpacaKeyID"), "K1");
    EXPECT_EQ(vault.known()->entries->at("alpacaKeyID"), "K1");
    vault.allowRetry();
    EXPECT_TRUE(vault.setValue("K3", "alpacaKeyID").ok);
}

TEST_F(SecretsVaultTest, MigrationWaitsForAKeyringThatAnswersAndAcceptsTheWrite) {
    keyring->put(kLegacy, "keyID", "OLDKEY");
    keyring->setReadsFail(true);
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    EXPECT_TRUE(has(kLegacy, "keyID"));

    keyring->setReadsFail(false);
    keyring->setWritesFail(true);
    vault.allowRetry();
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    EXPECT_TRUE(has(kLegacy, "keyID"));  // not deleted before the vault item holds it
    EXPECT_FALSE(has(kService, "vault"));

    keyring->setWritesFail(false);
    vault.allowRetry();
    EXPECT_EQ(vault.value("alpacaKeyID"), "OLDKEY");
    EXPECT_FALSE(has(kLegacy, "keyID"));
}

// A keyring waiting on its prompt: known() answers at once while the read is in flight, a
// wait given up makes every later use fail at once, and the late answer is still taken.
TEST_F(SecretsVaultTest, AGivenUpWaitFailsAtOnceAndALateAnswerIsTaken) {
    putVault({{"alpacaKeyID", "K1"}});
    std::atomic<int> loads{0};
    vault.addLoadObserver([&] { loads.fetch_add(1); });
    keyring->hold();
    std::thread startup([&] { (void)vault.contents(); });
    while (keyring->waitingCalls() == 0) std::this_thread::yield();

    EXPECT_FALSE(vault.known().has_value()) << "unread, and known() does not wait";
    EXPECT_TRUE(vault.giveUpWaiting("no answer within 20 s"));
    EXPECT_FALSE(vault.giveUpWaiting("again"));
    const auto later = vault.contents();  // does not wait for the read in flight
    EXPECT_FALSE(later.entries);
    EXPECT_EQ(later.error, "no answer within 20 s");
    EXPECT_FALSE(vault.setValue("K2", "alpacaKeyID").ok);
    EXPECT_FALSE(vault.deviceIdentifier(std::nullopt).empty());
    EXPECT_EQ(loads.load(), 0);

    keyring->release();
    startup.join();
    EXPECT_EQ(loads.load(), 1);
    EXPECT_EQ(vault.value("alpacaKeyID"), "K1");
    EXPECT_TRUE(vault.setValue("K2", "alpacaKeyID").ok);
}

TEST_F(SecretsVaultTest, QueuedWorkRunsOffTheCallingThreadInOrder) {
    std::vector<int> order;
    std::thread::id ran;
    for (int i = 0; i < 3; ++i)
        vault.async([&, i] {
            order.push_back(i);
            ran = std::this_thread::get_id();
        });
    vault.waitUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(ran, std::this_thread::get_id());
}

// --- device identifier ---------------------------------------------------------------------

const QRegularExpression kUuidShape(
    "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");

TEST_F(SecretsVaultTest, DeviceIdentifierIsDerivedFromTheMachineIdAndNotStored) {
    MachineId machine{};
    for (std::size_t i = 0; i < machine.size(); ++i)
        machine[i] = static_cast<std::uint8_t>(0xA0 + i);
    MachineId other = machine;
    other[15] ^= 1;

    std::string id = vault.deviceIdentifier(machine);
    EXPECT_TRUE(kUuidShape.match(QString::fromStdString(id)).hasMatch()) << id;
    EXPECT_EQ(vault.deviceIdentifier(machine), id);
    EXPECT_NE(vault.deviceIdentifier(other), id);
    // Pinned (checked against an independent HMAC-SHA256): analytics ids of existing installs must
    // not change with a refactoring.
    EXPECT_EQ(id, quillex::settings::derivedDeviceIdentifier(machine));
    EXPECT_EQ(id, "41556E38-5267-4980-B8CD-160ECD1ED6A0");
    // The raw machine id does not appear in it.
    EXPECT_EQ(QString::fromStdString(id).remove('-').toLower().indexOf("a0a1a2a3"), -1);
    EXPECT_TRUE(keyring->items().empty());
    EXPECT_EQ(keyring->writeCount(), 0);
}

TEST_F(SecretsVaultTest, WithoutAMachineIdOneRandomIdentifierIsKept) {
    std::string id = vault.deviceIdentifier(std::nullopt);
    EXPECT_TRUE(kUuidShape.match(QString::fromStdString(id)).hasMatch()) << id;
    EXPECT_EQ(vault.deviceIdentifier(std::nullopt), id);
    EXPECT_EQ(storedItem().value("deviceId", ""), id);

    SecretsVault restarted(keyring, kService);
    EXPECT_EQ(restarted.deviceIdentifier(std::nullopt), id);
}

TEST_F(SecretsVaultTest, ConcurrentFirstCallsAgreeOnOneIdentifier) {
    std::vector<std::string> seen(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = vault.deviceIdentifier(std::nullopt);
        });
    go = true;
    for (auto& t : threads) t.join();
    for (const auto& id : seen) EXPECT_EQ(id, seen.front());
    EXPECT_EQ(keyring->writeCount(), 1);
}

TEST_F(SecretsVaultTest, UnavailableVaultStillGivesOneIdentifierPerProcess) {
    keyring->setReadsFail(true);
    std::string id = vault.deviceIdentifier(std::nullopt);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(vault.deviceIdentifier(std::nullopt), id);
    EXPECT_EQ(keyring->writeCount(), 0);
}

TEST(SecretsVaultNames, ServiceFollowsTheApplicationIdentifier) {
    EXPECT_EQ(SecretsVault::vaultServiceName(), "io.quillex.Quillex.secrets");
}

}  // namespace
