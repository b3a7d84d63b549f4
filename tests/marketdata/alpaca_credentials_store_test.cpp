// The Alpaca key pair store over an in-memory keyring: trimming, notifications, refused
// writes, a keyring that is unavailable at start or answers late (never asked on this, the
// main, thread), and reads from other threads during saves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <atomic>
#include <thread>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "support/BoundedWait.h"
#include "support/WaitUntil.h"
#include "support/fakes/MemorySecretStore.h"

using quillex::marketdata::AlpacaCredentialsStore;
using quillex::platform::MemorySecretStore;
using quillex::settings::SecretsVault;
using quillex::testing::waitUntil;
using quillex::testing::Watchdog;
using SaveResult = AlpacaCredentialsStore::SaveResult;

namespace {

// Saves through the store (on the vault's queue) and waits here for the result.
SaveResult saveAndWait(AlpacaCredentialsStore& store, const QString& keyID, const QString& secret) {
    std::optional<SaveResult> result;
    store.save(keyID, secret, [&](const SaveResult& r) { result = r; });
    QElapsedTimer waited;
    waited.start();
    while (!result && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!result) return QString("no answer");
    return *result;
}

constexpr const char* kService = "test.quillex.secrets";

class AlpacaCredentialsStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    SecretsVault vault{keyring, kService};

    std::optional<std::string> stored(const char* entry) {
        SecretsVault fresh(keyring, kService);  // what the next launch would read
        return fresh.value(entry);
    }
};

TEST_F(AlpacaCredentialsStoreTest, StartsFromTheVault) {
    EXPECT_TRUE(vault.setValues({{"alpacaKeyID", "PK1"}, {"alpacaSecretKey", "SK1"}}).ok);
    AlpacaCredentialsStore store(vault);
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_EQ(store.secretKey(), "SK1");
    EXPECT_TRUE(store.hasCredentials());
    EXPECT_EQ(store.credentials(), (std::pair<QString, QString>{"PK1", "SK1"}));
    EXPECT_TRUE(store.vaultProblem().isEmpty());

    SecretsVault emptyVault(std::make_shared<MemorySecretStore>(), kService);
    AlpacaCredentialsStore empty(emptyVault);
    ASSERT_TRUE(waitUntil([&] { return empty.vaultReadable(); }));
    EXPECT_EQ(empty.keyID(), "");
    EXPECT_FALSE(empty.hasCredentials());
    EXPECT_EQ(empty.credentials(), std::nullopt);
}

TEST_F(AlpacaCredentialsStoreTest, SaveTrimsStoresAndNotifies) {
    struct Case {
        QString keyID, secret;
        QString keptKeyID, keptSecret;
        bool hasCredentials;
    };
    const Case cases[] = {
        {"  PKA1 ", "secret\n", "PKA1", "secret", true},
        {"PKA2", "   ", "PKA2", "", false},  // blank text removes the entry
        {"", "", "", "", false},
        {"PK A3", "\tS3\r\n", "PK A3", "S3", true},
    };
    AlpacaCredentialsStore store(vault);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyID.toStdString() + "|" + c.secret.toStdString());
        QSignalSpy keySpy(&store, &AlpacaCredentialsStore::keyIDChanged);
        QSignalSpy secretSpy(&store, &AlpacaCredentialsStore::secretKeyChanged);
        const QString oldKey = store.keyID(), oldSecret = store.secretKey();
        auto result = saveAndWait(store, c.keyID, c.secret);
        ASSERT_TRUE(result.ok()) << result.error().toStdString();
        EXPECT_EQ(store.keyID(), c.keptKeyID);
        EXPECT_EQ(store.secretKey(), c.keptSecret);
        EXPECT_EQ(store.hasCredentials(), c.hasCredentials);
        EXPECT_EQ(keySpy.count(), oldKey != c.keptKeyID ? 1 : 0);
        EXPECT_EQ(secretSpy.count(), oldSecret != c.keptSecret ? 1 : 0);
        auto toOptional = [](const QString& s) {
            return s.isEmpty() ? std::nullopt : std::optional<std::string>(s.toStdString());
        };
        EXPECT_EQ(stored("alpacaKeyID"), toOptional(c.keptKeyID));
        EXPECT_EQ(stored("alpacaSecretKey"), toOptional(c.keptSecret));
    }
}

TEST_F(AlpacaCredentialsStoreTest, RefusedSaveKeepsTheOldKeysAndSaysWhy) {
    AlpacaCredentialsStore store(vault);
    ASSERT_TRUE(saveAndWait(store, "PK1", "SK1").ok());
    keyring->setWritesFail(true);
    QSignalSpy keySpy(&store, &AlpacaCredentialsStore::keyIDChanged);
    auto result = saveAndWait(store, "PK2", "SK2");
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_EQ(store.vaultProblem(), result.error());
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_EQ(keySpy.count(), 0);
    EXPECT_EQ(stored("alpacaKeyID"), "PK1");

    // Saving is the user asking: the keyring is asked again although it refused before.
    keyring->setWritesFail(false);
    EXPECT_TRUE(saveAndWait(store, "PK2", "SK2").ok());
    EXPECT_TRUE(store.vaultProblem().isEmpty());
}

