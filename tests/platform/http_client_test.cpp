// The libcurl client against loopback servers: what it sends and returns, the address policy,
// and how transport failures are grouped for retry decisions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Cancellation.h"
#include "platform/HttpClient.h"
#include "support/DripRoute.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace quillex::platform;
using quillex::testing::LoopbackServer;

namespace {

// Names are compared without regard to case, as HTTP header names are. The first match wins, and a
// header that is missing reads the same as one with an empty value.
std::string headerValue(const HttpHeaders& headers, const std::string& name) {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

// The 60 second default is far longer than a loopback answer should take, so tests about time pass
// a shorter value of their own.
HttpRequest getRequest(std::string url, double timeoutSeconds = 60) {
    HttpRequest r;
    r.url = std::move(url);
    r.timeoutSeconds = timeoutSeconds;
    return r;
}

// The test servers speak plain http on loopback, an address the client refuses unless this switch
// is on. Each call asks for a client anew, so tests that depend on one shared pool keep the
// returned pointer.
std::shared_ptr<HttpClient> loopbackClient() {
    return makeCurlHttpClient({.allowLoopbackHttp = true});
}

// Resident memory in MB: "VmRSS" now or "VmHWM", the peak since resetPeakMemory().
double residentMB(const char* key) {
    // A line looks like "VmRSS:   20480 kB". The colon in the prefix makes the whole key match,
    // atof skips the blanks and stops at the unit, and 20480 / 1024 gives 20 MB. With no such line
    // the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024;
    return 0;
}

// On Linux, writing 5 here sets the process's peak resident size back to its current size. The
// temporary stream is flushed and closed at the end of the statement, so a reading taken
// afterwards already sees the reset.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// gzip of `megabytes` MB of zeros, made a megabyte at a time (about 1 KB per MB).
std::string gzippedZeros(int megabytes) {
    z_stream z{};
    // Window bits of 31 are 15, the largest window, plus 16, which asks zlib for a gzip header and
    // trailer instead of its own wrapper. The server can then announce the body as
    // Content-Encoding: gzip.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (int i = 0; i < megabytes; ++i) {
        // The zlib field is a pointer to non-const data, hence the cast; deflate reads its input
        // and does not write to it. The same megabyte is fed again on each round, so memory stays
        // small whatever size is asked for.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        // Only the last round finishes the stream: for 512 MB that is i = 511. Finishing earlier
        // would end the gzip data before all the zeros were in it.
        const int flush = i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again until it leaves room. At that point this round's input is used up, and in the last
        // round the gzip trailer has been written too.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            // Just the part that was filled is kept: avail_out counts the bytes still free, so
            // 65,536 less 65,000 free would append 536.
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

// The handlers send back what they received, so each check on a response covers both directions:
// the request as it left the client and the answer as it was parsed.
TEST(CurlHttpClient, SendsMethodHeadersQueryAndBodyAndReturnsTheResponse) {
    LoopbackServer srv;
    srv.server().Get("/v2/echo", [](const httplib::Request& req, httplib::Response& res) {
        // An uncommon status shows that the number is read from the response and not assumed to be
        // 200.
        res.status = 207;
        res.set_header("X-Seen-Key", req.get_header_value("APCA-API-KEY-ID"));
        res.set_content("query=" + req.get_param_value("page_token"), "text/plain");
    });
    srv.server().Post("/post", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
    });
    srv.server().Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
        res.status = 418;
        res.set_content("  short and stout\n", "text/plain");
    });
    srv.start();
    auto client = loopbackClient();

    HttpRequest get;
    // The value is already percent-encoded and must go out as it is. The server decodes it once to
    // a+b/c=; encoding it again would turn %2B into %252B, and the server would then see
    // a%2Bb%2Fc%3D.
    get.url = srv.baseUrl() + "/v2/echo?page_token=a%2Bb%2Fc%3D";
    get.headers = {{"APCA-API-KEY-ID", "key-1"}};
    HttpResult r = client->perform(get);
    ASSERT_TRUE(r.ok()) << r.errorDescription;
    EXPECT_EQ(r.response.status, 207);
    EXPECT_EQ(r.response.body, "query=a+b/c=");
    // The server set this header as X-Seen-Key; the lookup ignores case, so the test does not
    // depend on how the client keeps the name.
    EXPECT_EQ(headerValue(r.response.headers, "x-seen-key"), "key-1");

