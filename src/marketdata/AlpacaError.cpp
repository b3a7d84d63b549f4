/*
 * Builds the errors of the bars client and turns them into their text and the CandleRequestError a
 * completion carries. The factories share one text field, so the kind decides whether it holds a
 * message or a symbol.
 */
#include "marketdata/AlpacaError.h"

namespace quillex::marketdata {

AlpacaError AlpacaError::http(int status, std::string message) {
    return AlpacaError(Case::http, status, std::move(message));
}
AlpacaError AlpacaError::noData(std::string symbol) {
    return AlpacaError(Case::noData, 0, std::move(symbol));
}
AlpacaError AlpacaError::missingCredentials() {
    return AlpacaError(Case::missingCredentials, 0, {});
}
AlpacaError AlpacaError::invalidResponse() {
    return AlpacaError(Case::invalidResponse, 0, {});
}

std::string AlpacaError::description() const {
    switch (kind_) {
        case Case::http:
            // The body of a refusal says nothing the user can act on; where the keys are does.
            if (status_ == 401 || status_ == 403) return std::string(kKeyRefusedText);
            return "Alpaca returned " + std::to_string(status_) + ": " + text_;
        case Case::noData:
            return "Alpaca returned no bars for " + text_ + ".";
        case Case::missingCredentials:
            return "No cached bars for this ticker. Add an Alpaca API key to download history "
                   "(starter tickers ship with the app).";
        case Case::invalidResponse:
            return "Could not parse the response from Alpaca.";
    }
    // Reached when kind_ holds none of the enumerators. The switch has no default, so compilers
    // can warn about a case left out.
    return "Could not parse the response from Alpaca.";
}

CandleRequestError AlpacaError::requestError() const {
    // The enumerator's value goes out as the code, so renumbering Case changes what receivers see.
    return CandleRequestError{std::string(kAlpacaErrorDomain), static_cast<int>(kind_),
                              description()};
}

}  // namespace quillex::marketdata
