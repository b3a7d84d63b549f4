// The Alpaca key pair store over an in-memory keyring: trimming, notifications, refused
// writes, a keyring that is unavailable at start, and reads from other threads during saves.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <thread>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "support/fakes/MemorySecretStore.h"

using quillex::marketdata::AlpacaCredentialsStore;
using quillex::platform::MemorySecretStore;
using quillex::settings::SecretsVault;

namespace {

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
        auto result = store.save(c.keyID, c.secret);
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
    ASSERT_TRUE(store.save("PK1", "SK1").ok());
    keyring->setWritesFail(true);
    QSignalSpy keySpy(&store, &AlpacaCredentialsStore::keyIDChanged);
    auto result = store.save("PK2", "SK2");
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_EQ(store.vaultProblem(), result.error());
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_EQ(keySpy.count(), 0);
    EXPECT_EQ(stored("alpacaKeyID"), "PK1");

    keyring->setWritesFail(false);
    EXPECT_TRUE(store.save("PK2", "SK2").ok());
    EXPECT_TRUE(store.vaultProblem().isEmpty());
}

TEST_F(AlpacaCredentialsStoreTest, UnavailableKeyringAtStartIsShownAndRetried) {
    ASSERT_TRUE(vault.setValues({{"alpacaKeyID", "PK1"}, {"alpacaSecretKey", "SK1"}}).ok);
    keyring->setReadsFail(true);
    SecretsVault restarted(keyring, kService);
    AlpacaCredentialsStore store(restarted);
    EXPECT_FALSE(store.hasCredentials());
    EXPECT_FALSE(store.vaultProblem().isEmpty());
    // A save must not erase the stored keys it could not read.
    EXPECT_FALSE(store.save("", "").ok());
    EXPECT_EQ(keyring->items().size(), 1u);

    keyring->setReadsFail(false);
    QSignalSpy hasSpy(&store, &AlpacaCredentialsStore::hasCredentialsChanged);
    store.reloadIfUnavailable();
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_TRUE(store.hasCredentials());
    EXPECT_EQ(hasSpy.count(), 1);
    EXPECT_TRUE(store.vaultProblem().isEmpty());
}

// Readers on worker threads while the main thread saves: every pair read at once belongs to
// one save, and the run is clean under ThreadSanitizer.
TEST_F(AlpacaCredentialsStoreTest, ReadsFromOtherThreadsDuringSaves) {
    AlpacaCredentialsStore store(vault);
    ASSERT_TRUE(store.save("PK0", "SK0").ok());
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
        ASSERT_TRUE(store.save(" PK" + n, "SK" + n + "\n").ok());
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store.credentials(), (std::pair<QString, QString>{"PK300", "SK300"}));
}

}  // namespace
