// libcurl behind HttpClient. Requests block the calling background thread; easy handles are
// pooled per client so consecutive requests to one host reuse the connection (and its TLS
// session). Nothing here logs: URLs carry page tokens and headers carry API keys.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>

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

// The body so far and its limit. curl hands over decoded bytes, so a compressed answer is
// measured at its real size.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool overLimit = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->overLimit = true;
        return 0;  // any other count than n stops the transfer
    }
    sink->body->append(data, n);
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

std::string stalledText(const HttpRequest& request) {
    return "The server sent less than " + std::to_string(request.stallBytesPerSecond) +
           " bytes a second for " + fixedText(request.stallSeconds, 0) +
           " s; the download was stopped.";
}

std::string megabytesText(std::size_t bytes) {
    const std::size_t mb = bytes / HttpRequest::kMebibyte;
    return mb >= 1 ? std::to_string(mb) + " MB" : std::to_string(bytes) + " bytes";
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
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
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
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
    explicit CurlHttpClient(HttpClientOptions options) : options_(options) { initCurlOnce(); }
    ~CurlHttpClient() override {
        for (CURL* h : idle_) curl_easy_cleanup(h);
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
        CURL* h = acquire();
        if (h == nullptr) return failure(HttpTransportError::other, "Out of memory.");

        HttpResult result;
        curl_easy_setopt(h, CURLOPT_CURLU, url.url);
        // Only the scheme that passed the policy above, and never a redirect to another.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plainLoopback ? "http" : "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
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
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.response.headers);
        TransferWatch watch{&request};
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
        } else if (code == CURLE_ABORTED_BY_CALLBACK && watch.stalled) {
            result = failure(HttpTransportError::stalled, stalledText(request));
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
        // The handle keeps pointers to this call's URL and header list: clear them first.
        curl_easy_setopt(h, CURLOPT_CURLU, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        release(h);
        return result;
    }

private:
    CURL* acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                // Reset drops the previous request's options but keeps the live connections.
                curl_easy_reset(h);
                return h;
            }
        }
        return curl_easy_init();
    }

    void release(CURL* h) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdleHandles) {
            idle_.push_back(h);
            return;
        }
        curl_easy_cleanup(h);
    }

    static constexpr std::size_t kMaxIdleHandles = 4;
    HttpClientOptions options_;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientOptions options) {
    return std::make_shared<CurlHttpClient>(options);
}

}  // namespace quillex::platform
