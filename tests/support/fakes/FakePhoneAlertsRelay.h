#pragma once
// The phone-alert relay for tests: a loopback server answering POST on any path (each path's
// last component can be given its own answer while it runs), and an HTTP client that keeps a
// copy of every request on its way to libcurl.
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "support/LoopbackServer.h"

namespace quillex::testing {

// Hands requests to libcurl (loopback allowed) and keeps a copy of each.
class RecordingHttpClient final : public platform::HttpClient {
public:
    platform::HttpResult perform(const platform::HttpRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        return inner_->perform(request);
    }
    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> requests_;
    std::shared_ptr<platform::HttpClient> inner_ =
        platform::makeCurlHttpClient({.allowLoopbackHttp = true});
};

// Answers POST on any path; each path's answer can be set while the server runs.
class FakePhoneAlertsRelay {
public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
    };
    struct Received {
        std::string path;
        std::string contentType;
        nlohmann::json body;
    };

    FakePhoneAlertsRelay() {
        server_.server().Post(
            R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                received_.push_back({req.path, req.get_header_value("Content-Type"),
                                     nlohmann::json::parse(req.body, nullptr, false)});
                const auto it = answers_.find(req.path.substr(req.path.rfind('/') + 1));
                const Answer answer = it == answers_.end() ? Answer{} : it->second;
                res.status = answer.status;
                res.set_content(answer.body, "application/json");
            });
        server_.start();
    }
    // The server's threads stop before the records they write are destroyed.
    ~FakePhoneAlertsRelay() { server_.stop(); }
    FakePhoneAlertsRelay(const FakePhoneAlertsRelay&) = delete;
    FakePhoneAlertsRelay& operator=(const FakePhoneAlertsRelay&) = delete;
    void answer(const std::string& component, int status, std::string body) {
        std::lock_guard lock(mutex_);
        answers_[component] = {status, std::move(body)};
    }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string baseUrl() const { return server_.baseUrl(); }
    void stop() { server_.stop(); }

private:
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Received> received_;
};

}  // namespace quillex::testing