    HttpRequest post;
    post.method = "POST";
    post.url = srv.baseUrl() + "/post";
    post.headers = {{"Content-Type", "application/json"}};
    post.body = R"({"code":"abc"})";
    r = client->perform(post);
    ASSERT_TRUE(r.ok()) << r.errorDescription;
    // The part after the bar shows that the caller's Content-Type replaced the form type libcurl
    // gives a POST by default.
    EXPECT_EQ(r.response.body, R"({"code":"abc"}|application/json)");

    // A status other than 200 is a response, not a transport error; the body is untouched.
    r = client->perform(getRequest(srv.baseUrl() + "/teapot"));
    // ok() speaks for the transport alone, so callers have to look at the status themselves.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.response.status, 418);
    EXPECT_EQ(r.response.body, "  short and stout\n");
}

TEST(CurlHttpClient, RefusesAddressesOutsideThePolicyWithoutConnecting) {
    // Atomic because the handler runs on a server thread while the test thread reads the count.
    std::atomic<int> hits{0};
    LoopbackServer srv;
    srv.server().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    srv.start();
    const std::string port = std::to_string(srv.port());

    struct Case {
        const char* name;
        bool allowLoopback;
        std::string url;
    };
    const Case refused[] = {
        {"plain http to loopback without the test switch", false,
         srv.baseUrl() + "/x?secret=s3cr3t"},
        {"plain http to another host", true, "http://example.com/x?secret=s3cr3t"},
        {"plain http to a non-loopback address", true,
         "http://10.0.0.1:" + port + "/x?secret=s3cr3t"},
        {"another scheme", true, "ftp://127.0.0.1:" + port + "/x?secret=s3cr3t"},
        {"no scheme", true, "127.0.0.1:" + port + "/x?secret=s3cr3t"},
        {"not a URL", true, "::::secret=s3cr3t"},
    };
    for (const Case& c : refused) {
        // The switch belongs to the client, not to the request, so each case needs a client of its
        // own.
        auto client = makeCurlHttpClient({.allowLoopbackHttp = c.allowLoopback});
        HttpResult r = client->perform(getRequest(c.url));
        EXPECT_EQ(r.error, HttpTransportError::refusedUrl) << c.name;
        EXPECT_EQ(r.errorDescription.find("s3cr3t"), std::string::npos) << c.name;
    }
    // Checked before the allowed addresses below, since those do reach the handler and raise the
    // count.
    EXPECT_EQ(hits.load(), 0);

    // The counterpart to the refusals: the same server answers under its numeric address and under
    // the name localhost, so the refusals above were not caused by a server that was down.
    for (const std::string& allowed : {srv.baseUrl(), "http://localhost:" + port}) {
        HttpResult r = loopbackClient()->perform(getRequest(allowed + "/x"));
        ASSERT_TRUE(r.ok()) << allowed << ": " << r.errorDescription;
        EXPECT_EQ(r.response.body, "ok");
    }
}

TEST(CurlHttpClient, RefusesHeadersThatWouldSplitTheRequest) {
    std::atomic<int> hits{0};
    LoopbackServer srv;
    srv.server().Get("/x", [&](const httplib::Request&, httplib::Response&) { ++hits; });
    srv.start();
    HttpRequest req;
    req.url = srv.baseUrl() + "/x";
    // Sent as it stands, the CR LF would end this header and make X-Injected a second one.
    req.headers = {{"APCA-API-KEY-ID", "key\r\nX-Injected: 1"}};
    HttpResult r = loopbackClient()->perform(req);
    // A refused header is reported with the same error as a refused address; there is no separate
    // value for it.
    EXPECT_EQ(r.error, HttpTransportError::refusedUrl);
    // The search is case-sensitive: the text may name APCA-API-KEY-ID but must not repeat the
    // value, which begins with a lower-case "key".
    EXPECT_EQ(r.errorDescription.find("key"), std::string::npos);
    EXPECT_EQ(hits.load(), 0);
}

