#pragma once
// A cpp-httplib server on 127.0.0.1 with a port chosen by the system, for the tests of the
// network clients. Register routes on server() first, then start(); the destructor stops the
// server and joins its thread.
//
//   quillex::testing::LoopbackServer srv;
//   srv.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { ... });
//   srv.start();
//   client->perform({.url = srv.baseUrl() + "/x"});
#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillex::testing {

class LoopbackServer {
public:
    // Pass an httplib::SSLServer to serve https (its certificate will not verify).
    explicit LoopbackServer(
        std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : server_(std::move(server)) {
        // Without it, every request after the first on a kept-alive connection waits ~40 ms.
        server_->set_tcp_nodelay(true);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }

    // Routes must be registered before this: the server thread reads them unlocked.
    void start() {
        if (thread_.joinable() || stopped_) return;
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is a no-op until the accept loop runs, so wait for it. The socket is already
        // bound and listening, so clients may connect before this returns.
        while (!server_->is_running()) std::this_thread::yield();
    }

    // Closes the listening socket too, so the port refuses connections afterwards (a server
    // that was never started is started first: httplib closes the socket only from its loop).
    void stop() {
        if (stopped_) return;
        start();
        stopped_ = true;
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or another scheme), no trailing slash.
    std::string baseUrl(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace quillex::testing
