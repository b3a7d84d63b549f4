/*
 * Holds the replay flags and the non-template half of console logging. The header's consoleLogWith
 * checks cardReplayActive, calls countFormat, builds a line through the appendLogItem overloads
 * and hands it to writeConsoleLine. That last function does not look at the flag, so a direct call
 * prints during a replay too.
 */
#include "platform/ConsoleLog.h"

#include <cstdio>
#include <mutex>

#include "platform/NumberText.h"

namespace quillex::platform {

std::atomic<bool> cardReplayActive{false};
std::atomic<bool> pass1CaptureActive{false};

namespace {
// The count and the flag change together under the mutex, so the flag is set exactly while the
// count is above 0 whatever order overlapping replays start and end in.
std::mutex& replayScopeMutex() {
    static std::mutex m;
    return m;
}
int replayScopeCount = 0;
}  // namespace

CardReplayScope::CardReplayScope() {
    std::lock_guard lock(replayScopeMutex());
    if (replayScopeCount++ == 0) cardReplayActive.store(true);
}

CardReplayScope::~CardReplayScope() {
    std::lock_guard lock(replayScopeMutex());
    // With two overlapping scopes the count goes 2, 1, 0, and the flag clears at 0.
    if (--replayScopeCount == 0) cardReplayActive.store(false);
}

int CardReplayScope::activeCount() {
    std::lock_guard lock(replayScopeMutex());
    return replayScopeCount;
}
std::atomic<bool> fastReplayActive{false};

namespace {
std::atomic<std::uint64_t> gFormatCount{0};
std::mutex gWriteMutex;
}  // namespace

// The lock keeps lines from different threads from mixing.
void writeConsoleLine(std::string_view text) {
    std::lock_guard lock(gWriteMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::uint64_t consoleFormatCount() {
    return gFormatCount.load();
}

namespace detail {
void countFormat() {
    gFormatCount.fetch_add(1, std::memory_order_relaxed);
}
void appendLogItem(std::string& out, std::string_view v) {
    out += v;
}
// Without this overload a string literal would pick bool and print "true": pointer to bool is a
// standard conversion, which beats the user-defined one to string_view.
void appendLogItem(std::string& out, const char* v) {
    out += v;
}
void appendLogItem(std::string& out, const std::string& v) {
    out += v;
}
void appendLogItem(std::string& out, bool v) {
    out += v ? "true" : "false";
}
void appendLogItem(std::string& out, double v) {
    appendShortest(out, v);
}
void appendLogItem(std::string& out, long long v) {
    appendInteger(out, v);
}
void appendLogItem(std::string& out, unsigned long long v) {
    out += std::to_string(v);
}
}  // namespace detail

}  // namespace quillex::platform
