#pragma once
// The user's Alpaca API key pair, kept in the secrets vault ("alpacaKeyID",
// "alpacaSecretKey") and published to the views.
//
// `save` and the notifications run on the main thread; the getters are also called from the
// provider's work queue and network threads, so the pair sits behind a mutex and
// `credentials()` hands out both keys from one consistent moment. The keys are held as plain
// strings and every getter returns a fresh copy, so no implicitly shared text crosses threads.
//
// The keyring is never asked on the main thread: the store starts from what the vault already
// knows, reads it on the vault's queue when it has not been read yet, follows a keyring that
// answers late, and saves there too; each result comes back to the main thread.
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/Result.h"
#include "settings/SecretsVault.h"

namespace quillex::marketdata {

class AlpacaCredentialsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyID READ keyID NOTIFY keyIDChanged)
    Q_PROPERTY(QString secretKey READ secretKey NOTIFY secretKeyChanged)
    Q_PROPERTY(bool hasCredentials READ hasCredentials NOTIFY hasCredentialsChanged)
    Q_PROPERTY(QString vaultProblem READ vaultProblem NOTIFY vaultProblemChanged)

public:
    static constexpr const char* kKeyIDEntry = "alpacaKeyID";
    static constexpr const char* kSecretKeyEntry = "alpacaSecretKey";

    // Starts from the vault's keys (each empty when the vault has none); a vault not read yet
    // is read on its queue and the keys published when it answers.
    explicit AlpacaCredentialsStore(settings::SecretsVault& vault, QObject* parent = nullptr);

    // The one store of the process, over the shared vault; created on first use.
    static AlpacaCredentialsStore& shared();

    QString keyID() const;
    QString secretKey() const;
    // Both keys are non-empty (no trimming here).
    bool hasCredentials() const;
    // The pair (key ID, secret key) when both are set, read under one lock.
    std::optional<std::pair<QString, QString>> credentials() const;
    // Why the keys cannot be read from or stored in the keyring; empty when fine. Main
    // thread.
    QString vaultProblem() const;
    // The vault has been read, so keyID and secretKey are the stored keys; a refused save
    // does not change this. Main thread.
    bool vaultReadable() const { return loaded_; }  // vaultReadableChanged

    // Success, or why the keyring did not store the keys.
    using SaveResult = platform::Result<void, QString>;
    // Trims both texts and stores them in the vault in one write (an empty text removes its
    // entry) on the vault's queue; the user asked, so a keyring that failed earlier is asked
    // again. The properties change only once the keyring has accepted the write; then `done`
    // runs with the result, on the main thread (also when the caller is gone meanwhile: it
    // guards itself).
    void save(const QString& keyID, const QString& secretKey,
              std::function<void(const SaveResult&)> done = {});

Q_SIGNALS:
    void keyIDChanged();
    void secretKeyChanged();
    void hasCredentialsChanged();
    void vaultProblemChanged();
    void vaultReadableChanged();

private:
    // Publishes what the vault knows; false while it has not been read.
    bool takeFromVault();
    void publish(const std::string& keyID, const std::string& secretKey);
    void setVaultProblem(const QString& problem);

    settings::SecretsVault& vault_;
    mutable std::mutex mutex_;
    std::string keyID_;
    std::string secretKey_;
    QString vaultProblem_;  // main thread only
    bool loaded_ = false;
};

}  // namespace quillex::marketdata