TEST(CurlHttpClient, NeverSkipsCertificateVerification) {
    quillex::testing::TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string();
    const std::string key = (dir.path() / "key.pem").string();
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    // A missing openssl, or one that does not know these options, skips the test instead of
    // failing it, because nothing about the client has been shown either way.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl could not make a test certificate";

    std::atomic<int> hits{0};
    LoopbackServer srv(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    srv.server().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    srv.start();
    // A self-signed certificate for the right address still fails: nothing turns checks off.
    HttpResult r = loopbackClient()->perform(getRequest(srv.baseUrl("https") + "/x"));
    EXPECT_EQ(r.error, HttpTransportError::secureConnectionFailed) << r.errorDescription;
    // The handshake fails before the request is sent, so the handler, and with it any header or
    // query, is never reached.
    EXPECT_EQ(hits.load(), 0);

    // https to a server that speaks plain http is a secure-connection failure too.
    LoopbackServer plain;
    plain.start();
    r = loopbackClient()->perform(getRequest(plain.baseUrl("https") + "/x"));
    EXPECT_EQ(r.error, HttpTransportError::secureConnectionFailed) << r.errorDescription;
}

TEST(CurlHttpClient, GroupsTransportFailuresForRetryDecisions) {
    auto client = loopbackClient();

    // Refused: a port that was just bound and closed again has no listener.
    int port = 0;
    {
        // The port is read without starting the server, and leaving the block destroys the server,
        // so the connection attempt below finds the port closed.
        LoopbackServer gone;
        port = gone.port();
    }
    HttpResult r = client->perform(getRequest("http://127.0.0.1:" + std::to_string(port) + "/x"));
    EXPECT_EQ(r.error, HttpTransportError::cannotConnect) << r.errorDescription;
    EXPECT_FALSE(r.errorDescription.empty());

    // Reset: a listener that accepts and closes without answering.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, which lets the system choose a free one; getsockname then reads
    // the choice back for the URL.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // accept blocks, so it needs a thread of its own while perform runs here. The connection is
    // completed and then closed with no response, which is what separates connectionLost from
    // cannotConnect.
    std::thread closer([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) ::close(c);
    });
    r = client->perform(
        getRequest("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"));
    // Joined before the listener is closed, because the thread still uses the descriptor until
    // accept returns.
    closer.join();
    ::close(fd);
    EXPECT_EQ(r.error, HttpTransportError::connectionLost) << r.errorDescription;

    // Timed out: the handler holds the answer until the client has given up.
    std::mutex m;
    // The mutex, the condition variable and the flag are declared before the server, so they are
    // destroyed after it and outlive a handler that still refers to them.
    std::condition_variable cv;
    bool release = false;
    LoopbackServer slow;
    slow.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        res.set_content("late", "text/plain");
    });
    slow.start();
    r = client->perform(getRequest(slow.baseUrl() + "/slow", 0.2));
    {
        // The flag is set under the lock so the handler cannot miss the change between testing it
        // and going to sleep. Without the release the handler would still be waiting when the
        // server is torn down.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(r.error, HttpTransportError::timedOut) << r.errorDescription;

    // DNS: the .invalid domain never resolves.
    r = makeCurlHttpClient()->perform(getRequest("https://quillex-test.invalid/x", 10));
    EXPECT_EQ(r.error, HttpTransportError::cannotFindHost) << r.errorDescription;
}

// A listener whose accept queue is full: further connections are never completed, as with a
// host that drops them.
class FullBacklogListener {
public:
    // On Linux a backlog of 0 still lets one finished connection wait to be accepted. The filler
    // socket takes that place, so later connection attempts get no completed handshake and hang
    // until the caller gives up.
    FullBacklogListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // Kept in host byte order, since url() prints it as a decimal number.
        port_ = ntohs(addr.sin_port);
        // Fill the queue (never accepted).
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // The filler has to stay open for as long as the object lives; it is what keeps the queue
    // full.
    ~FullBacklogListener() {
        ::close(filler_);
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// A time-out or a stall before any connection was made says the server cannot be reached; the
// same after the connection was made says the answer is slow. Callers retry the second and take
// the first as the service being unreachable.
TEST(CurlHttpClient, TellsAConnectionNeverMadeFromAnAnswerThatNeverCame) {
    auto client = loopbackClient();
    FullBacklogListener full;
    // Accepts and never answers.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    LoopbackServer silent;
    silent.server().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        res.set_content("late", "text/plain");
    });
    silent.start();

