#include "runall/MissingHistoryText.h"

#include "marketdata/AlpacaError.h"
#include "platform/NumberText.h"

namespace quillex::runall {

bool isMissingMarketDataKey(const marketdata::CandleRequestError& error) {
    return error.domain == marketdata::kAlpacaErrorDomain &&
           error.code == static_cast<int>(marketdata::AlpacaError::Case::missingCredentials);
}

std::optional<std::string> missingHistoryText(std::int64_t noHistory, std::int64_t cardCount,
                                              bool forWantOfKey) {
    if (noHistory <= 0) return std::nullopt;
    std::string text = platform::integerText(noHistory) + " of " +
                       platform::integerText(cardCount) + (cardCount == 1 ? " card" : " cards") +
                       " had no history \u2014 ";
    text += forWantOfKey ? "add a market-data key" : "their candles could not be loaded";
    return text;
}

std::optional<std::string> runDataNote(std::int64_t noHistory, std::int64_t cardCount,
                                       bool forWantOfKey, bool madeOffline) {
    std::optional<std::string> missing = missingHistoryText(noHistory, cardCount, forWantOfKey);
    if (!madeOffline) return missing;
    std::string text = kOfflineRunText;
    if (missing) text += "\n" + *missing;
    return text;
}

}  // namespace quillex::runall
