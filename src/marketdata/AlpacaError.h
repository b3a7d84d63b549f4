#pragma once
// The errors of the Alpaca bars client, with their fixed user-facing texts.
#include <string>
#include <string_view>

#include "marketdata/CandleProvider.h"

namespace quillex::marketdata {

inline constexpr std::string_view kAlpacaErrorDomain = "AlpacaError";
// What a request the service refused for its keys (HTTP 401 or 403) says.
inline constexpr std::string_view kKeyRefusedText =
    "Alpaca key refused \u2014 check the keys in Connect Alpaca";

class AlpacaError {
public:
    // Raw values are the codes the error carries as a CandleRequestError.
    enum class Case { http = 0, noData = 1, missingCredentials = 2, invalidResponse = 3 };

    static AlpacaError http(int status, std::string message);
    static AlpacaError noData(std::string symbol);
    static AlpacaError missingCredentials();
    static AlpacaError invalidResponse();

    Case kind() const { return kind_; }
    int status() const { return status_; }                // http only
    const std::string& message() const { return text_; }  // http only
    const std::string& symbol() const { return text_; }   // noData only

    // "Alpaca returned 429: slow down", "Alpaca returned no bars for AAPL.", kKeyRefusedText
    // for 401 and 403, …
    std::string description() const;
    // The error as a completion carries it: domain "AlpacaError", code = the case.
    CandleRequestError requestError() const;

    bool operator==(const AlpacaError&) const = default;

private:
    AlpacaError(Case kind, int status, std::string text)
        : kind_(kind), status_(status), text_(std::move(text)) {}
    Case kind_;
    int status_ = 0;
    std::string text_;
};

}  // namespace quillex::marketdata
