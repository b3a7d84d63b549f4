/*
 * Turns analytics calls into JSON POST requests that are sent one at a time on a serial queue. The
 * public methods check the token where needed, fill a property map and enqueue a task; the task
 * adds identifier and time, builds the body and performs the request. Tasks and client share one
 * state object, whose mutex guards the closed flag and the building of a request but not its
 * sending. The configuration is set in the constructor before any task can exist, and it isn't
 * changed afterwards, so callers read it without the lock.
 */
#include "alerts/AnalyticsClient.h"

#include <QString>
#include <QSysInfo>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "alerts/BacktestRunEvent.h"
#include "platform/MachineId.h"
#include "platform/SerialQueue.h"
#include "settings/DeviceIdentifier.h"
#include "settings/ProductIdentity.h"
#include "settings/SecretsVault.h"

namespace quillex::alerts {

namespace {

std::optional<platform::HttpRequest> postRequest(std::optional<std::string> url,
                                                 std::optional<std::string> body, bool accept) {
    // A refused base URL or an unencodable body both arrive here as nothing, and send() then skips
    // the HTTP client altogether.
    if (!url || !body) return std::nullopt;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(*url);
    request.headers.emplace_back("Content-Type", "application/json");
    if (accept) request.headers.emplace_back("Accept", "application/json");
    request.body = std::move(*body);
    request.timeoutSeconds = AnalyticsClient::kRequestTimeoutSeconds;
    request.maxResponseBytes = AnalyticsClient::kMaxResponseBytes;
    return request;
}

// Seconds since 1970, the fraction truncated toward zero.
std::int64_t wholeSeconds(platform::WallTime time) {
    // For example, 12.9 s gives 12, and -0.5 s gives 0 rather than -1.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string systemHostName() {
    return QSysInfo::machineHostName().toStdString();
}

}  // namespace

// What the queued work reads. The work holds it by a shared pointer, so a request being sent
// outlives the client; `closed` (under the mutex) keeps work that starts after the client is
// gone from touching the injected clock and identifier source.
struct AnalyticsClient::Shared {
    std::mutex mutex;
    bool closed = false;
    Configuration config;
    std::shared_ptr<platform::HttpClient> http;

    platform::Clock& clock() const {
        return config.clock != nullptr ? *config.clock : platform::Clock::shared();
    }
    std::string deviceIdentifier() const {
        if (config.deviceIdentifier) return config.deviceIdentifier();
        return settings::SecretsVault::shared().deviceIdentifier(platform::machineId());
    }
    // Made on the queue, on first use.
    platform::HttpClient& httpClient() {
        // Runs under the mutex from send(). Once set, the pointer is not replaced, so the
        // reference stays valid after the lock is released for as long as the task holds this
        // object.
        if (!http)
            http =
                config.http
                    ? config.http
                    : platform::makeCurlHttpClient({.allowLoopbackHttp = config.allowLoopbackHttp});
        return *http;
    }
    std::optional<std::string> url(const char* pathAndQuery) const {
        // The path constants begin with a slash, so a base ending in "//" loses both before the
        // two are joined.
        std::string base = config.baseUrl;
        while (!base.empty() && base.back() == '/') base.pop_back();
        if (!platform::isSecureOrLoopbackBaseUrl(base, config.allowLoopbackHttp))
            return std::nullopt;
        return base + pathAndQuery;
    }

    // Builds a request under the lock (nothing once the client is gone), then sends it; the
    // answer, its status and any transport error are ignored.
    template <typename Build>
    void send(Build build) {
        std::optional<platform::HttpRequest> request;
        platform::HttpClient* client = nullptr;
        {
            // The lock covers only the closed check and the building. Holding it during perform()
            // would make the destructor, which needs the same mutex, wait for the network.
            std::lock_guard lock(mutex);
            if (closed) return;
            request = build();
            if (request) client = &httpClient();
        }
        if (request) (void)client->perform(*request);
    }

    void sendTrackRequest(AnalyticsProperties properties, const std::string& event) {
        send([&] {
            // These four keys overwrite the caller's values of the same name. The time is read
            // when the task runs, so an event that waited in the queue carries its sending time,
            // not the time of the call.
            properties["token"] = config.token;
            properties["distinct_id"] = deviceIdentifier();
            properties["time"] = wholeSeconds(clock().now());
            properties["mp_lib"] = std::string(kLibraryTag);
            // An identifier supplied by the caller is kept; otherwise each event gets a fresh
            // random one.
            if (!properties.contains("$insert_id"))
                properties["$insert_id"] = settings::randomDeviceIdentifier();
            return postRequest(url(kTrackPath), analyticsTrackBody(event, properties), true);
        });
    }

