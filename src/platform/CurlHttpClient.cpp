// libcurl behind HttpClient. Requests block the calling background thread. Each client owns at
// most maxConnections easy handles, each keeping at most one connection, so consecutive
// requests to one host reuse a connection (and its TLS session) and the client never holds
// more sockets than that; a caller finding them all lent out waits for one. A reaper thread
// closes handles idle for idleCloseSeconds. Nothing here logs: URLs carry page tokens and
// headers carry API keys.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/HttpClient.h"
#include "platform/NumberText.h"

namespace quillex::platform {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isLoopbackHost(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "::1" ||
           equalsIgnoringCase(host, "localhost");
}

// Header lines are assembled by curl as "Name: value"; a CR or LF would let a value start a
// header of its own.
bool isSafeHeaderText(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

HttpResult failure(HttpTransportError error, std::string description) {
    HttpResult r;
    r.error = error;
    r.errorDescription = std::move(description);
    return r;
}

// Descriptions a user can read in a status line; they never include the URL.
std::string describe(HttpTransportError error, CURLcode code) {
    switch (error) {
        case HttpTransportError::timedOut:
            return "The request timed out.";
        case HttpTransportError::connectTimedOut:
            return "The connection to the server timed out.";
        case HttpTransportError::cannotConnect:
            return "Could not connect to the server.";
        case HttpTransportError::connectionLost:
            return "The network connection was lost.";
        case HttpTransportError::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case HttpTransportError::notConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case HttpTransportError::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be "
                   "made.";
        case HttpTransportError::refusedUrl:
            return "The request URL is not allowed.";
        case HttpTransportError::cancelled:
            return "The request was cancelled.";
        case HttpTransportError::stalled:
        case HttpTransportError::responseTooLarge:
        case HttpTransportError::none:
        case HttpTransportError::other:
            break;
    }
    return std::string("The request failed: ") + curl_easy_strerror(code);
}

HttpTransportError classify(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpTransportError::timedOut;
        case CURLE_COULDNT_CONNECT:
            // curl folds "no route at all" into a failed connect; the socket error tells them
            // apart.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
                return HttpTransportError::notConnectedToInternet;
            return HttpTransportError::cannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpTransportError::cannotFindHost;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpTransportError::connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpTransportError::secureConnectionFailed;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpTransportError::refusedUrl;
        default:
            return HttpTransportError::other;
    }
}

// An exception must not pass through libcurl's C frames: a callback that meets one (memory
// running out) stops the transfer and the request fails once curl has returned.

// The body so far and its limit. curl hands over decoded bytes, so a compressed answer is
// measured at its real size.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool overLimit = false;
    bool outOfMemory = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->overLimit = true;
        return 0;  // any other count than n stops the transfer
    }
    try {
        sink->body->append(data, n);
    } catch (...) {
        sink->outOfMemory = true;
        return 0;
    }
    return n;
}

// Checked by curl while a request runs (about once a second when nothing arrives, more often
// while data flows): a raised cancellation or a stalled transfer stops it.
struct TransferWatch {
    const HttpRequest* request;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t windowBytes = 0;
    bool cancelled = false;
    bool stalled = false;
    // A connection was made (or reused) and the request sent on it: a time-out or a stall
    // after this is the answer's, before it the connection's.
    bool connected = false;

    bool watchesStalls() const {
        return request->stallBytesPerSecond > 0 && std::isfinite(request->stallSeconds) &&
               request->stallSeconds > 0;
    }
};

int watchTransfer(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* watch = static_cast<TransferWatch*>(user);
    if (watch->request->cancellation != nullptr && watch->request->cancellation->isCancelled()) {
        watch->cancelled = true;
        return 1;  // any non-zero value aborts the transfer
    }
    if (!watch->watchesStalls()) return 0;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - watch->windowStart).count();
    if (seconds < watch->request->stallSeconds) return 0;
    const double wanted = static_cast<double>(watch->request->stallBytesPerSecond) * seconds;
    if (static_cast<double>(received - watch->windowBytes) < wanted) {
        watch->stalled = true;
        return 1;
    }
    watch->windowStart = now;
    watch->windowBytes = received;
    return 0;
}

