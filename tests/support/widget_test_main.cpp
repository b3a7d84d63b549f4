// Test main for view suites: offscreen platform so no display is needed, on one screen of
// $QUILLEX_TEST_SCREEN ("1366x768"), else a 1920 × 1080 desktop screen: views size their
// sheets and the window to the screen they open on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/MainThread.h"

namespace {

// The offscreen platform's configuration file describing the one screen.
std::filesystem::path writeScreenConfig() {
    int width = 1920;
    int height = 1080;
    if (const char* screen = std::getenv("QUILLEX_TEST_SCREEN")) {
        if (std::sscanf(screen, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "QUILLEX_TEST_SCREEN must read WIDTHxHEIGHT, not \"%s\"\n",
                         screen);
            std::exit(2);
        }
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillex-test-screen-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << "{\"screens\":[{\"name\":\"TestScreen\",\"x\":0,\"y\":0,\"width\":"
                        << width << ",\"height\":" << height
                        << ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path screen = writeScreenConfig();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        std::filesystem::remove(screen);
        std::setlocale(LC_ALL, "C");
        quillex::platform::markMainThread();
        result = RUN_ALL_TESTS();
    }
    return result;
}
