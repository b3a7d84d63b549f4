#pragma once
// Candle sequences written as letters, console capture and the replay flag for the detector
// suites.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ConsoleLog.h"
#include "signals/Candlestick.h"

namespace quillex::signals::testing {

// One candle per letter, one minute apart: 'D' bearish body 1 (10 → 9), 'U' bullish body 1
// (10 → 11), 'N' neutral (10 → 10), 'X' open NaN, 'Y' close NaN.
inline std::vector<Candlestick> candlesFrom(std::string_view code,
                                            double firstTimestamp = 1'700'000'000) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Candlestick> out;
    out.reserve(code.size());  // no spare capacity: a read past the end trips the sanitizer
    double t = firstTimestamp;
    for (char c : code) {
        double o = 10, cl = 10;
        switch (c) {
            case 'D':
                cl = 9;
                break;
            case 'U':
                cl = 11;
                break;
            case 'N':
                break;
            case 'X':
                o = nan;
                break;
            case 'Y':
                cl = nan;
                break;
            default:
                ADD_FAILURE() << "unknown candle letter " << c;
        }
        out.push_back(Candlestick::make(o, 12, 8, cl, t, 1000));
        t += 60;
    }
    return out;
}

// A candle with an explicit body; shadows reach one unit past it.
inline Candlestick bodyCandle(double open, double close) {
    return Candlestick::make(open, std::max(open, close) + 1, std::min(open, close) - 1, close, 0,
                             1000);
}

inline Candlestick ohlc(double open, double high, double low, double close) {
    return Candlestick::make(open, high, low, close, 0, 1000);
}

// Captures what a call writes to standard output and how many console texts it formatted.
struct ConsoleCapture {
    std::uint64_t formatsBefore = platform::consoleFormatCount();
    ConsoleCapture() { ::testing::internal::CaptureStdout(); }
    std::string finish() { return ::testing::internal::GetCapturedStdout(); }
    std::uint64_t formats() const { return platform::consoleFormatCount() - formatsBefore; }
};

// Sets the replay flag for one scope, as a card replay does.
struct ReplayScope {
    ReplayScope() { platform::cardReplayActive.store(true); }
    ~ReplayScope() { platform::cardReplayActive.store(false); }
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;
};

}  // namespace quillex::signals::testing
