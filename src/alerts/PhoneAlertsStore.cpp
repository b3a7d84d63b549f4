/*
 * Pairs the application with a Telegram chat through an HTTP relay and sends alert texts to it. A
 * link code identifies this side in each request; the secrets vault is its lasting home, and the
 * defaults are only an older place it is moved from. startLinking polls the relay until the chat
 * is linked or the time window closes, send posts texts, and unlink gives the code up for a new
 * one. Vault and relay work runs on queues and returns through postToMain, where a QPointer shows
 * whether the store still exists before its members are touched.
 */
#include "alerts/PhoneAlertsStore.h"

#include <QPointer>
#include <QUrlQuery>
#include <QUuid>
#include <utility>

#include "alerts/PhoneAlertsBuildConfig.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/OutsideJson.h"
#include "platform/SerialQueue.h"
#include "settings/SecretsVault.h"

namespace quillex::alerts {
namespace {

// One queue for every relay request of the process. It is never destroyed, so neither a
// store going away nor quitting waits for a request that is still out.
platform::SerialQueue& sharedRelayQueue() {
    static auto* queue = new platform::SerialQueue("PhoneAlertsRelay");
    return *queue;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

PhoneAlertsStore::Environment PhoneAlertsStore::Environment::standard() {
    Environment env;
    // The position in this list is the numeric value of AppFlavor (norvale 0, pellmar 1, quillex
    // 2), because relayBaseURL indexes it with the flavour. Reordering either one alone would send
    // requests to another product's relay.
    env.relayBaseUrls = {buildconfig::kNorvaleRelayBaseUrl, buildconfig::kPellmarRelayBaseUrl,
                         buildconfig::kQuillexRelayBaseUrl};
    env.shortLinkDomain = buildconfig::kTelegramShortLinkDomain;
    env.http = platform::makeCurlHttpClient();
    env.defaults = &platform::DefaultsStore::standard();
    env.vault = &settings::SecretsVault::shared();
    env.clock = &platform::Clock::shared();
    return env;
}

PhoneAlertsStore::PhoneAlertsStore(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (env_.relayQueue == nullptr) env_.relayQueue = &sharedRelayQueue();
    loadLinkCode();
    platform::DefaultsStore& defaults = *env_.defaults;
    isLinked_ = defaults.boolValue(kIsLinkedKey);
    if (auto name = defaults.string(kLinkedNameKey)) linkedName_ = QString::fromStdString(*name);
    // Read as an object so that an absent key can be told from a stored false: alerts count as
    // enabled unless a boolean false was saved.
    const auto enabled = defaults.object(kIsEnabledKey);
    isEnabled_ = enabled && enabled->is_boolean() ? enabled->get<bool>() : true;
}

PhoneAlertsStore::~PhoneAlertsStore() {
    stopPolling();
}

PhoneAlertsStore& PhoneAlertsStore::shared() {
    static auto* store = new PhoneAlertsStore(Environment::standard());
    return *store;
}

// Id128 gives 32 hexadecimal digits without braces or hyphens, so the code fits into a link's
// query as it is.
QString PhoneAlertsStore::makeLinkCode() {
    // The system random source: the code is a credential, not just an id.
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

void PhoneAlertsStore::loadLinkCode() {
    QString legacy;
    if (auto stored = env_.defaults->string(kLinkCodeKey))
        legacy = QString::fromStdString(settings::trimmedSecretText(*stored));
    // Until the keyring answers the code serves this process, and a code still in the
    // defaults stays there until it can move.
    linkCode_ = legacy.isEmpty() ? makeLinkCode() : legacy;
    linkCodeInVault_ = false;
    // A keyring that answers after start-up stopped waiting gets the code then.
    QPointer<PhoneAlertsStore> self(this);
    // The observer itself does nothing but hop to the main thread. The store is tested there, as
    // it may have been destroyed by the time the keyring answers, and a code that has reached the
    // vault meanwhile needs no second attempt.
    env_.vault->addLoadObserver([self] {
        platform::postToMain([self] {
            if (self && !self->linkCodeInVault_) self->adoptOrSaveLinkCode();
        });
    });
    // Comes after the observer is registered, so a vault load that finishes between the two steps
    // is not missed.
    adoptOrSaveLinkCode();
}

// Brings linkCode_ and the vault into agreement. A code found in the vault wins over the one in
// memory; the one in memory is written only when the vault could be read and has none.
void PhoneAlertsStore::adoptOrSaveLinkCode() {
    // One round trip to the vault at a time; applyLinkCodeOutcome lowers the flag again.
    if (linkCodeSettling_) return;
    // A vault read already (start-up reads it) gives its code at once; a failed one is not
    // asked again.
    if (const auto known = env_.vault->known()) {
        if (!known->entries) return;
        const auto it = known->entries->find(kLinkCodeKey);
        if (it != known->entries->end() && !it->second.empty()) {
            LinkCodeOutcome outcome;
            outcome.stored = QString::fromStdString(it->second);
            // The first argument is linkCode_ itself, passed by reference, so the check for a
            // given-up code passes. applyLinkCodeOutcome must not rely on askedFor once it has
            // assigned linkCode_.
            applyLinkCodeOutcome(linkCode_, outcome);
            return;
        }
    }
    linkCodeSettling_ = true;
    // A copy, because unlink may replace the member on the main thread while the job waits or
    // runs.
    const QString code = linkCode_;
    QPointer<PhoneAlertsStore> self(this);
    settings::SecretsVault* vault = env_.vault;
    vault->async([vault, self, code] {
        // Left as it is when the vault cannot be read: nothing stored and nothing saved, so the
        // code in memory stays in use and a copy in the defaults is not removed.
        LinkCodeOutcome outcome;
        // Looked up again on the vault's queue, since an earlier job there may have stored a code
        // after this one was queued.
        const auto contents = vault->contents();  // at once when it failed before
        if (contents.entries) {
            const auto it = contents.entries->find(kLinkCodeKey);
            if (it != contents.entries->end() && !it->second.empty())
                outcome.stored = QString::fromStdString(it->second);
            else
                outcome.saved = vault->setValue(utf8(code), kLinkCodeKey).ok;
        }
        platform::postToMain([self, code, outcome] {
            if (self) self->applyLinkCodeOutcome(code, outcome);
        });
    });
}

void PhoneAlertsStore::applyLinkCodeOutcome(const QString& askedFor,
                                            const LinkCodeOutcome& outcome) {
    // Lowered before the check for a given-up code; otherwise an unlink during the round trip
    // would block all later attempts.
    linkCodeSettling_ = false;
    // Given up meanwhile (unlink): the new code's own write, queued after, decides.
    if (linkCode_ != askedFor) return;
    if (outcome.stored) {
        linkCodeInVault_ = true;
        // Listeners are told only when the stored code differs from the one they already show.
        if (*outcome.stored != linkCode_) {
            linkCode_ = *outcome.stored;
            Q_EMIT linkCodeChanged();
        }
    } else {
        linkCodeInVault_ = outcome.saved;
    }
    // The copy in the defaults goes only once the vault holds a code. Removing it sooner could
    // lose the pairing if the vault refused the write.
    if (linkCodeInVault_ && env_.defaults->contains(kLinkCodeKey))
        env_.defaults->remove(kLinkCodeKey);
}

void PhoneAlertsStore::storeLinkCode(const QString& code) {
    // A refused write leaves the new code to this process; the old one is given up anyway.
    linkCodeInVault_ = false;
    QPointer<PhoneAlertsStore> self(this);
    settings::SecretsVault* vault = env_.vault;
    vault->async([vault, self, code] {
        const bool saved = vault->setValue(utf8(code), kLinkCodeKey).ok;
        platform::postToMain([self, code, saved] {
            // After two quick unlinks two writes are on their way. Only the answer for the code
            // now in use may set the flag.
            if (self && self->linkCode_ == code) self->linkCodeInVault_ = saved;
        });
    });
}

void PhoneAlertsStore::setEnabled(bool enabled) {
    // Written even when the value does not change: enabled may so far be just the default, with
    // nothing stored.
    env_.defaults->set(kIsEnabledKey, enabled);
    if (isEnabled_ == enabled) return;
    isEnabled_ = enabled;
    Q_EMIT isEnabledChanged();
}

AppFlavor PhoneAlertsStore::currentFlavor() const {
    // An environment without a flavour function counts as none, which has no bot handle.
    return env_.flavor ? env_.flavor() : AppFlavor::none;
}

std::optional<QUrl> PhoneAlertsStore::relayBaseURL() const {
    const auto index = static_cast<std::size_t>(currentFlavor());
    // With the three standard addresses, none has the value 3 and falls outside the list, so it
    // has no relay.
    if (index >= env_.relayBaseUrls.size()) return std::nullopt;
    const QString text = QString::fromStdString(env_.relayBaseUrls[index]).trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Requests carry the link code: only a verified https peer (or a test's loopback relay).
    if (!platform::isSecureOrLoopbackBaseUrl(utf8(text), env_.allowLoopbackHttp))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    return url;
}

bool PhoneAlertsStore::isConfigured() const {
    return relayBaseURL().has_value() && !botHandle(currentFlavor()).empty();
}

// Builds an https link with the path "/QuillexNoticeBot", or that of a sibling, and the query
// "start" set to the link code. Telegram hands the start value to the bot, which is how the chat
// and this code are brought together. isConfigured has already ruled out an empty handle.
std::optional<QUrl> PhoneAlertsStore::deepLinkURL() const {
    if (!isConfigured()) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(env_.shortLinkDomain).trimmed(), QUrl::StrictMode);
    if (url.host().isEmpty()) return std::nullopt;
    url.setPath(QLatin1Char('/') + QString::fromStdString(botHandle(currentFlavor())));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("start"), linkCode_);
    url.setQuery(query);
    if (!url.isValid()) return std::nullopt;
    return url;
}

void PhoneAlertsStore::startLinking() {
    // A code made while the keyring did not answer is kept (or the stored one taken) as soon
    // as it answers, before the user pairs it.
    if (!linkCodeInVault_) adoptOrSaveLinkCode();
    // A second call while polling restarts the window and must not leave two chains of timers
    // running.
    pollTimer_.cancel();
    pollTimer_ = {};
    pollDeadline_ = env_.clock->now() + kPollWindow;
    // Asked at once, so a chat that is already linked shows up without waiting for the first
    // interval.
    checkStatus();
    QPointer<PhoneAlertsStore> self(this);
    pollTimer_ = env_.clock->scheduleOnMain(kPollInterval, [self] {
        if (self) self->pollTick();
    });
}

void PhoneAlertsStore::pollTick() {
    // Each tick schedules the next one itself, and the chain ends as soon as the chat is linked or
    // the deadline has passed. The deadline limits when a check may start, not when its answer may
    // arrive: a late answer for the current code is still applied.
    if (!isLinked_ && env_.clock->now() <= pollDeadline_) {
        checkStatus();
        QPointer<PhoneAlertsStore> self(this);
        pollTimer_ = env_.clock->scheduleOnMain(kPollInterval, [self] {
            if (self) self->pollTick();
        });
        return;
    }
    pollTimer_.cancel();
    pollTimer_ = {};
}

// Stops further checks only; a request already queued runs on, and its answer is still handled if
// the store exists by then.
void PhoneAlertsStore::stopPolling() {
    pollTimer_.cancel();
    pollTimer_ = {};
}

void PhoneAlertsStore::checkStatus() {
    const auto base = relayBaseURL();
    if (!base) return;
    // Kept beside the request so that the answer can be compared with the code in use when it
    // arrives. Without any usable answer, as when the relay is out of reach, the saved link state
    // stays as it is.
    const QString code = linkCode_;
    post(*base, "status", {{"code", utf8(code)}},
         [code](PhoneAlertsStore& store, int, const std::optional<nlohmann::json>& answer) {
             // An answer about a code given up meanwhile says nothing about the new one.
             if (!answer || store.linkCode_ != code) return;
             const auto linked = answer->find("linked");
             const auto name = answer->find("name");
             store.setLinked(linked != answer->end() && linked->is_boolean() && linked->get<bool>(),
                             name != answer->end() && name->is_string()
                                 ? QString::fromStdString(name->get<std::string>())
                                 : QString());
         });
}

void PhoneAlertsStore::setLinked(bool linked, const QString& name) {
    const bool linkedChanged = isLinked_ != linked;
    const bool nameChanged = linkedName_ != name;
    // Both members and their saved copies are updated before any signal goes out, so a slot that
    // reads the other property sees the matching value.
    isLinked_ = linked;
    linkedName_ = name;
    env_.defaults->setValues({{kIsLinkedKey, linked}, {kLinkedNameKey, utf8(name)}});
    if (linkedChanged) Q_EMIT isLinkedChanged();
    if (nameChanged) Q_EMIT linkedNameChanged();
    // Being linked makes an earlier message, such as the request to scan the code again, out of
    // date.
    if (linked) setStatusMessage(QString());
}

void PhoneAlertsStore::unlink() {
    // Sent first because the relay has to be told the old code, which the next line replaces. No
    // answer is awaited: this side is unlinked even if the relay cannot be reached.
    if (const auto base = relayBaseURL()) post(*base, "unlink", {{"code", utf8(linkCode_)}}, {});
    linkCode_ = makeLinkCode();
    storeLinkCode(linkCode_);
    Q_EMIT linkCodeChanged();
    setLinked(false, QString());
    setStatusMessage(tr("Unlinked."));
}

void PhoneAlertsStore::send(const QString& text, bool isTest) {
    // Texts are dropped without a message while alerts are off or no chat is linked, and that
    // includes the test message.
    if (!isEnabled_ || !isLinked_) return;
    const auto base = relayBaseURL();
    if (!base) {
        // A missing relay is reported like an unreachable one, with status 0, so it shows a
        // message for a test and stays quiet for an ordinary alert.
        handleSendResult(0, std::nullopt, isTest);
        return;
    }
    post(
        *base, "send", {{"code", utf8(linkCode_)}, {"text", utf8(text)}},
        [isTest](PhoneAlertsStore& store, int status, const std::optional<nlohmann::json>& answer) {
            store.handleSendResult(status, answer, isTest);
        });
}

void PhoneAlertsStore::sendTestMessage() {
    // Goes through send, so the test takes the same path and meets the same conditions as a real
    // alert.
    send(QStringLiteral("\U0001F514 ") + QString::fromStdString(appDisplayName(currentFlavor())) +
             QStringLiteral(" test message. Phone alerts are working."),
         true);
}

// Status 200 is looked at first, then the relay's error text, then the bare status, where 0 stands
// for no HTTP answer at all. "not_linked" and "rate_limited" are shown for ordinary alerts too, as
// they concern the user; other outcomes are shown only for a test. A 500 without a known error
// thus shows "HTTP 500" after a test and nothing after an alert.
void PhoneAlertsStore::handleSendResult(int status, const std::optional<nlohmann::json>& answer,
                                        bool isTest) {
    std::string error;
    if (answer) {
        const auto it = answer->find("error");
        if (it != answer->end() && it->is_string()) error = it->get<std::string>();
    }
    if (status == 200) {
        if (isTest) setStatusMessage(tr("Test message sent. Check Telegram."));
    } else if (error == "not_linked") {
        setLinked(false, QString());
        setStatusMessage(tr("Telegram chat is no longer linked. Scan the QR code again."));
    } else if (error == "rate_limited") {
        setStatusMessage(
            tr("Too many messages in the last minute; some were not sent to your phone."));
    } else if (status != 0) {
        if (isTest) setStatusMessage(tr("Phone alert failed (HTTP %1).").arg(status));
    } else if (isTest) {
        setStatusMessage(
            tr("Couldn't reach the phone-alert service. Check your internet connection."));
    }
}

void PhoneAlertsStore::setStatusMessage(const QString& message) {
    if (statusMessage_ == message) return;
    statusMessage_ = message;
    Q_EMIT statusMessageChanged();
}

void PhoneAlertsStore::post(const QUrl& base, const char* component, const nlohmann::json& body,
                            AnswerHandler onAnswer) {
    QUrl url = base;
    // Joined with exactly one added slash where the base has none at its end: "/relay" and
    // "status" give "/relay/status", and an empty path gives "/status".
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QLatin1String(component));

    platform::HttpRequest request;
    request.method = "POST";
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.headers = {{"Content-Type", "application/json"}};
    request.timeoutSeconds = kRequestTimeoutSeconds;
    request.maxResponseBytes = kMaxResponseBytes;
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        request.body.clear();  // text that cannot be written goes out without a body
    }

    QPointer<PhoneAlertsStore> self(this);
    // The job carries its own copy of the client handle and the finished request, so it never
    // reads the store, which may be gone by the time it runs. The QPointer is only passed along
    // and is tested back on the main thread.
    env_.relayQueue->async(
        [http = env_.http, request = std::move(request), self, onAnswer = std::move(onAnswer)] {
            const platform::HttpResult result = http->perform(request);
            // A failed transfer becomes status 0, which handlers can tell from any real HTTP
            // status.
            const int status = result.ok() ? result.response.status : 0;
            std::optional<nlohmann::json> answer;
            if (result.ok() && !result.response.body.empty()) {
                auto parsed = platform::parseOutsideJson(result.response.body);
                // Only a JSON object counts as an answer, so handlers can look up keys without
                // checking the type first. Plain text or an array arrives as no answer, with the
                // status kept.
                if (!parsed.is_discarded() && parsed.is_object()) answer = std::move(parsed);
            }
            // unlink passes no handler, and then there is nothing to bring back to the main
            // thread.
            if (!onAnswer) return;
            platform::postToMain([self, status, answer = std::move(answer), onAnswer] {
                if (self) onAnswer(*self, status, answer);
            });
        });
}

}  // namespace quillex::alerts