int noteConnected(void* user, char*, char*, int, int) {
    static_cast<TransferWatch*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

std::string stalledText(const HttpRequest& request) {
    return "The server sent less than " + std::to_string(request.stallBytesPerSecond) +
           " bytes a second for " + fixedText(request.stallSeconds, 0) +
           " s; the download was stopped.";
}

std::string megabytesText(std::size_t bytes) {
    const std::size_t mb = bytes / HttpRequest::kMebibyte;
    return mb >= 1 ? std::to_string(mb) + " MB" : std::to_string(bytes) + " bytes";
}

struct HeaderSink {
    HttpHeaders* headers;
    bool outOfMemory = false;
};

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<HeaderSink*>(user);
    HttpHeaders* headers = sink->headers;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line starts the headers of a new response (after a 100 Continue, say).
    if (line.starts_with("HTTP/")) {
        headers->clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    try {
        headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    } catch (...) {
        sink->outOfMemory = true;
        return 0;
    }
    return size * count;
}

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
    std::string part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
        std::string out(text);
        curl_free(text);
        return out;
    }
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(HttpClientOptions options) : options_(options) {
        initCurlOnce();
        options_.maxConnections = std::max<std::size_t>(options_.maxConnections, 1);
        if (!std::isfinite(options_.idleCloseSeconds) || options_.idleCloseSeconds < 0)
            options_.idleCloseSeconds = 60;
    }
    ~CurlHttpClient() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        reaperWake_.notify_all();
        if (reaper_.joinable()) reaper_.join();
        for (const IdleHandle& idle : idle_) curl_easy_cleanup(idle.handle);
    }

    HttpPoolState poolState() const {
        std::lock_guard lock(mutex_);
        return {inFlight_, idle_.size()};
    }

    HttpResult perform(const HttpRequest& request) override {
        UrlHandle url;
        if (url.url == nullptr) return failure(HttpTransportError::other, "Out of memory.");
        if (curl_url_set(url.url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
            return failure(HttpTransportError::refusedUrl,
                           describe(HttpTransportError::refusedUrl, CURLE_OK));
        const std::string scheme = url.part(CURLUPART_SCHEME);
        const std::string host = url.part(CURLUPART_HOST);
        bool plainLoopback = false;
        if (scheme == "http") {
            if (!options_.allowLoopbackHttp || !isLoopbackHost(host))
                return failure(HttpTransportError::refusedUrl,
                               "Plain http is refused; the request needs an https address.");
            plainLoopback = true;
        } else if (scheme != "https") {
            return failure(HttpTransportError::refusedUrl,
                           describe(HttpTransportError::refusedUrl, CURLE_OK));
        }

        HeaderList headerList;
        for (const auto& [name, value] : request.headers) {
            if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value) ||
                name.find(':') != std::string::npos)
                return failure(HttpTransportError::refusedUrl,
                               "A request header holds a line break or an invalid name.");
            std::string line = name + ": " + value;
            curl_slist* next = curl_slist_append(headerList.list, line.c_str());
            if (next == nullptr) return failure(HttpTransportError::other, "Out of memory.");
            headerList.list = next;
        }
        if (request.method.empty() || !isSafeHeaderText(request.method) ||
            request.method.find(' ') != std::string::npos)
            return failure(HttpTransportError::refusedUrl, "The request method is not valid.");

        // Every refusal is settled above: a pooled handle never keeps this call's pointers.
        bool cancelledWaiting = false;
        CURL* h = acquire(request, cancelledWaiting);
        if (cancelledWaiting)
            return failure(HttpTransportError::cancelled,
                           describe(HttpTransportError::cancelled, CURLE_ABORTED_BY_CALLBACK));
        if (h == nullptr) return failure(HttpTransportError::other, "Out of memory.");
        const LentHandle lent(*this, h);

        HttpResult result;
        curl_easy_setopt(h, CURLOPT_CURLU, url.url);
        // Only the scheme that passed the policy above, and never a redirect to another.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plainLoopback ? "http" : "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // One connection kept per handle: the pool's handle count bounds the sockets.
        curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
        if (plainLoopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        const double seconds = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0
                                   ? std::min(request.timeoutSeconds, 86400.0)
                                   : 60.0;
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(seconds * 1000)));

        if (request.method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            if (request.method == "POST") {
                curl_easy_setopt(h, CURLOPT_POST, 1L);
            } else {
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
            if (request.method == "POST" || !request.body.empty()) {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            }
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.list);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
        BodySink body{&result.response.body, request.maxResponseBytes};
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
        HeaderSink headers{&result.response.headers};
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
        TransferWatch watch{&request};
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, noteConnected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &watch);
        if (request.cancellation != nullptr || watch.watchesStalls()) {
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchTransfer);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        }

        const CURLcode code = request.cancellation != nullptr && request.cancellation->isCancelled()
                                  ? CURLE_ABORTED_BY_CALLBACK
                                  : curl_easy_perform(h);
        if (code == CURLE_ABORTED_BY_CALLBACK &&
            (watch.cancelled ||
             (request.cancellation != nullptr && request.cancellation->isCancelled()))) {
            result = failure(HttpTransportError::cancelled,
                             describe(HttpTransportError::cancelled, code));
        } else if ((code == CURLE_ABORTED_BY_CALLBACK && watch.stalled) ||
                   code == CURLE_OPERATION_TIMEDOUT) {
            // No connection in time says the server cannot be reached; a slow answer on a
            // connection that was made does not.
            if (!watch.connected)
                result = failure(HttpTransportError::connectTimedOut,
                                 describe(HttpTransportError::connectTimedOut, code));
            else if (code == CURLE_OPERATION_TIMEDOUT)
                result = failure(HttpTransportError::timedOut,
                                 describe(HttpTransportError::timedOut, code));
            else
                result = failure(HttpTransportError::stalled, stalledText(request));
        } else if (body.outOfMemory || headers.outOfMemory) {
            result = failure(HttpTransportError::other, "Out of memory.");
        } else if (body.overLimit) {
            result = failure(HttpTransportError::responseTooLarge,
                             "The server's response was larger than " +
                                 megabytesText(request.maxResponseBytes) +
                                 "; the download was stopped.");
        } else if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            result.response.status = static_cast<int>(status);
        } else {
            long osErrno = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
            const HttpTransportError error = classify(code, osErrno);
            result = failure(error, describe(error, code));
        }
        return result;
    }

