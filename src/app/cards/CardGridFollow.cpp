/*
 * Turns filter text, card keys and run events into tokens, symbol lists, labels and scroll
 * commands, without touching a widget. Filter text goes through tickerFilterTokens and its tokens
 * through filteredSymbols. CardFollowState keeps a pause flag and the key of the last follow
 * scroll. Both currentCardChanged and jump end in scrollIfNeeded, which checks and then stores
 * that key, so a repeated event for one card gives no second scroll.
 */
#include "app/cards/CardGridFollow.h"

#include <QString>

namespace quillex::app {

namespace {

// Goes through QString so that letters outside ASCII are upper-cased too; the size is passed
// because a string_view need not end in a null.
std::string upper(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper().toStdString();
}

bool isBlank(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty();
}

}  // namespace

std::vector<std::string> tickerFilterTokens(std::string_view filter) {
    const std::string text = upper(filter);
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Runs one step past the last character so that the end closes the last token. "aapl, ms"
    // stores "AAPL" at i = 4, skips the empty piece at i = 5 and stores "MS" at i = 8.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ' ') {
            if (i > start) tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

std::vector<std::string> filteredSymbols(const std::vector<std::string>& symbols,
                                         const std::vector<std::string>& tokens) {
    if (tokens.empty()) return symbols;
    std::vector<std::string> kept;
    for (const auto& symbol : symbols) {
        // Only the symbol is upper-cased here, so the tokens must already be, as
        // tickerFilterTokens returns them.
        const std::string text = upper(symbol);
        for (const auto& token : tokens) {
            if (text.find(token) != std::string::npos) {
                kept.push_back(symbol);
                // Stops at the first hit, so a symbol matching several tokens is kept once.
                break;
            }
        }
    }
    return kept;
}

std::string timeframeDisplayLabel(std::string_view granularity) {
    if (granularity == "1h") return "1h / 60m";
    return std::string(granularity);
}

std::string jumpButtonLabel(std::string_view key) {
    const auto split = key.find('_');
    if (split != std::string_view::npos) {
        const auto symbol = key.substr(0, split);
        const auto granularity = key.substr(split + 1);
        // A key such as "AAPL_" or "_1h" falls through and is shown raw.
        if (!symbol.empty() && !granularity.empty())
            return std::string(symbol) + " \u00b7 " + timeframeDisplayLabel(granularity);
    }
    return std::string(key);
}

std::string cardKey(std::string_view symbol, std::string_view granularity) {
    std::string key;
    key.reserve(symbol.size() + granularity.size() + 1);
    key.append(symbol).append("_").append(granularity);
    return key;
}

std::optional<std::string> activeCardKey(bool isRunning, const std::string& currentCardID) {
    if (isRunning && !currentCardID.empty()) return currentCardID;
    return std::nullopt;
}

std::optional<CardScrollCommand> CardFollowState::scrollIfNeeded(const std::string& key,
                                                                 bool singleColumn) {
    if (key == lastScrolled_) return std::nullopt;
    lastScrolled_ = key;
    return CardScrollCommand{key, true, singleColumn ? ScrollAnchor::top : ScrollAnchor::center};
}

std::optional<CardScrollCommand> CardFollowState::currentCardChanged(const std::string& key,
                                                                     bool isRunning,
                                                                     bool singleColumn) {
    // Checked before the pause, so the memory is cleared even while paused or stopped, and the
    // same card can be scrolled to again later.
    if (key.empty()) {
        lastScrolled_.clear();
        return std::nullopt;
    }
    // Returns before lastScrolled_ is touched: a card skipped while paused still counts as not yet
    // scrolled to.
    if (!isRunning || paused_) return std::nullopt;
    return scrollIfNeeded(key, singleColumn);
}

void CardFollowState::runningChanged(bool wasRunning, bool isRunning) {
    // Only the start of a run resumes following; its end leaves the pause as it was.
    if (!wasRunning && isRunning) paused_ = false;
}

std::optional<CardScrollCommand> CardFollowState::filterChanged(std::string_view text,
                                                                const std::string* firstGranularity,
                                                                const std::string* firstSymbol) {
    // Emptying the filter does not lift the pause; jump or the next run start does.
    if (!isBlank(text)) paused_ = true;
    if (!firstGranularity || !firstSymbol) return std::nullopt;
    // Bypasses scrollIfNeeded, so repeated filter changes may scroll to the same card again, and a
    // later follow scroll to it is not suppressed.
    return CardScrollCommand{cardKey(*firstSymbol, *firstGranularity), false, ScrollAnchor::top};
}

std::optional<CardScrollCommand> CardFollowState::jump(const std::string& activeKey,
                                                       bool singleColumn) {
    paused_ = false;
    // Without this, jumping back to the card that was scrolled to last would return no command.
    lastScrolled_.clear();
    if (activeKey.empty()) return std::nullopt;
    return scrollIfNeeded(activeKey, singleColumn);
}

}  // namespace quillex::app
