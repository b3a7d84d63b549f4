/*
 * Holds an in-memory copy of the key pair kept in the secrets vault, so readers never wait for the
 * keyring. Vault reads and writes run through the vault's async calls, and their results are
 * posted to the main thread, which updates the copy and emits the change signals. Loads and saves
 * both end in publish(), the one place where the pair changes. A mutex guards the pair for readers
 * on other threads.
 */
#include "marketdata/AlpacaCredentialsStore.h"

#include <QPointer>
#include <utility>

#include "platform/MainThread.h"

namespace quillex::marketdata {

AlpacaCredentialsStore::AlpacaCredentialsStore(settings::SecretsVault& vault, QObject* parent)
    : QObject(parent), vault_(vault) {
    // The posted task can run after the store is destroyed; the QPointer is then null and the
    // refresh does nothing.
    QPointer<AlpacaCredentialsStore> self(this);
    auto refresh = [self] {
        platform::postToMain([self] {
            if (self) self->takeFromVault();
        });
    };
    // A keyring that answers after start-up stopped waiting still brings the keys.
    vault_.addLoadObserver(refresh);
    // False means the vault has no answer yet, so the possibly slow read is queued instead of
    // blocking the constructor.
    if (!takeFromVault())
        vault_.async([&vault = vault_, refresh] {
            (void)vault.contents();
            refresh();  // also a failure: it is shown where the keys are
        });
}

AlpacaCredentialsStore& AlpacaCredentialsStore::shared() {
    static auto* store = new AlpacaCredentialsStore(settings::SecretsVault::shared());
    return *store;
}

QString AlpacaCredentialsStore::keyID() const {
    std::string copy;
    {
        std::lock_guard lock(mutex_);
        copy = keyID_;
    }
    // Converted after the lock is released, which keeps the locked section to one string copy.
    return QString::fromStdString(copy);
}

QString AlpacaCredentialsStore::secretKey() const {
    std::string copy;
    {
        std::lock_guard lock(mutex_);
        copy = secretKey_;
    }
    return QString::fromStdString(copy);
}

bool AlpacaCredentialsStore::hasCredentials() const {
    std::lock_guard lock(mutex_);
    return !keyID_.empty() && !secretKey_.empty();
}

// Copies both halves under one lock, so a save in between cannot pair an old key ID with a new
// secret, as separate calls to keyID() and secretKey() could.
std::optional<std::pair<QString, QString>> AlpacaCredentialsStore::credentials() const {
    std::string key, secret;
    {
        std::lock_guard lock(mutex_);
        if (keyID_.empty() || secretKey_.empty()) return std::nullopt;
        key = keyID_;
        secret = secretKey_;
    }
    return std::pair{QString::fromStdString(key), QString::fromStdString(secret)};
}

QString AlpacaCredentialsStore::vaultProblem() const {
    return vaultProblem_;
}

// Returns whether the vault has answered at all, so a failed read also gives true.
bool AlpacaCredentialsStore::takeFromVault() {
    const auto contents = vault_.known();
    if (!contents) return false;
    if (!contents->entries) {
        // Once a pair was loaded or saved, a later failed read leaves it in use and reports
        // nothing.
        if (!loaded_) setVaultProblem(QString::fromStdString(contents->error));
        return true;
    }
    const bool firstRead = !std::exchange(loaded_, true);
    // An absent entry reads as empty: with only the key ID stored, hasCredentials() is false.
    auto entry = [&](const char* name) {
        auto it = contents->entries->find(name);
        return it == contents->entries->end() ? std::string() : it->second;
    };
    publish(entry(kKeyIDEntry), entry(kSecretKeyEntry));
    setVaultProblem({});
    if (firstRead) Q_EMIT vaultReadableChanged();
    return true;
}

void AlpacaCredentialsStore::save(const QString& keyID, const QString& secretKey,
                                  std::function<void(const SaveResult&)> done) {
    const std::string trimmedKeyID = keyID.trimmed().toStdString();
    const std::string trimmedSecret = secretKey.trimmed().toStdString();
    QPointer<AlpacaCredentialsStore> self(this);
    vault_.async([&vault = vault_, self, trimmedKeyID, trimmedSecret, done = std::move(done)] {
        vault.allowRetry();
        platform::SecretWrite written =
            vault.setValues({{kKeyIDEntry, trimmedKeyID}, {kSecretKeyEntry, trimmedSecret}});
        platform::postToMain([self, written, trimmedKeyID, trimmedSecret, done] {
            // With the store gone, `done` is not called either.
            if (!self) return;
            SaveResult result = SaveResult::success();
            if (!written.ok) {
                // The keyring still holds the previous keys; so do the properties.
                QString error = QString::fromStdString(written.error);
                self->setVaultProblem(error);
                result = platform::failure(error);
            } else {
                const bool firstRead = !std::exchange(self->loaded_, true);
                self->publish(trimmedKeyID, trimmedSecret);
                self->setVaultProblem({});
                if (firstRead) Q_EMIT self->vaultReadableChanged();
            }
            // Runs on the main thread after the state is updated, so the callback already sees the
            // new keys or the problem.
            if (done) done(result);
        });
    });
}

void AlpacaCredentialsStore::publish(const std::string& keyID, const std::string& secretKey) {
    bool keyChanged, secretChanged, hadCredentials, hasNow;
    {
        std::lock_guard lock(mutex_);
        hadCredentials = !keyID_.empty() && !secretKey_.empty();
        keyChanged = keyID_ != keyID;
        secretChanged = secretKey_ != secretKey;
        keyID_ = keyID;
        secretKey_ = secretKey;
        hasNow = !keyID_.empty() && !secretKey_.empty();
    }
    // Emitted after unlocking, since a directly connected slot may call a getter that takes the
    // mutex. Replacing A/x with B/x emits only keyIDChanged; filling an empty pair emits all
    // three.
    if (keyChanged) Q_EMIT keyIDChanged();
    if (secretChanged) Q_EMIT secretKeyChanged();
    if (hadCredentials != hasNow) Q_EMIT hasCredentialsChanged();
}

void AlpacaCredentialsStore::setVaultProblem(const QString& problem) {
    if (vaultProblem_ == problem) return;
    vaultProblem_ = problem;
    Q_EMIT vaultProblemChanged();
}

}  // namespace quillex::marketdata