    void sendEngageRequest(const AnalyticsProperties& properties) {
        send([&] {
            return postRequest(url(kEngagePath),
                               analyticsEngageBody(config.token, deviceIdentifier(), properties),
                               false);
        });
    }
};

std::string versionTextOrUnknown(const std::string& text) {
    return text.empty() ? std::string("?") : text;
}

AnalyticsClient& AnalyticsClient::shared() {
    static AnalyticsClient* const client = new AnalyticsClient(buildConfiguration());
    return *client;
}

AnalyticsClient::AnalyticsClient(Configuration configuration)
    : shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<platform::SerialQueue>(kQueueLabel)) {
    // Must come before the first enqueue, since tasks and hasToken() both read this configuration.
    shared_->config = std::move(configuration);
}

AnalyticsClient::~AnalyticsClient() {
    {
        // Waits for a request being built, which may be using the injected clock or identifier
        // source. Once the flag is set, tasks that start later return before touching either.
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    // The queue's destructor joins its thread, which may be inside a request that takes up to
    // the time-out: let another thread wait for it.
    std::thread([queue = std::move(queue_)]() mutable { queue.reset(); }).detach();
}

bool AnalyticsClient::hasToken() const {
    // Trimming serves this check only: a token of blanks counts as missing, while a token with
    // surrounding blanks passes and is sent untrimmed.
    return !settings::trimmedSecretText(shared_->config.token).empty();
}

std::string AnalyticsClient::appVersionString() const {
    return versionTextOrUnknown(shared_->config.appVersion);
}

std::string AnalyticsClient::appBuildString() const {
    return versionTextOrUnknown(shared_->config.appBuild);
}

void AnalyticsClient::trackEvent(std::string event, AnalyticsProperties properties) {
    if (!hasToken()) return;
    // Captures the shared state instead of the client, which may be destroyed before the task
    // runs. The lambda is mutable so that the properties can be moved out of it.
    queue_->async(
        [shared = shared_, event = std::move(event), properties = std::move(properties)]() mutable {
            shared->sendTrackRequest(std::move(properties), event);
        });
}

void AnalyticsClient::engagePeople(AnalyticsProperties properties) {
    queue_->async([shared = shared_, properties = std::move(properties)] {
        shared->sendEngageRequest(properties);
    });
}

void AnalyticsClient::setPeopleProfileOnce() {
    // A cheap exit for repeated calls. The token check comes before the exchange so that a call
    // without a token doesn't use up the single profile, and the exchange lets just one of several
    // racing callers continue.
    if (didSendPeopleProfile_.load()) return;
    if (!hasToken()) return;
    if (didSendPeopleProfile_.exchange(true)) return;
    std::string hostName = shared_->config.hostName ? shared_->config.hostName() : systemHostName();
    if (hostName.empty()) hostName = kFallbackHostName;
    engagePeople({
        {"$name", std::move(hostName)},
        {"product", settings::flavourName()},
        {"account_mode", settings::accountMode()},
        {"app_version", appVersionString()},
    });
}

void AnalyticsClient::trackAppLaunched() {
    if (!hasToken()) return;
    // Queued first, so on the serial queue the profile request is attempted before the launch
    // event.
    setPeopleProfileOnce();
    trackEvent(kAppLaunchedEvent, {
                                      {"product", settings::flavourName()},
                                      {"account_mode", settings::accountMode()},
                                      {"app_version", appVersionString()},
                                      {"build", appBuildString()},
                                  });
}

void AnalyticsClient::trackBacktestRunCompleted(const BacktestRunEvent& run) {
    if (!hasToken()) return;
    setPeopleProfileOnce();
    trackEvent(kBacktestRunCompletedEvent,
               backtestRunEventProperties(
                   run, {settings::flavourName(), appVersionString(), appBuildString()}));
}

void AnalyticsClient::waitUntilIdle() {
    // The empty task runs behind everything already queued, so its return means the earlier tasks
    // have finished, whether or not their requests succeeded.
    queue_->sync([] {});
}

}  // namespace quillex::alerts
