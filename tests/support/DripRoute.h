#pragma once
// A route that answers 200 and then sends its body one byte a second without end, as a server
// behind a failing link would. stop() (also the destructor) ends every drip at once, so the
// server can stop: declare the route after its LoopbackServer.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quillex::testing {

class DripRoute {
public:
    DripRoute() = default;
    DripRoute(const DripRoute&) = delete;
    DripRoute& operator=(const DripRoute&) = delete;
    ~DripRoute() { stop(); }

    void install(httplib::Server& server, const std::string& pattern) {
        server.Get(pattern, [this](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                ++requests_;
            }
            changed_.notify_all();
            res.set_chunked_content_provider("application/json", [this](std::size_t,
                                                                        httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopped_; }))
                    return false;
                lock.unlock();
                return sink.write("{", 1);  // false once the client has gone
            });
        });
    }

    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until the route has had `count` requests; false when the bound passed first.
    bool waitForRequests(int count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return requests_ >= count; });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int requests_ = 0;
    bool stopped_ = false;
};

}  // namespace quillex::testing
