#pragma once
// The card grid's pure rules: the ticker filter, the timeframe and jump-button labels, and the
// follow mode that keeps the card Run All is replaying in view until the user scrolls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::app {

// The filter upper-cased and split at every "," and every space, empty pieces dropped.
std::vector<std::string> tickerFilterTokens(std::string_view filter);
// Every symbol, in order, whose upper-cased text contains a token; all without tokens.
std::vector<std::string> filteredSymbols(const std::vector<std::string>& symbols,
                                         const std::vector<std::string>& tokens);
// "1h" reads "1h / 60m"; every other timeframe as it is.
std::string timeframeDisplayLabel(std::string_view granularity);
// "AAPL_1h" reads "AAPL · 1h / 60m"; a key without exactly two non-empty parts as it is.
std::string jumpButtonLabel(std::string_view cardKey);
std::string cardKey(std::string_view symbol, std::string_view granularity);

enum class ScrollAnchor { top, center };

struct CardScrollCommand {
    std::string key;
    bool animated = false;  // animated scrolls run on the next turn of the main queue
    ScrollAnchor anchor = ScrollAnchor::top;
    bool operator==(const CardScrollCommand&) const = default;
};

// The card Run All is replaying, none outside a run or between jobs.
std::optional<std::string> activeCardKey(bool isRunning, const std::string& currentCardID);

// Follow mode: following (the start) or paused by the user. Events in, scroll commands out.
class CardFollowState {
public:
    bool isPaused() const { return paused_; }
    const std::string& lastScrolledCardID() const { return lastScrolled_; }

    std::optional<CardScrollCommand> currentCardChanged(const std::string& key, bool isRunning,
                                                        bool singleColumn);
    void runningChanged(bool wasRunning, bool isRunning);
    void userScrolled() { paused_ = true; }
    // The filter text changed; firstGranularity/firstSymbol: the first timeframe and the
    // first filtered symbol, none when there is none.
    std::optional<CardScrollCommand> filterChanged(std::string_view text,
                                                   const std::string* firstGranularity,
                                                   const std::string* firstSymbol);
    // The jump button (after the filter was emptied): follows again and scrolls to the
    // active card.
    std::optional<CardScrollCommand> jump(const std::string& activeKey, bool singleColumn);
    // A follow scroll to the key unless it was the last one.
    std::optional<CardScrollCommand> scrollIfNeeded(const std::string& key, bool singleColumn);

    bool showsJumpButton(bool isRunning, const std::string& currentCardID) const {
        return paused_ && activeCardKey(isRunning, currentCardID).has_value();
    }

private:
    bool paused_ = false;
    std::string lastScrolled_;
};

}  // namespace quillex::app