private:
    // A pooled handle lent to one request, given back when the request's scope ends, however
    // it ends: an exception cannot keep one of the pool's handles for good. Declared after the
    // call's URL and header list, so it is given back before they are freed; the handle keeps
    // pointers to them, which are cleared first.
    class LentHandle {
    public:
        LentHandle(CurlHttpClient& pool, CURL* handle) : pool_(pool), handle_(handle) {}
        ~LentHandle() {
            curl_easy_setopt(handle_, CURLOPT_CURLU, nullptr);
            curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
            pool_.release(handle_);
        }
        LentHandle(const LentHandle&) = delete;
        LentHandle& operator=(const LentHandle&) = delete;

    private:
        CurlHttpClient& pool_;
        CURL* handle_;
    };

    struct IdleHandle {
        CURL* handle;
        std::chrono::steady_clock::time_point since;
    };

    // A handle for one request: an idle one (its connection kept), or a new one while fewer
    // than maxConnections exist; otherwise waits for one to come back, looking at the
    // request's cancellation every 100 ms.
    CURL* acquire(const HttpRequest& request, bool& cancelled) {
        std::unique_lock lock(mutex_);
        while (idle_.empty() && inFlight_ >= options_.maxConnections) {
            if (request.cancellation != nullptr && request.cancellation->isCancelled()) {
                cancelled = true;
                return nullptr;
            }
            handleFreed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (idle_.empty()) {
            // Room made now, while a failure can still be thrown to the caller: giving the
            // handle back (in LentHandle's destructor) then never allocates. The reaper
            // starts with the first handle for the same reason.
            idle_.reserve(idle_.size() + inFlight_ + 1);
            if (!reaper_.joinable()) reaper_ = std::thread([this] { reapIdleHandles(); });
        }
        ++inFlight_;
        if (!idle_.empty()) {
            // The most recently used: its connection is the likeliest to be alive.
            CURL* h = idle_.back().handle;
            idle_.pop_back();
            lock.unlock();
            // Reset drops the previous request's options but keeps the live connection.
            curl_easy_reset(h);
            return h;
        }
        lock.unlock();
        CURL* h = curl_easy_init();
        if (h == nullptr) giveBack(nullptr);
        return h;
    }

    void release(CURL* h) noexcept { giveBack(h); }

    // Returns a lent handle (nullptr: one that could not be made) and wakes a waiting caller.
    // Never allocates: acquire made room for every handle it lent.
    void giveBack(CURL* h) noexcept {
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
            if (h != nullptr) idle_.push_back({h, std::chrono::steady_clock::now()});
        }
        handleFreed_.notify_one();
        reaperWake_.notify_one();
    }

    // Closes the handles (and so their connections) idle for idleCloseSeconds, until the
    // client ends.
    void reapIdleHandles() {
        const auto idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(options_.idleCloseSeconds));
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (idle_.empty()) {
                reaperWake_.wait(lock);
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            std::vector<CURL*> expired;
            auto oldest = now;
            std::erase_if(idle_, [&](const IdleHandle& idle) {
                if (now - idle.since >= idleLimit) {
                    expired.push_back(idle.handle);
                    return true;
                }
                oldest = std::min(oldest, idle.since);
                return false;
            });
            if (!expired.empty()) {
                lock.unlock();
                for (CURL* h : expired) curl_easy_cleanup(h);
                lock.lock();
                continue;
            }
            reaperWake_.wait_until(lock, oldest + idleLimit);
        }
    }

    HttpClientOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable handleFreed_;
    std::condition_variable reaperWake_;
    std::vector<IdleHandle> idle_;  // oldest first
    std::size_t inFlight_ = 0;
    bool stopping_ = false;
    std::thread reaper_;  // started with the first handle
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options) {
    return std::make_shared<CurlHttpClient>(options);
}

std::shared_ptr<HttpClient> sharedHttpClient() {
    static const std::shared_ptr<HttpClient> client = makeCurlHttpClient();
    return client;
}

std::optional<HttpPoolState> curlPoolState(const HttpClient& client) {
    if (const auto* curl = dynamic_cast<const CurlHttpClient*>(&client)) return curl->poolState();
    return std::nullopt;
}

}  // namespace quillex::platform