    struct Case {
        const char* name;
        std::string url;
        double timeout;
        double stallSeconds;  // 0: no stall bound
        HttpTransportError expected;
        const char* text;
    };
    // Two servers are each tried with two bounds. For the stall cases the time-out is 60 s, so the
    // 1 s stall bound is what ends them; for the time-out cases no stall bound is set. The same
    // bound must thus give a different error depending on whether a connection was made.
    const Case cases[] = {
        {"no connection before the time-out", full.url(), 0.5, 0,
         HttpTransportError::connectTimedOut, "The connection to the server timed out."},
        {"no connection within the stall bound", full.url(), 60, 1,
         HttpTransportError::connectTimedOut, "The connection to the server timed out."},
        {"connected, no answer before the time-out", silent.baseUrl() + "/x", 0.5, 0,
         HttpTransportError::timedOut, "The request timed out."},
        {"connected, no answer within the stall bound", silent.baseUrl() + "/x", 60, 1,
         HttpTransportError::stalled,
         "The server sent less than 100 bytes a second for 1 s; the download was stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = getRequest(c.url, c.timeout);
        // With 0 the request keeps its default stall settings, and the time-out alone decides.
        if (c.stallSeconds > 0) {
            request.stallBytesPerSecond = 100;
            request.stallSeconds = c.stallSeconds;
        }
        const HttpResult r = client->perform(request);
        EXPECT_EQ(r.error, c.expected) << r.errorDescription;
        EXPECT_EQ(r.errorDescription, c.text);
    }
    {
        // Two requests reached the silent server, so two handlers may be waiting; the flag
        // together with notify_all lets both go before the server is destroyed.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();

    // Which failures say the server could not be reached at all.
    for (auto e : {HttpTransportError::cannotConnect, HttpTransportError::cannotFindHost,
                   HttpTransportError::notConnectedToInternet, HttpTransportError::connectTimedOut})
        EXPECT_TRUE(isConnectFailure(e)) << static_cast<int>(e);
    // A failed TLS handshake or a lost connection means something did answer, and a cancel says
    // nothing about the server, so none of these count as unreachable.
    for (auto e : {HttpTransportError::timedOut, HttpTransportError::stalled,
                   HttpTransportError::connectionLost, HttpTransportError::secureConnectionFailed,
                   HttpTransportError::cancelled, HttpTransportError::other})
        EXPECT_FALSE(isConnectFailure(e)) << static_cast<int>(e);
}

TEST(HttpRetryAfter, ReadsSecondsAndDatesAndIgnoresTheRest) {
    // The time is passed in, so the dates below give the same result whenever the test runs.
    const double now = 1'445'412'480;  // Wed, 21 Oct 2015 07:28:00 GMT
    struct Case {
        HttpHeaders headers;
        // nullopt means there is no usable value, which differs from 0, a valid wish to be asked
        // again at once.
        std::optional<double> seconds;
    };
    // Dates become the distance from now: 07:28:42 less 07:28:00 is 42, and 07:29:00 gives 60. A
    // date in the past gives 0 and not a negative wait, while a negative number of seconds is not
    // accepted at all. Blanks around a number are ignored, but trailing text such as in "5s" is
    // not.
    const Case cases[] = {
        {{{"Retry-After", "5"}}, 5},
        {{{"retry-after", " 42 "}}, 42},
        {{{"Content-Type", "text/plain"}, {"Retry-After", "0"}}, 0},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:42 GMT"}}, 42},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:27:00 GMT"}}, 0},  // already past
        // The two older date forms HTTP still allows: RFC 850 and asctime.
        {{{"Retry-After", "Wednesday, 21-Oct-15 07:28:42 GMT"}}, 42},
        {{{"Retry-After", "Wed Oct 21 07:29:00 2015"}}, 60},
        {{{"Retry-After", "soon"}}, std::nullopt},
        {{{"Retry-After", "-5"}}, std::nullopt},
        {{{"Retry-After", "5s"}}, std::nullopt},
        {{{"Retry-After", ""}}, std::nullopt},
        {{{"Content-Type", "text/plain"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The last header is the one worth tracing: where a case has two, Retry-After comes
        // second.
        SCOPED_TRACE(c.headers.back().first + ": " + c.headers.back().second);
        EXPECT_EQ(retryAfterSeconds(c.headers, now), c.seconds);
    }
}

TEST(CurlHttpClient, ACancelOrAStallStopsARequestThatTrickles) {
    LoopbackServer server;
    quillex::testing::DripRoute drip;
    drip.install(server.server(), "/drip");
    server.start();
    auto client = loopbackClient();
    using Clock = std::chrono::steady_clock;

    // Cancelled from another thread while the body trickles in: stopped long before the
    // minute's timeout (curl looks at the cancellation at least once a second while nothing
    // arrives; the bound leaves room for a loaded machine), with no body kept.
    {
        Cancellation cancellation;
        HttpRequest request = getRequest(server.baseUrl() + "/drip", 60);
        // The request holds a pointer, so the Cancellation must outlive each perform that uses it.
        request.cancellation = &cancellation;
        Clock::time_point cancelledAt;
        bool requestArrived = false;
        // The thread writes requestArrived and cancelledAt without a lock; the test reads them
        // after join, which orders the accesses.
        std::thread canceller([&] {
            // Bounded: a request that never arrives is cancelled all the same and fails below.
            requestArrived = drip.waitForRequests(1, std::chrono::seconds(10));
            // Taken before the cancel, so the measured time includes the whole of the client's
            // reaction.
            cancelledAt = Clock::now();
            cancellation.cancel();
        });
        const HttpResult r = client->perform(request);
        canceller.join();
        EXPECT_TRUE(requestArrived);
        EXPECT_EQ(r.error, HttpTransportError::cancelled) << r.errorDescription;
        EXPECT_EQ(r.errorDescription, "The request was cancelled.");
        EXPECT_TRUE(r.response.body.empty());
        EXPECT_LT(Clock::now() - cancelledAt, std::chrono::seconds(5));

        // Raised before the request: nothing is sent.
        const int before = drip.requests();
        // The same request is used again with its cancellation still raised; the unchanged request
        // count shows it ended before reaching the server.
        EXPECT_EQ(client->perform(request).error, HttpTransportError::cancelled);
        EXPECT_EQ(drip.requests(), before);
    }

    // Under 100 bytes a second for a second: given up long before the timeout, with a reason.
    HttpRequest request = getRequest(server.baseUrl() + "/drip", 60);
    // The bound is on the rate, not on silence: the route keeps sending, but too slowly, so
    // waiting for a gap with no data would not end this request.
    request.stallBytesPerSecond = 100;
    request.stallSeconds = 1;
    const auto start = Clock::now();
    const HttpResult r = client->perform(request);
    EXPECT_EQ(r.error, HttpTransportError::stalled) << r.errorDescription;
    EXPECT_EQ(r.errorDescription,
              "The server sent less than 100 bytes a second for 1 s; the download was stopped.");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(CurlHttpClient, StopsAResponseAtItsSizeLimitCountedAfterDecompression) {
    // 512 MB of zeros as a 0.5 MB gzip body, and a body that never ends.
    const std::string bomb = gzippedZeros(512);
    // The compressed body is under 1 MB, far below the 16 MB limit, so only a count of the
    // decompressed bytes can stop it.
    ASSERT_LT(bomb.size(), 1u << 20);
    const std::string chunk(1 << 16, 'x');
    LoopbackServer srv;
    srv.server().Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
    });
    srv.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        // A chunked response announces no length, so the client cannot refuse it up front and has
        // to count as data arrives: 64 chunks of 64 KB make the 4 MB limit.
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](std::size_t, httplib::DataSink& sink) {
                                             // A failed write, once the client has closed the
                                             // connection, returns false and ends the otherwise
                                             // endless provider.
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    srv.server().Get("/fits", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'y'), "application/octet-stream");
    });
    srv.start();
    auto client = loopbackClient();

    struct Case {
        const char* path;
        std::size_t limit;
        const char* message;
    };
    for (const Case& c :
         {Case{"/bomb", HttpRequest{}.maxResponseBytes,
               "The server's response was larger than 16 MB; the download was stopped."},
          Case{"/endless", 4 * HttpRequest::kMebibyte,
               "The server's response was larger than 4 MB; the download was stopped."}}) {
        SCOPED_TRACE(c.path);
        // The peak is reset before the baseline is read; otherwise an earlier, higher peak would
        // be charged to this case.
        resetPeakMemory();
        const double before = residentMB("VmRSS");
        HttpRequest request = getRequest(srv.baseUrl() + c.path, 60);
        request.maxResponseBytes = c.limit;
        const HttpResult r = client->perform(request);
        EXPECT_EQ(r.error, HttpTransportError::responseTooLarge);
        EXPECT_EQ(r.errorDescription, c.message);
        EXPECT_TRUE(r.response.body.empty());
        // The server runs in this process, so its memory counts too and the bound leaves room for
        // it. Holding the 512 MB that /bomb unpacks to would go well past 200.
        EXPECT_LT(residentMB("VmHWM") - before, 200.0);
    }

    // A body of exactly the limit is whole; the connection is still usable after a stop.
    HttpRequest fits = getRequest(srv.baseUrl() + "/fits");
    // Limit and body are both 1,048,576 bytes, which pins the edge: a body is refused when larger
    // than the limit, not when equal to it.
    fits.maxResponseBytes = 1 << 20;
    const HttpResult r = client->perform(fits);
    ASSERT_TRUE(r.ok()) << r.errorDescription;
    EXPECT_EQ(r.response.body.size(), 1u << 20);
}

