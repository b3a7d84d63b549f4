#include "platform/TerminationSignals.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace quillex::platform {

namespace {

// [0] is written by the handler, [1] read by the event loop; the watchdog reads its own pair.
int gLoopPipe[2] = {-1, -1};
int gWatchdogPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    // Only async-signal-safe work here.
    const char byte = 1;
    [[maybe_unused]] const auto toLoop = ::write(gLoopPipe[0], &byte, 1);
    [[maybe_unused]] const auto toWatchdog = ::write(gWatchdogPipe[0], &byte, 1);
}

void watch(int fd, std::chrono::milliseconds grace) {
    char byte = 0;
    while (::read(fd, &byte, 1) < 0) {
    }
    // The event loop normally ends the process well within this.
    ::pollfd none{};
    ::poll(&none, 0, static_cast<int>(grace.count()));
    std::_Exit(0);
}

}  // namespace

void quitOnTerminationSignals(std::chrono::milliseconds grace) {
    if (gLoopPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gLoopPipe) != 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gWatchdogPipe) != 0) return;
    auto* notifier =
        new QSocketNotifier(gLoopPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(gLoopPipe[1], &byte, 1);
        // exit, not quit: a window that refuses to close cannot keep the program running.
        QCoreApplication::exit(0);
    });
    std::thread(watch, gWatchdogPipe[1], grace).detach();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace quillex::platform
