/*
 * Builds the disclosure's titled paragraphs and hands out one shared, read-only list of them. The
 * first call to sections() runs makeSections() and keeps the result; later calls return the same
 * vector. The disclosure view walks that list from front to back and lays out a title and a body
 * for each entry. The acceptance paragraph takes its number from disclaimerVersion, the constant
 * the store also writes on acceptance, so the text the user agreed to and the stored record name
 * the same version.
 */
#include "app/QuillexDisclaimerCopy.h"

namespace quillex::app {
namespace {

// The order here is the order on screen, as the view adds one block per entry. Raising
// disclaimerVersion changes the number in the last paragraph but does not ask a user again who
// accepted before, because the store takes any stored version above 0 as accepted.
std::vector<QuillexDisclaimerCopy::Section> makeSections() {
    auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
    return {
        {text("What Quillex is"),
         text("Quillex replays historical market data against the patterns and settings you "
              "choose so you can study how a strategy might have behaved in the past. It is a "
              "research and education product. It does not connect to Interactive Brokers, does "
              "not submit live or paper orders, and does not manage a brokerage account for "
              "you.")},
        {text("Results are hypothetical"),
         text("Every equity curve, win rate, and P/L figure you see here is a simulation. "
              "Backtests often omit or simplify real-world frictions \u2014 slippage, spreads, "
              "commissions, borrow fees, partial fills, halts, gaps, and limited liquidity. A "
              "strong result in Quillex does not mean the same approach will work with real "
              "money. Past performance is not indicative of future results.")},
        {text("Not investment advice"),
         text("Nothing in Quillex is a recommendation, solicitation, or offer to buy or sell any "
              "security. The authors and distributors do not provide investment, legal, tax, or "
              "accounting advice. You alone decide whether any idea, setting, or symbol is "
              "suitable for you.")},
        {text("Data & your credentials"),
         text("Historical candles come from the Alpaca market-data credentials you provide. "
              "The bundled starter histories are generated samples, not market data. "
              "Coverage, adjustments, and availability are subject to that provider\u2019s "
              "terms and your subscription. We do not guarantee that any series is complete, "
              "correctly adjusted, or free of gaps or vendor errors.")},
        {text("No warranty"),
         text("Quillex is provided \u201cas is,\u201d without warranties of any kind. Software "
              "can contain bugs; settings can be misconfigured; simulated performance can "
              "mislead. Use is at your sole risk. By continuing you accept that "
              "responsibility.")},
        {text("On-device alerts"),
         text("After you continue, your desktop may show local banners when a backtest "
              "finishes. Those alerts stay on this computer \u2014 they are not sent to your "
              "phone or any other device. You can turn them off later in your desktop\u2019s "
              "notification settings.")},
        {text("Acceptance"),
         text("By clicking \u201cAccept & Continue,\u201d you confirm you have read this note "
              "(version ") +
             QString::number(disclaimerVersion) +
             text(") and agree to use Quillex on these terms. If you do not agree, choose "
                  "Decline & Quit. Your acceptance is stored only on this computer.")},
    };
}

}  // namespace

const std::vector<QuillexDisclaimerCopy::Section>& QuillexDisclaimerCopy::sections() {
    // A function-local static is initialised on first use, and by one thread only, so the returned
    // reference stays valid for callers to keep without copying the texts.
    static const std::vector<Section> kSections = makeSections();
    return kSections;
}

}  // namespace quillex::app
