/*
 * Words what became of a run's cards that gave no result, and why. The smaller functions each
 * build one sentence from counts or a problem title, and runDataNote stacks those that apply into
 * one text. An empty optional means there is nothing to say, so callers must test for it. All of
 * them work on their arguments alone and keep no state.
 */
#include "runall/MissingHistoryText.h"

#include <algorithm>

#include "marketdata/AlpacaError.h"
#include "platform/NumberText.h"

namespace quillex::runall {

// Domain and code are compared together, since a code has meaning only within its domain.
bool isMissingMarketDataKey(const marketdata::CandleRequestError& error) {
    return error.domain == marketdata::kAlpacaErrorDomain &&
           error.code == static_cast<int>(marketdata::AlpacaError::Case::missingCredentials);
}

// Here completed includes the cards without history. With 81 of those, 93 completed and 160 cards,
// 93 - 81 = 12 ran and 160 - 93 = 67 were not run, so the three figures add up to 160. The clamp
// keeps the first figure from going negative if noHistory exceeds completed.
std::optional<std::string> missingHistoryText(std::int64_t noHistory, std::int64_t completed,
                                              std::int64_t cardCount, bool forWantOfKey) {
    if (noHistory <= 0) return std::nullopt;
    const std::string cards =
        platform::integerText(cardCount) + (cardCount == 1 ? " card" : " cards");
    std::string text;
    if (completed < cardCount) {
        // "x of n had no history" would leave the cards never run to read as replayed.
        const std::int64_t ran = std::max<std::int64_t>(completed - noHistory, 0);
        text = "Of " + cards + ": " + platform::integerText(ran) + " ran \u00b7 " +
               platform::integerText(cardCount - completed) + " not run (cancelled) \u00b7 " +
               platform::integerText(noHistory) + " had no history \u2014 ";
    } else {
        text = platform::integerText(noHistory) + " of " + cards + " had no history \u2014 ";
    }
    text += forWantOfKey ? "add a market-data key" : "their candles could not be loaded";
    return text;
}

// rfind from position 0 is a prefix test, so details after the title, such as a status in
// brackets, don't matter. A title with neither prefix gets the key sentence, so a new kind of
// problem needs its own branch before the last return.
std::string marketDataProblemText(const std::string& problem) {
    if (problem.rfind("Alpaca failing", 0) == 0)
        return problem +
               " \u2014 the market-data service kept failing, so the rest of the run used each "
               "card's cached history as it was, or had none";
    if (problem.rfind("Alpaca not answering", 0) == 0)
        return problem +
               " \u2014 the market-data service took requests and did not answer them, so the "
               "rest of the run used each card's cached history as it was, or had none";
    return problem + " \u2014 the market-data service did not accept the stored key";
}

std::string splitCheckFailedText(const std::string& problem) {
    return "Split check failed (" + problem +
           ") \u2014 splits announced since the last check were not applied in this run";
}

// A negative completed counts as 0 in both figures, so they still add up to cardCount.
std::optional<std::string> notRunText(std::int64_t completed, std::int64_t cardCount) {
    if (completed >= cardCount) return std::nullopt;
    const std::string cards =
        platform::integerText(cardCount) + (cardCount == 1 ? " card" : " cards");
    return "Of " + cards + ": " + platform::integerText(std::max<std::int64_t>(completed, 0)) +
           " ran \u00b7 " +
           platform::integerText(cardCount - std::max<std::int64_t>(completed, 0)) +
           " not run (cancelled)";
}

std::vector<std::string> failedCardLines(const std::vector<std::string>& failedCards) {
    std::vector<std::string> lines;
    lines.reserve(failedCards.size());
    for (const auto& card : failedCards) lines.push_back("Failed: " + card);
    return lines;
}

// Lines are added in reading order: the service's state, the card counts, then the failures. The
// offline and problem sentences are independent, so both appear if both are given.
std::optional<std::string> runDataNote(std::int64_t noHistory, std::int64_t completed,
                                       std::int64_t cardCount, bool forWantOfKey, bool madeOffline,
                                       const std::vector<std::string>& failedCards,
                                       const std::string& marketDataProblem, bool countNotRun) {
    std::vector<std::string> lines;
    if (madeOffline) lines.emplace_back(kOfflineRunText);
    if (!marketDataProblem.empty()) lines.push_back(marketDataProblemText(marketDataProblem));
    // The missing-history sentence already counts the cards not run, so the cancelled line is only
    // an alternative to it; adding both would count those cards twice. With no missing history, 40
    // of 160 completed and countNotRun set, the line reads 40 ran and 120 not run.
    if (auto missing = missingHistoryText(noHistory, completed, cardCount, forWantOfKey)) {
        lines.push_back(std::move(*missing));
    } else if (countNotRun && completed < cardCount) {
        // As the log counts them; with none run, the plain count.
        if (completed <= 0)
            lines.push_back(platform::integerText(cardCount) +
                            (cardCount == 1 ? " card" : " cards") + " not run (cancelled)");
        else if (auto notRun = notRunText(completed, cardCount))
            lines.push_back(std::move(*notRun));
    }
    // Two failed cards add three lines: the count, then one for each card in the order given.
    if (!failedCards.empty()) {
        const auto n = static_cast<std::int64_t>(failedCards.size());
        lines.push_back(platform::integerText(n) + (n == 1 ? " card" : " cards") +
                        " failed \u2014 left out of the results");
        for (auto& line : failedCardLines(failedCards)) lines.push_back(std::move(line));
    }
    if (lines.empty()) return std::nullopt;
    // Newlines go between lines only, so a single line stays without a trailing break.
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
    return text;
}

}  // namespace quillex::runall
