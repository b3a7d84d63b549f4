#pragma once
// Phone alerts: links a Telegram chat through the maker's relay service and sends it texts.
//
// The relay pairs a link code with a chat when the user opens the bot's deep link and taps
// Start; afterwards a POST of the code and a text to "<relay>/send" reaches that chat. The
// store keeps the link state, polls the relay while the sheet is open, sends messages and
// unlinks.
//
// Threads: all state lives on the main thread. Relay requests run one at a time on a serial
// queue of their own; the status code and the parsed answer come back through postToMain to
// a weak reference, so a request in flight never keeps the store alive and quitting never
// waits for the relay. The poll runs on Clock::scheduleOnMain.
//
// The link code lets whoever holds it post to the user's chat: it lives in the secrets vault
// (entry "phoneAlerts.linkCode"), never in the defaults, and is never logged. Its reads and
// writes run on the vault's queue (a keyring may wait on a password prompt) and their results
// come back through postToMain to a weak reference, like the relay's answers.
#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "alerts/AppFlavor.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"

namespace quillex::platform {
class DefaultsStore;
class SerialQueue;
}  // namespace quillex::platform
namespace quillex::settings {
class SecretsVault;
}

namespace quillex::alerts {

class PhoneAlertsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString linkCode READ linkCode NOTIFY linkCodeChanged)
    Q_PROPERTY(bool isLinked READ isLinked NOTIFY isLinkedChanged)
    Q_PROPERTY(QString linkedName READ linkedName NOTIFY linkedNameChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    static constexpr const char* kLinkCodeKey = "phoneAlerts.linkCode";
    static constexpr const char* kIsLinkedKey = "phoneAlerts.isLinked";
    static constexpr const char* kLinkedNameKey = "phoneAlerts.linkedName";
    static constexpr const char* kIsEnabledKey = "phoneAlerts.isEnabled";
    static constexpr double kRequestTimeoutSeconds = 15;
    // Decoded bytes of one relay reply, which holds a status or a pairing code.
    static constexpr std::size_t kMaxResponseBytes = 1 * platform::HttpRequest::kMebibyte;
    static constexpr platform::Duration kPollInterval = std::chrono::seconds(2);
    static constexpr std::chrono::seconds kPollWindow{300};

    // Where the store finds its relay and keeps its state.
    struct Environment {
        std::function<AppFlavor()> flavor = currentAppFlavor;
        // Relay base URL of norvale, pellmar and quillex, in that order (none has none).
        std::array<std::string, 3> relayBaseUrls;
        std::string shortLinkDomain;
        // Tests: a plain-http relay on 127.0.0.1 counts as configured.
        bool allowLoopbackHttp = false;
        std::shared_ptr<platform::HttpClient> http;
        platform::DefaultsStore* defaults = nullptr;
        settings::SecretsVault* vault = nullptr;
        platform::Clock* clock = nullptr;
        // Where requests run; nothing means the process-wide relay queue, which is never
        // destroyed (tests pass their own to wait for it).
        platform::SerialQueue* relayQueue = nullptr;

        // The build's relays and short-link domain, libcurl, the standard defaults, the
        // shared vault and the shared clock.
        static Environment standard();
    };

    explicit PhoneAlertsStore(Environment environment, QObject* parent = nullptr);
    ~PhoneAlertsStore() override;

    // The one store of the process over the standard environment, created on first use and
    // never destroyed.
    static PhoneAlertsStore& shared();

    QString linkCode() const { return linkCode_; }
    bool isLinked() const { return isLinked_; }
    QString linkedName() const { return linkedName_; }
    QString statusMessage() const { return statusMessage_; }
    bool isEnabled() const { return isEnabled_; }
    // Publishes the value and stores it under "phoneAlerts.isEnabled".
    void setEnabled(bool enabled);

    AppFlavor currentFlavor() const;
    // The current flavour's relay, trimmed; nothing when empty, not a URL, or not https with
    // a host (plain http to loopback only when the environment allows it).
    std::optional<QUrl> relayBaseURL() const;
    bool isConfigured() const;
    // "https://<short-link domain>/<bot>?start=<code>", or nothing when not configured.
    std::optional<QUrl> deepLinkURL() const;

    // The sheet appeared: checks at once, then every 2 s while unlinked, for 300 s. A code
    // that only this process knows is stored first, or replaced by the one the keyring turns
    // out to hold, unless the keyring failed this session (then it is not asked again).
    void startLinking();
    // The sheet closed.
    void stopPolling();
    void checkStatus();
    void setLinked(bool linked, const QString& name);
    // Gives up the link (the relay is told, its answer ignored) and starts over with a new
    // code, also when the relay cannot be reached.
    void unlink();
    // Posts the text when enabled and linked; failures show in statusMessage as the result
    // table says (background messages only for "not_linked" and "rate_limited").
    void send(const QString& text, bool isTest);
    void sendTestMessage();

    // Whether the poll timer is running.
    bool isPolling() const { return pollTimer_.isActive(); }

    // A new link code: a random UUID's 32 hex digits, lower-case.
    static QString makeLinkCode();

Q_SIGNALS:
    void linkCodeChanged();
    void isLinkedChanged();
    void linkedNameChanged();
    void statusMessageChanged();
    void isEnabledChanged();

private:
    // How the vault's queue settled a code: it holds one already, it took ours, or neither.
    struct LinkCodeOutcome {
        std::optional<QString> stored;
        bool saved = false;
    };
    void loadLinkCode();
    void adoptOrSaveLinkCode();
    void applyLinkCodeOutcome(const QString& askedFor, const LinkCodeOutcome& outcome);
    void storeLinkCode(const QString& code);
    void pollTick();
    void handleSendResult(int status, const std::optional<nlohmann::json>& answer, bool isTest);
    void setStatusMessage(const QString& message);
    // Posts body to "<relay>/<component>" on the relay queue; onAnswer (may be empty) runs on
    // the main thread with the HTTP status (0 without an answer) and the answer's JSON object.
    using AnswerHandler = std::function<void(PhoneAlertsStore&, int status,
                                             const std::optional<nlohmann::json>& answer)>;
    void post(const QUrl& base, const char* component, const nlohmann::json& body,
              AnswerHandler onAnswer);

    Environment env_;
    QString linkCode_;
    bool linkCodeInVault_ = false;
    bool linkCodeSettling_ = false;  // an adopt-or-save is on the vault's queue
    bool isLinked_ = false;
    QString linkedName_;
    QString statusMessage_;
    bool isEnabled_ = true;
    platform::TimerHandle pollTimer_;
    platform::WallTime pollDeadline_{};
};

}  // namespace quillex::alerts
