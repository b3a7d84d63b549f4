// SIGTERM and SIGINT end the process with exit code 0: through the event loop when it turns,
// and through the watchdog when the main thread is stuck (in a call that waits on another
// program). Each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/TerminationSignals.h"

using quillex::platform::quitOnTerminationSignals;

namespace {

constexpr int kLoopEnded = 3;  // the event loop returned 0 and the child left on its own

TEST(TerminationSignals, TheEventLoopEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                quitOnTerminationSignals(std::chrono::seconds(60));
                QTimer::singleShot(0, [signal] { ::raise(signal); });
                std::_Exit(QCoreApplication::exec() == 0 ? kLoopEnded : 1);
            },
            ::testing::ExitedWithCode(kLoopEnded), "")
            << "signal " << signal;
    }
}

TEST(TerminationSignals, AStuckMainThreadStillEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            quitOnTerminationSignals(std::chrono::milliseconds(200));
            ::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(30));  // never turns the loop
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
