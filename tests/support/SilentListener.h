#pragma once
// A TCP listener on 127.0.0.1 that takes connections and never answers them: the kernel
// completes each handshake into the backlog, so a client's request is sent and then waits for
// an answer that never comes (a service that hangs). Nothing runs in the background.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillex::testing {

class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 64) != 0)
            throw std::runtime_error("could not listen on a loopback port");
        socklen_t length = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~SilentListener() {
        for (int c : taken_) ::close(c);
        ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // How many connections clients have opened so far (each is taken off the backlog and kept
    // open, unanswered).
    std::size_t acceptedConnections() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) taken_.push_back(c);
        return taken_.size();
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

}  // namespace quillex::testing
