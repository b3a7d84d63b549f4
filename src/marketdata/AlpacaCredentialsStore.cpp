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
    std::string copy;
    {
        std::lock_guard lock(mutex_);
        copy = keyID_;
    }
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

void AlpacaCredentialsStore::loadFromVault() {
    settings::SecretsVault::Contents contents = vault_.contents();
    if (!contents.entries) {
        setVaultProblem(QString::fromStdString(contents.error));
        return;
    }
    loaded_ = true;
    auto entry = [&](const char* name) {
        auto it = contents.entries->find(name);
        return it == contents.entries->end() ? std::string() : it->second;
    };
    publish(entry(kKeyIDEntry), entry(kSecretKeyEntry));
    setVaultProblem({});
}

void AlpacaCredentialsStore::reloadIfUnavailable() {
    if (!loaded_) loadFromVault();
}

AlpacaCredentialsStore::SaveResult AlpacaCredentialsStore::save(const QString& keyID,
                                                                const QString& secretKey) {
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
        return platform::failure(error);
    }
    loaded_ = true;
    publish(trimmedKeyID.toStdString(), trimmedSecret.toStdString());
    setVaultProblem({});
    return SaveResult::success();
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
