// The libcurl client when memory runs out midway through a request: each of the request's own
// allocations fails in turn, and none may keep one of the pool's connections for good or let
// the failure pass through libcurl's C frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.h"
#include "support/LoopbackServer.h"

namespace {
// Allocations of this thread left before one fails; negative: none fails.
thread_local long allocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace quillex::platform;

// Fails the request's allocations one by one (the first, then the second, …) until one request
// gets through: each failure is an "Out of memory." result or a std::bad_alloc, and after each
// the pool has every connection back.
struct Injected {
    int failedResults = 0;  // the failure met inside libcurl's callbacks
    int thrown = 0;         // the failure thrown out of the request
    HttpResult last;        // the request that got through
};

Injected failEachAllocation(HttpClient& client, const HttpRequest& request) {
    Injected seen;
    for (long k = 0; k < 10'000; ++k) {
        allocationsBeforeFailure = k;
        try {
            HttpResult result = client.perform(request);
            const bool injected = allocationsBeforeFailure < 0;
            allocationsBeforeFailure = -1;
            if (!injected) {
                seen.last = std::move(result);
                return seen;
            }
            ++seen.failedResults;
            EXPECT_EQ(result.error, HttpTransportError::other) << result.errorDescription;
            EXPECT_EQ(result.errorDescription, "Out of memory.");
        } catch (const std::bad_alloc&) {
            allocationsBeforeFailure = -1;
            ++seen.thrown;
        }
        const auto state = curlPoolState(client);
        EXPECT_TRUE(state && state->inFlight == 0) << "after the allocation " << k << " failed";
        if (!state || state->inFlight != 0) return seen;
    }
    ADD_FAILURE() << "no request got through";
    return seen;
}

TEST(CurlHttpClientOutOfMemory, EveryFailedAllocationGivesItsConnectionBack) {
    quillex::testing::LoopbackServer srv;
    // A body of many writes and a header: the body's and the headers' callbacks allocate.
    const std::string body(256 * 1024, 'x');
    srv.server().Get("/bars", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Request-Id", "a-header-value-longer-than-a-short-string");
        res.set_content(body, "text/plain");
    });
    srv.start();
    quillex::testing::LoopbackServer closed;
    const std::string refusedUrl = closed.baseUrl() + "/bars";
    closed.stop();

    const auto client = makeCurlHttpClient({.allowLoopbackHttp = true, .maxConnections = 2});
    HttpRequest served;
    served.url = srv.baseUrl() + "/bars";
    const Injected inCallbacks = failEachAllocation(*client, served);
    EXPECT_GT(inCallbacks.failedResults, 0);
    EXPECT_EQ(inCallbacks.last.response.status, 200);
    EXPECT_TRUE(inCallbacks.last.response.body == body)
        << inCallbacks.last.response.body.size() << " bytes of " << body.size();

    // A refused connection's description is made while the connection is lent.
    HttpRequest refused;
    refused.url = refusedUrl;
    const Injected describing = failEachAllocation(*client, refused);
    EXPECT_GT(describing.thrown, 0);
    EXPECT_EQ(describing.last.error, HttpTransportError::cannotConnect);

    // As many requests at once as the pool lends still find their connections.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            if (client->perform(served).ok()) ++good;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 2);
}

// A new pool's first request, with each of its allocations failing in turn: the handle goes
// back to the pool without allocating, so a failure never lands in the destructor that gives it
// back (which would end the program).
TEST(CurlHttpClientOutOfMemory, AFreshPoolGivesItsFirstHandleBackWithoutAllocating) {
    quillex::testing::LoopbackServer srv;
    srv.server().Get("/bars", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    srv.start();
    HttpRequest request;
    request.url = srv.baseUrl() + "/bars";
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 10'000) << "no request got through";
        const auto client = makeCurlHttpClient({.allowLoopbackHttp = true});
        bool injected = false;
        allocationsBeforeFailure = k;
        try {
            const HttpResult result = client->perform(request);
            injected = allocationsBeforeFailure < 0;
            allocationsBeforeFailure = -1;
            if (!injected) {
                EXPECT_EQ(result.response.status, 200) << result.errorDescription;
                break;
            }
        } catch (const std::bad_alloc&) {
            allocationsBeforeFailure = -1;
        }
        const auto state = curlPoolState(*client);
        ASSERT_TRUE(state && state->inFlight == 0) << "after the allocation " << k << " failed";
    }
}
