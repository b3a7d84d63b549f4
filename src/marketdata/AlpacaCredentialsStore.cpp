#include "marketdata/AlpacaCredentialsStore.h"

namespace quillex::marketdata {

AlpacaCredentialsStore::AlpacaCredentialsStore(settings::SecretsVault& vault, QObject* parent)
    : QObject(parent), vault_(vault) {
    loadFromVault();
}

AlpacaCredentialsStore& AlpacaCredentialsStore::shared() {
    static auto* store = new AlpacaCredentialsStore(settings::SecretsVault::shared());
    return *store;
}

QString AlpacaCredentialsStore::keyID() const {
    std::lock_guard lock(mutex_);
    return keyID_;
}

QString AlpacaCredentialsStore::secretKey() const {
    std::lock_guard lock(mutex_);
    return secretKey_;
}

bool AlpacaCredentialsStore::hasCredentials() const {
    std::lock_guard lock(mutex_);
    return !keyID_.isEmpty() && !secretKey_.isEmpty();
}

std::optional<std::pair<QString, QString>> AlpacaCredentialsStore::credentials() const {
    std::lock_guard lock(mutex_);
    if (keyID_.isEmpty() || secretKey_.isEmpty()) return std::nullopt;
    return std::pair{keyID_, secretKey_};
}

QString AlpacaCredentialsStore::vaultProblem() const {
    std::lock_guard lock(mutex_);
    return vaultProblem_;
}

void AlpacaCredentialsStore::loadFromVault() {
    settings::SecretsVault::Contents contents = vault_.contents();
    if (!contents.entries) {
        setVaultProblem(QString::fromStdString(contents.error));
        return;
    }
    loaded_ = true;
    auto entry = [&](const char* name) {
        auto it = contents.entries->find(name);
        return it == contents.entries->end() ? QString() : QString::fromStdString(it->second);
    };
    publish(entry(kKeyIDEntry), entry(kSecretKeyEntry));
    setVaultProblem({});
}

void AlpacaCredentialsStore::reloadIfUnavailable() {
    if (!loaded_) loadFromVault();
}

AlpacaCredentialsStore::SaveResult AlpacaCredentialsStore::save(const QString& keyID, const QString& secretKey) {
    const QString trimmedKeyID = keyID.trimmed();
    const QString trimmedSecret = secretKey.trimmed();
    platform::SecretWrite written = vault_.setValues({
        {kKeyIDEntry, trimmedKeyID.toStdString()},
        {kSecretKeyEntry, trimmedSecret.toStdString()},
    });
    if (!written.ok) {
        // The keyring still holds the previous keys; so do the properties.
        QString error = QString::fromStdString(written.error);
        setVaultProblem(error);
        return {false, error};
    }
    loaded_ = true;
    publish(trimmedKeyID, trimmedSecret);
    setVaultProblem({});
    return {true, {}};
}

void AlpacaCredentialsStore::publish(const QString& keyID, const QString& secretKey) {
    bool keyChanged, secretChanged, hadCredentials, hasNow;
    {
        std::lock_guard lock(mutex_);
        hadCredentials = !keyID_.isEmpty() && !secretKey_.isEmpty();
        keyChanged = keyID_ != keyID;
        secretChanged = secretKey_ != secretKey;
        keyID_ = keyID;
        secretKey_ = secretKey;
        hasNow = !keyID_.isEmpty() && !secretKey_.isEmpty();
    }
    if (keyChanged) emit keyIDChanged();
    if (secretChanged) emit secretKeyChanged();
    if (hadCredentials != hasNow) emit hasCredentialsChanged();
}

void AlpacaCredentialsStore::setVaultProblem(const QString& problem) {
    {
        std::lock_guard lock(mutex_);
        if (vaultProblem_ == problem) return;
        vaultProblem_ = problem;
    }
    emit vaultProblemChanged();
}

}  // namespace quillex::marketdata