TEST(CurlHttpClient, ServesConcurrentCallersFromOneClient) {
    LoopbackServer srv;
    srv.server().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.matches[1].str(), "text/plain");
    });
    srv.start();
    auto client = loopbackClient();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Each request asks for its own number, such as 509 for t = 5 and i = 9, so an
                // answer handed to the wrong caller shows up as a mismatch.
                const std::string n = std::to_string(t * 100 + i);
                HttpResult r = client->perform(getRequest(srv.baseUrl() + "/n/" + n));
                if (r.ok() && r.response.status == 200 && r.response.body == n) ++good;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 60);
}

// Many cards' requests from several threads at once through one client: the server sees no
// more connections than the pool's bound (each accepted socket has its own remote port), no
// more requests in flight at once, and every answer is right.
TEST(CurlHttpClient, ManyCallersShareABoundedPoolOfConnections) {
    // Half the number of calling threads, so callers have to wait for a connection and the bound
    // is really put to use.
    constexpr std::size_t kBound = 4;
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<int> ports;
    int inFlight = 0, mostInFlight = 0;
    LoopbackServer srv;
    // 40 requests over 4 connections are about 10 each. If the server closed after 5, the client
    // would have to reconnect, and the count of ports could pass the bound with a correct pool.
    srv.server().set_keep_alive_max_count(100);  // httplib closes after 5 requests otherwise
    srv.server().Get(R"(/card/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        ports.insert(req.remote_port);
        mostInFlight = std::max(mostInFlight, ++inFlight);
        arrived.notify_all();
        // Held briefly until others arrive, so the callers really overlap.
        arrived.wait_for(lock, std::chrono::milliseconds(20),
                         [&] { return inFlight >= static_cast<int>(kBound); });
        --inFlight;
        res.set_content(req.matches[1].str(), "text/plain");
    });
    srv.start();
    auto client = makeCurlHttpClient({.allowLoopbackHttp = true, .maxConnections = kBound});
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string n = std::to_string(t * 10 + i);
                HttpResult r = client->perform(getRequest(srv.baseUrl() + "/card/" + n));
                if (r.ok() && r.response.status == 200 && r.response.body == n) ++good;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 40);
    std::lock_guard lock(mutex);
    EXPECT_LE(ports.size(), kBound) << "distinct connections the server accepted";
    EXPECT_LE(mostInFlight, static_cast<int>(kBound));
    // The state is optional, so it is asserted before use. With every caller joined, nothing may
    // still be lent out, and no more than 4 handles may be kept idle.
    const auto state = curlPoolState(*client);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->inFlight, 0u);
    EXPECT_LE(state->idle, kBound);
}

