#pragma once
// The console log and the process-wide replay flags.
//
// consoleLog prints its items (joined by a separator, ended by a terminator) to standard
// output unless a card replay is running. The flag is read before any text is formatted, so
// a silenced call costs one atomic load.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillex::platform {

// Set while a card backtest replays its candles: console logging is silent. Replays overlap
// (Run All, cards started side by side), so they hold a CardReplayScope, not the flag itself.
extern std::atomic<bool> cardReplayActive;

// A counted hold on cardReplayActive: the flag is set while at least one scope lives.
class CardReplayScope {
public:
    CardReplayScope();
    ~CardReplayScope();
    CardReplayScope(const CardReplayScope&) = delete;
    CardReplayScope& operator=(const CardReplayScope&) = delete;
    // Scopes alive now (tests).
    static int activeCount();
};
// Set while Run All's pass 1 captures openings and closings for pass 2.
extern std::atomic<bool> pass1CaptureActive;
// Mirror of the user's fast-replay choice: replays report progress sparsely and publish no
// live chart or indicator data while it is set.
extern std::atomic<bool> fastReplayActive;

void writeConsoleLine(std::string_view text);  // one write of the whole text
// Counts texts formatted by consoleLog; tests use it to prove replays format nothing.
std::uint64_t consoleFormatCount();

namespace detail {
void countFormat();
void appendLogItem(std::string& out, std::string_view v);
void appendLogItem(std::string& out, const char* v);
void appendLogItem(std::string& out, const std::string& v);
void appendLogItem(std::string& out, bool v);
void appendLogItem(std::string& out, double v);
void appendLogItem(std::string& out, long long v);
void appendLogItem(std::string& out, unsigned long long v);
template <typename T>
requires std::is_integral_v<T> &&
    (!std::is_same_v<T, bool>)void appendLogItem(std::string& out, T v) {
    if constexpr (std::is_signed_v<T>)
        appendLogItem(out, static_cast<long long>(v));
    else
        appendLogItem(out, static_cast<unsigned long long>(v));
}
inline void appendLogItem(std::string& out, float v) {
    appendLogItem(out, static_cast<double>(v));
}
}  // namespace detail

struct LogFormat {
    std::string_view separator = " ";
    std::string_view terminator = "\n";
};

template <typename... Items>
void consoleLogWith(LogFormat format, const Items&... items) {
    if (cardReplayActive.load(std::memory_order_relaxed)) return;
    detail::countFormat();
    std::string line;
    bool first = true;
    ((first ? void(first = false) : void(line += format.separator),
      detail::appendLogItem(line, items)),
     ...);
    line += format.terminator;
    writeConsoleLine(line);
}

template <typename... Items>
void consoleLog(const Items&... items) {
    consoleLogWith(LogFormat{}, items...);
}

}  // namespace quillex::platform
