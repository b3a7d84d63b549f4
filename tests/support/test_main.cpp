// Test main for headless suites: a QCoreApplication drives the main-thread queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>

#include "platform/MainThread.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // QCoreApplication adopts the user's locale; the suites check fixed-format texts.
    std::setlocale(LC_ALL, "C");
    quillex::platform::markMainThread();
    return RUN_ALL_TESTS();
}
