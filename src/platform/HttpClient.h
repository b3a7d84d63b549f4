#pragma once
// Blocking HTTP for background queues. Implemented with libcurl (makeCurlHttpClient), with a
// small bounded pool of connections; tests talk to loopback servers through the same client
// or use a fake.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillex::platform {

class Cancellation;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // fully built and encoded
    HttpHeaders headers;
    std::string body;
    double timeoutSeconds = 60;
    // The most body bytes taken in, counted after decompression; a larger response is
    // stopped there and fails with responseTooLarge. Callers set a limit that a real answer
    // of theirs never reaches.
    std::size_t maxResponseBytes = 16 * kMebibyte;
    static constexpr std::size_t kMebibyte = 1024 * 1024;
    // Raised from another thread, it stops the request within about a second; the request
    // then fails with `cancelled` and keeps no body. The caller keeps it alive meanwhile.
    Cancellation* cancellation = nullptr;
    // A request that takes in fewer than stallBytesPerSecond on average over any stallSeconds
    // (waiting for the answer included) fails with `stalled` instead of trickling until its
    // timeout. Off while either is 0.
    std::size_t stallBytesPerSecond = 0;
    double stallSeconds = 0;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

// Transport failures, grouped the way callers decide on retries.
enum class HttpTransportError {
    none,
    timedOut,         // after the connection was made: the answer did not come in time
    connectTimedOut,  // no connection within the timeout or the stall bound
    cannotConnect,    // refused, host unreachable
    connectionLost,   // reset, closed mid-transfer
    cannotFindHost,   // DNS failure
    notConnectedToInternet,
    secureConnectionFailed,  // TLS handshake or certificate errors (never ignored)
    refusedUrl,              // the URL breaks the client's policy (see HttpClientOptions)
    responseTooLarge,        // the body passed HttpRequest::maxResponseBytes
    cancelled,               // HttpRequest::cancellation was raised
    stalled,                 // slower than HttpRequest::stallBytesPerSecond for stallSeconds
    other,                   // stays last: callers walk the cases up to it
};

// The server could not be reached at all (refused, no route, DNS, no connection in time), as
// opposed to a connection that was made and then failed or went slow.
bool isConnectFailure(HttpTransportError error);

// The wait a response asks for in its Retry-After header, in seconds: a whole number of
// seconds or an HTTP date (measured from nowUnixSeconds). Nothing when absent or unreadable; a
// date in the past is 0.
std::optional<double> retryAfterSeconds(const HttpHeaders& headers, double nowUnixSeconds);

struct HttpResult {
    HttpTransportError error = HttpTransportError::none;
    std::string errorDescription;  // set when error != none; never holds request headers
    HttpResponse response;         // valid when error == none
    bool ok() const { return error == HttpTransportError::none; }
};

struct HttpClientOptions {
    // Plain http is refused except to 127.0.0.1 / ::1 / localhost when this is set (tests).
    bool allowLoopbackHttp = false;
    // The most requests in flight at once, and so the most connections the client holds (each
    // of its handles keeps one connection for reuse); further callers wait for a free one,
    // and a raised cancellation ends that wait too.
    std::size_t maxConnections = 4;
    // A connection unused this long is closed.
    double idleCloseSeconds = 60;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResult perform(const HttpRequest& request) = 0;
};

std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options = {});

// The one client of the process for the market-data service, made on first use: every card
// and download shares its few connections instead of opening its own.
std::shared_ptr<HttpClient> sharedHttpClient();

// What a client from makeCurlHttpClient holds now (tests): handles lent to requests in flight,
// and idle ones that keep a connection; nothing for any other client.
struct HttpPoolState {
    std::size_t inFlight = 0;
    std::size_t idle = 0;
};
std::optional<HttpPoolState> curlPoolState(const HttpClient& client);

// Whether a service's base address may carry keys or requests: https, or (when allowed)
// plain http to 127.0.0.1, localhost or [::1]. The scheme is compared without case.
bool isSecureOrLoopbackBaseUrl(std::string_view baseUrl, bool allowLoopbackHttp);

}  // namespace quillex::platform