TEST_F(AlpacaCredentialsStoreTest, UnavailableKeyringIsShownNotAskedAgainAndASaveRetries) {
    ASSERT_TRUE(vault.setValues({{"alpacaKeyID", "PK1"}, {"alpacaSecretKey", "SK1"}}).ok);
    keyring->setReadsFail(true);
    SecretsVault restarted(keyring, kService);
    AlpacaCredentialsStore store(restarted);
    ASSERT_TRUE(waitUntil([&] { return !store.vaultProblem().isEmpty(); }));
    EXPECT_FALSE(store.hasCredentials());
    EXPECT_FALSE(store.vaultReadable());
    // A save must not erase the stored keys it could not read.
    EXPECT_FALSE(saveAndWait(store, "", "").ok());
    EXPECT_EQ(keyring->items().size(), 1u);

    // The keyring would answer now; nothing asks it until the user saves.
    keyring->setReadsFail(false);
    const int reads = keyring->readCount();
    AlpacaCredentialsStore second(restarted);
    QCoreApplication::processEvents();
    restarted.waitUntilIdle();
    EXPECT_EQ(keyring->readCount(), reads);
    EXPECT_FALSE(second.vaultReadable());

    QSignalSpy hasSpy(&store, &AlpacaCredentialsStore::hasCredentialsChanged);
    ASSERT_TRUE(saveAndWait(store, "PK2", "SK2").ok());
    EXPECT_TRUE(store.hasCredentials());
    EXPECT_EQ(hasSpy.count(), 1);
    EXPECT_TRUE(store.vaultProblem().isEmpty());
    EXPECT_EQ(stored("alpacaKeyID"), "PK2");
    // The other store over the same vault follows the keyring's content once it is read.
    EXPECT_TRUE(waitUntil([&] { return second.keyID() == "PK1" || second.keyID() == "PK2"; }));
}

// A keyring waiting on its unlock prompt: making the store does not wait (the read runs on the
// vault's queue); start-up gives up on it; the late answer still brings the keys.
TEST_F(AlpacaCredentialsStoreTest, AKeyringThatAnswersLateBringsTheKeysWithoutBlocking) {
    ASSERT_TRUE(vault.setValues({{"alpacaKeyID", "PK1"}, {"alpacaSecretKey", "SK1"}}).ok);
    SecretsVault restarted(keyring, kService);
    keyring->hold();
    QElapsedTimer made;
    made.start();
    // Were the store to read on this thread, the held keyring would keep it waiting for good:
    // it is released after the bound, and the test fails.
    Watchdog watchdog(std::chrono::seconds(10), [&] { keyring->release(); });
    AlpacaCredentialsStore store(restarted);
    watchdog.disarm();
    ASSERT_FALSE(watchdog.fired()) << "making the store waited on the keyring";
    EXPECT_LT(made.elapsed(), 1000);
    ASSERT_TRUE(waitUntil([&] { return keyring->waitingCalls() == 1; }));
    EXPECT_FALSE(store.hasCredentials());

    ASSERT_TRUE(restarted.giveUpWaiting("The desktop keyring did not answer within 20 s"));
    AlpacaCredentialsStore meanwhile(restarted);  // made after the give-up: knows it at once
    EXPECT_EQ(meanwhile.vaultProblem(), "The desktop keyring did not answer within 20 s");

    QSignalSpy hasSpy(&store, &AlpacaCredentialsStore::hasCredentialsChanged);
    keyring->release();
    ASSERT_TRUE(waitUntil([&] { return store.hasCredentials() && meanwhile.hasCredentials(); }));
    EXPECT_EQ(store.credentials(), (std::pair<QString, QString>{"PK1", "SK1"}));
    EXPECT_EQ(hasSpy.count(), 1);
    EXPECT_TRUE(meanwhile.vaultProblem().isEmpty());
}

// Readers on worker threads while the main thread saves: every pair read at once belongs to
// one save, and the run is clean under ThreadSanitizer.
TEST_F(AlpacaCredentialsStoreTest, ReadsFromOtherThreadsDuringSaves) {
    AlpacaCredentialsStore store(vault);
    ASSERT_TRUE(saveAndWait(store, "PK0", "SK0").ok());
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                bool has = store.hasCredentials();
                QString key = store.keyID();
                QString secret = store.secretKey();
                if (!has || key.isEmpty() || secret.isEmpty()) mismatches.fetch_add(1);
                if (auto pair = store.credentials()) {
                    if (pair->first.mid(2) != pair->second.mid(2)) mismatches.fetch_add(1);
                } else {
                    mismatches.fetch_add(1);
                }
                reads.fetch_add(1);
            }
        });
    for (int i = 1; i <= 300; ++i) {
        const QString n = QString::number(i);
        ASSERT_TRUE(saveAndWait(store, " PK" + n, "SK" + n + "\n").ok());
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store.credentials(), (std::pair<QString, QString>{"PK300", "SK300"}));
}

}  // namespace
