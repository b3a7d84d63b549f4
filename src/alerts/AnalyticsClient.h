#pragma once
// The analytics client: a people profile at most once per process, the launch event and one
// event per written run log, posted to the ingestion API of the analytics service. Sending is
// fire and forget: callers only fill a property map and enqueue; requests are built and sent
// one at a time on the serial queue "MixpanelAnalytics" with a blocking HTTP client, and every
// failure (refused, error status, time-out, a body that cannot be written) is dropped
// silently. Nothing is sent unless the configuration holds a token. Neither the token nor a
// body is ever logged.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "alerts/AnalyticsProperties.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"

namespace quillex::platform {
class SerialQueue;
}

namespace quillex::alerts {

struct BacktestRunEvent;

class AnalyticsClient {
public:
    static constexpr const char* kQueueLabel = "MixpanelAnalytics";
    static constexpr double kRequestTimeoutSeconds = 15;
    // Decoded bytes of one reply; the service answers a few hundred bytes.
    static constexpr std::size_t kMaxResponseBytes = 1 * platform::HttpRequest::kMebibyte;
    static constexpr const char* kLibraryTag = "tarn_http";
    static constexpr const char* kTrackPath = "/track?verbose=1";
    static constexpr const char* kEngagePath = "/engage?verbose=1";
    static constexpr const char* kAppLaunchedEvent = "app_launched";
    static constexpr const char* kBacktestRunCompletedEvent = "backtest_run_completed";
    // The profile's "$name" when the system gives no host name.
    static constexpr const char* kFallbackHostName = "Linux";

    struct Configuration {
        std::string token;       // the project token, sent as configured
        std::string baseUrl;     // https (or loopback http when allowed); no trailing slash needed
        std::string appVersion;  // empty: "?"
        std::string appBuild;    // empty: "?"
        std::shared_ptr<platform::HttpClient> http;     // empty: a libcurl client made on first use
        platform::Clock* clock = nullptr;               // empty: Clock::shared()
        std::function<std::string()> deviceIdentifier;  // empty: the vault's identifier
        std::function<std::string()> hostName;          // empty: the system's host name
        bool allowLoopbackHttp = false;                 // tests only
    };

    // The values this build was configured with (token, host, version, build number).
    static Configuration buildConfiguration();
    // The process-wide client on the build configuration, made on first use and never
    // destroyed, so quitting waits for no request.
    static AnalyticsClient& shared();

    explicit AnalyticsClient(Configuration configuration);
    // Drops queued requests and returns without waiting for the one being sent.
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // The token check: the token trimmed of white space and line breaks is not empty.
    bool hasToken() const;

    // Any thread: enqueues the event; the standard properties are set when it is sent.
    void trackEvent(std::string event, AnalyticsProperties properties);
    // Enqueues a people-profile update ("$set" of the properties); no token check of its own.
    void engagePeople(AnalyticsProperties properties);
    // Main thread: the profile, once per client, at the first call that passes the token check.
    void setPeopleProfileOnce();
    // Main thread, once at start-up: the profile, then "app_launched".
    void trackAppLaunched();
    // Main thread: the profile, then "backtest_run_completed" for one written run log.
    void trackBacktestRunCompleted(const BacktestRunEvent& run);

    std::string appVersionString() const;
    std::string appBuildString() const;

    // Blocks until the work queued before the call has run (tests).
    void waitUntilIdle();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::atomic<bool> didSendPeopleProfile_{false};
};

// "?" for an empty version or build text, the text otherwise.
std::string versionTextOrUnknown(const std::string& text);

}  // namespace quillex::alerts