// A caller waiting for a connection while all are lent out still ends on its cancellation;
// an idle connection is closed after the idle time, and the next request opens a new one.
TEST(CurlHttpClient, AWaitForAConnectionEndsOnCancelAndIdleConnectionsClose) {
    LoopbackServer srv;
    std::mutex mutex;
    // One entry per request that reached /ok, in order of arrival: an empty list proves nothing
    // was sent, and two different ports prove two connections.
    std::vector<int> ports;
    srv.server().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        ports.push_back(req.remote_port);
        res.set_content("ok", "text/plain");
    });
    quillex::testing::DripRoute drip;
    drip.install(srv.server(), "/drip");
    srv.start();
    // With a single connection, the request to /drip takes the whole pool and the next caller has
    // to wait. The short idle time keeps the last part of the test quick.
    auto client = makeCurlHttpClient(
        {.allowLoopbackHttp = true, .maxConnections = 1, .idleCloseSeconds = 0.2});

    {
        Cancellation holderStop;
        HttpRequest held = getRequest(srv.baseUrl() + "/drip");
        held.cancellation = &holderStop;
        std::thread holder([&] { client->perform(held); });
        // Waiting for the server to see the first request makes sure the one connection is lent
        // out before the second caller asks for it.
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return drip.requests() == 1; }))
            << "the first request never reached the server";
        Cancellation cancellation;
        HttpRequest waiting = getRequest(srv.baseUrl() + "/ok");
        waiting.cancellation = &cancellation;
        // The cancel may land before perform begins or while it waits; both orders must end in the
        // same error.
        std::thread canceller([&] { cancellation.cancel(); });
        const auto start = std::chrono::steady_clock::now();
        const HttpResult r = client->perform(waiting);
        canceller.join();
        EXPECT_EQ(r.error, HttpTransportError::cancelled) << r.errorDescription;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // Ends the trickling request, which would otherwise keep its thread, and so the join, busy
        // until the time-out.
        holderStop.cancel();
        holder.join();
    }
    // Returns a copy made under the lock, since the handler appends from a server thread.
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return ports;
    };
    EXPECT_TRUE(seen().empty()) << "the cancelled wait sent its request";

    ASSERT_TRUE(client->perform(getRequest(srv.baseUrl() + "/ok")).ok());
    // The second request must not start before the pool has dropped its connection, or it would
    // reuse it and arrive from the same port.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return curlPoolState(*client)->idle == 0; }))
        << "the idle connection was never closed";
    ASSERT_TRUE(client->perform(getRequest(srv.baseUrl() + "/ok")).ok());
    const std::vector<int> both = seen();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]) << "the closed connection was reused";
}

TEST(BaseUrlPolicy, HttpsOrLoopbackHttpWhenAllowed) {
    using quillex::platform::isSecureOrLoopbackBaseUrl;
    struct Case {
        const char* url;
        bool allowLoopback;
        bool ok;
    };
    // The scheme is matched without regard to case and a host is required. For plain http the
    // whole host must be a loopback one: 127.0.0.1.evil.example and localhostx merely begin like
    // one and are refused. The switch opens plain http to loopback and nothing else; https does
    // not need it.
    const Case cases[] = {
        {"https://data.alpaca.markets", false, true},
        {"HTTPS://query1.example", false, true},
        {"https://", false, false},
        {"http://data.alpaca.markets", true, false},
        {"http://127.0.0.1:8080", true, true},
        {"http://127.0.0.1:8080", false, false},
        {"http://localhost/v2", true, true},
        {"http://[::1]", true, true},
        {"http://127.0.0.1.evil.example", true, false},
        {"http://localhostx", true, false},
        {"ftp://127.0.0.1", true, false},
        {"", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSecureOrLoopbackBaseUrl(c.url, c.allowLoopback), c.ok) << c.url;
}
