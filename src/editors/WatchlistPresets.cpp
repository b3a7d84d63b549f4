/*
 * Builds the entries of the Presets menu from ticker lists which, apart from the store's default
 * list, are held here as function-local statics. Such a list is constructed when its function is
 * first called and then stays at one address until the program exits, so a WatchlistPreset can
 * carry a plain pointer that nobody frees. The menu builder pairs these pointers with hand-written
 * labels, and the public named functions return references to the same objects. Nothing here
 * checks the symbol counts quoted in the labels against the lists, so changing a list means
 * looking at its label too.
 */
#include "editors/WatchlistPresets.h"

#include "session/SymbolListStore.h"
#include "settings/ProductIdentity.h"

namespace quillex::editors {
namespace {

// Fifty symbols that include all 24 of core24Data; removing one here can break that subset
// relation.
const std::vector<std::string>& greatestHitsData() {
    static const std::vector<std::string> list = {
        "AMZU", "SOXL", "FAS",  "TQQQ", "UPRO", "SPXL", "UDOW", "CURE",  "NVDU", "AAPU",
        "JPM",  "BAC",  "CSCO", "CAT",  "WMT",  "COST", "AAPL", "GOOGL", "MSFT", "NFLX",
        "NVDA", "COKE", "USAR", "QQQ",  "SPY",  "DIA",  "XLI",  "XLV",   "SMH",  "CIBR",
        "MAGS", "AIQ",  "PAVE", "EWZ",  "EWY",  "COPX", "URA",  "AVUV",  "TECL", "DFEN",
        "UTSL", "EURL", "MIDU", "SLV",  "GLD",  "XLE",  "META", "LLY",   "TSM",  "TSLA"};
    return list;
}

const std::vector<std::string>& core24Data() {
    static const std::vector<std::string> list = {"AMZU",  "NVDU", "DFEN", "UTSL", "SOXL", "MIDU",
                                                  "FAS",   "TQQQ", "UDOW", "AAPU", "COKE", "WMT",
                                                  "GOOGL", "CSCO", "JPM",  "BAC",  "NFLX", "MSFT",
                                                  "PAVE",  "URA",  "MAGS", "CIBR", "COPX", "EWZ"};
    return list;
}

// The order follows the groups of the menu label: 13 leveraged funds from AMZU to TECL, the 2x
// stocks NVDU and AAPU, 14 stocks from COKE to TSLA, then the ETFs PAVE, URA, COPX and EWT, so 13
// + 2 + 14 + 4 = 33.
const std::vector<std::string>& core33List() {
    static const std::vector<std::string> list = {
        "AMZU", "DFEN", "UTSL", "SOXL", "FAS",  "TQQQ", "UDOW",  "SSO",  "TNA", "CURE", "MIDU",
        "DRN",  "TECL", "NVDU", "AAPU", "COKE", "WMT",  "GOOGL", "CSCO", "JPM", "BAC",  "NFLX",
        "AXON", "ABBV", "COR",  "WST",  "DDOG", "UNH",  "TSLA",  "PAVE", "URA", "COPX", "EWT"};
    return list;
}

// Opens with the same 13 symbols as core33List, in the same order, and also shares NVDU, PAVE,
// URA, COPX and EWT with it. IGV, IBB, ITB and GDX are the four that core33List does not have.
const std::vector<std::string>& core22EtfList() {
    static const std::vector<std::string> list = {
        "AMZU", "DFEN", "UTSL", "SOXL", "FAS",  "TQQQ", "UDOW", "SSO", "TNA", "CURE", "MIDU",
        "DRN",  "TECL", "PAVE", "URA",  "COPX", "EWT",  "NVDU", "IGV", "IBB", "ITB",  "GDX"};
    return list;
}

// Shares no symbol with stocksOnlyData. mixedWatchlist joins the two without looking for
// duplicates, so a ticker put in both would appear twice there.
const std::vector<std::string>& etfOnlyData() {
    static const std::vector<std::string> list = {
        "TQQQ", "QLD",  "DDM",  "SSO",  "UPRO", "TNA", "UWM",  "USD", "XLK",  "ROM",
        "FAS",  "DFEN", "MIDU", "CURE", "UTSL", "DRN", "GLD",  "URA", "PAVE", "COPX",
        "GDX",  "IGV",  "EWT",  "SMH",  "MAGS", "XBI", "CIBR", "AIQ", "QTUM", "AIPO"};
    return list;
}

const std::vector<std::string>& stocksOnlyData() {
    static const std::vector<std::string> list = {
        "NVDU",  "AAPB", "AMZN", "TSLA", "NFLX", "CSCO", "JPM",  "BAC",  "WMT", "COKE",
        "GOOGL", "META", "UNH",  "AXON", "ABBV", "COR",  "WST",  "DDOG", "TSM", "PRIM",
        "MCHP",  "TT",   "DVA",  "ITGR", "INSW", "SRE",  "MSFT", "MSCI", "MCD", "IEX"};
    return list;
}

// Alphabetical and without repeats, which makes a missing or doubled symbol easy to spot. Twenty
// rows of 11 and a last row of 6 give the 226 of the label. The list is fixed and does not consult
// the candle cache, so the two have to be kept in step by hand.
const std::vector<std::string>& allCachedData() {
    static const std::vector<std::string> list = {
        "AAPL", "AAPU", "ABBV", "ABG",  "ACT",  "ADP",  "AGNT", "AIG",  "AIN",  "AIPO",  "AIQ",
        "ALGN", "AMLP", "AMZN", "AMZU", "APD",  "APOG", "ARKK", "AVUV", "AX",   "AXON",  "AZZ",
        "BAC",  "BGC",  "BL",   "BLK",  "BNY",  "BOIL", "BOTZ", "BRC",  "BRZU", "BULZ",  "CAH",
        "CAT",  "CENX", "CGW",  "CHEF", "CIBR", "COKE", "COPP", "COPX", "COR",  "COST",  "CPAY",
        "CSCL", "CSCO", "CURE", "CVX",  "CWEB", "DDOG", "DFEN", "DGII", "DIA",  "DIG",   "DIS",
        "DLX",  "DPST", "DRN",  "DTCR", "DUSL", "DV",   "DVA",  "DVN",  "ECHO", "EDC",   "EFC",
        "EQT",  "ERX",  "EUAD", "EURL", "EVTC", "EWJ",  "EWT",  "EWY",  "EWZ",  "F",     "FAS",
        "FAST", "FDXF", "FNGG", "FNGU", "FUL",  "FXI",  "GDX",  "GLD",  "GO",   "GOOGL", "GRID",
        "GUSH", "HAS",  "HD",   "HON",  "HRL",  "IBB",  "IBIT", "IBKR", "IEX",  "IGV",   "INDA",
        "INSP", "INSW", "IPAR", "IQV",  "ITB",  "ITGR", "IWM",  "JBTM", "JOE",  "JPM",   "KLAC",
        "KNTK", "KO",   "KORU", "KTB",  "KVUE", "LABU", "LBRT", "LIT",  "LKQ",  "LLY",   "LOW",
        "LTH",  "LXP",  "LZB",  "MAGS", "MAR",  "MBGL", "MCD",  "MCHP", "MCO",  "META",  "MHK",
        "MHO",  "MIDU", "MMM",  "MOO",  "MPWR", "MSCI", "MSFT", "MSFU", "MTB",  "NAIL",  "NFLX",
        "NFXL", "NHC",  "NUGT", "NVDA", "NVDU", "NWL",  "OILU", "ORLY", "PAHC", "PARR",  "PAVE",
        "PEB",  "PECO", "PILL", "PIPR", "PM",   "PRIM", "QLD",  "QQQ",  "QTUM", "RAL",   "REG",
        "REMX", "RETL", "REZI", "ROM",  "ROP",  "SCHD", "SCL",  "SCSC", "SHAK", "SILJ",  "SKY",
        "SLV",  "SMH",  "SO",   "SOXL", "SPG",  "SPGI", "SPXL", "SPY",  "SRE",  "SSO",   "SYK",
        "TAN",  "TECL", "TNA",  "TPOR", "TQQQ", "TSLA", "TSM",  "TT",   "UCO",  "UDOW",  "UGL",
        "UNH",  "UPRO", "URA",  "URBN", "URNM", "USAR", "USO",  "UTSL", "UWM",  "VNQ",   "VRSN",
        "VSAT", "VXUS", "WANT", "WDFC", "WEBL", "WMT",  "WST",  "WTW",  "XBI",  "XLE",   "XLF",
        "XLI",  "XLK",  "XLU",  "XLV",  "XOMX", "YINN"};
    return list;
}

// A subset of allCachedData, also alphabetical. The sample is written out rather than drawn at run
// time, so repeated tests see the same 100 tickers.
const std::vector<std::string>& random100Data() {
    static const std::vector<std::string> list = {
        "ABBV", "ABG",  "ACT",  "ADP",  "AGNT", "AIG",  "AIN",  "ALGN", "APD",  "APOG",
        "AX",   "AXON", "AZZ",  "BGC",  "BL",   "BLK",  "BNY",  "BRC",  "CAH",  "CENX",
        "CHEF", "COR",  "CPAY", "DDOG", "DGII", "DLX",  "DV",   "DVA",  "DVN",  "ECHO",
        "EFC",  "EQT",  "EVTC", "F",    "FAST", "FDXF", "FUL",  "GO",   "HAS",  "HON",
        "HRL",  "IBKR", "IEX",  "INSP", "INSW", "IPAR", "IQV",  "ITGR", "JBTM", "JOE",
        "KLAC", "KNTK", "KTB",  "KVUE", "LBRT", "LKQ",  "LOW",  "LTH",  "LXP",  "LZB",
        "MAR",  "MBGL", "MCHP", "MCO",  "MHK",  "MHO",  "MMM",  "MPWR", "MSCI", "MTB",
        "NHC",  "NWL",  "ORLY", "PAHC", "PARR", "PEB",  "PECO", "PIPR", "PM",   "PRIM",
        "RAL",  "REG",  "REZI", "ROP",  "SCL",  "SCSC", "SHAK", "SKY",  "SO",   "SPG",
        "SRE",  "SYK",  "TT",   "UNH",  "URBN", "VRSN", "VSAT", "WDFC", "WST",  "WTW"};
    return list;
}

// All 40 symbols are also in allCachedData.
const std::vector<std::string>& nonLeveragedList() {
    static const std::vector<std::string> list = {
        "SPY",  "QQQ",   "DIA",  "IWM", "XLK",  "XLF",  "XLE",  "XLV",  "XLI",  "XLU",
        "VNQ",  "XBI",   "GLD",  "SLV", "USO",  "COPP", "AAPL", "MSFT", "NVDA", "AMZN",
        "META", "GOOGL", "JPM",  "BAC", "NFLX", "COST", "MCD",  "WMT",  "KO",   "CAT",
        "HD",   "DIS",   "CSCO", "UNH", "MAGS", "QTUM", "SMH",  "FXI",  "CVX",  "USAR"};
    return list;
}

// All 25 symbols are also in allCachedData.
const std::vector<std::string>& autoPicksList() {
    static const std::vector<std::string> list = {
        "SPY",  "QQQ",  "SCHD", "VXUS", "AIQ",  "QTUM", "DTCR", "CIBR", "URA",
        "COPX", "GRID", "PAVE", "AMLP", "INDA", "EWJ",  "EWT",  "EWY",  "EWZ",
        "AVUV", "XLV",  "EUAD", "CGW",  "REMX", "IBIT", "SPGI"};
    return list;
}

// EWJ, EWT, EWY, INDA, FXI and EWZ are also in allCachedData; the other 14 are not.
const std::vector<std::string>& globalList() {
    static const std::vector<std::string> list = {"VWO", "VGK",  "VPL", "EWJ", "EWT", "EWY", "INDA",
                                                  "FXI", "EWS",  "EWA", "THD", "EWG", "EWU", "EWP",
                                                  "EWL", "EPOL", "EWZ", "EWW", "EWC", "ECH"};
    return list;
}

// Has internal linkage and no public accessor, so it can be reached only through the entry added
// for the Quillex product.
const std::vector<std::string>& optionsFriendlyList() {
    static const std::vector<std::string> list = {"IWM",  "TQQQ", "TLT", "EWZ",  "SLV",
                                                  "IBIT", "MARA", "CVX", "SOFI", "UBER",
                                                  "MCD",  "KO",   "WMT", "SBUX", "NKE"};
    return list;
}

}  // namespace

// Returns the object the menu entry points to, not a copy, so a test of this list tests what the
// menu offers. The same holds for the next five functions.
const std::vector<std::string>& greatestHitsWatchlist() {
    return greatestHitsData();
}
const std::vector<std::string>& core24Watchlist() {
    return core24Data();
}
const std::vector<std::string>& etfOnlyWatchlist() {
    return etfOnlyData();
}
const std::vector<std::string>& stocksOnlyWatchlist() {
    return stocksOnlyData();
}
const std::vector<std::string>& allCachedWatchlist() {
    return allCachedData();
}
const std::vector<std::string>& random100Watchlist() {
    return random100Data();
}

// The static's initializer does the join once: the first call copies 30 + 30 symbols and later
// calls return the finished 60. Positions 0 to 29 come from etfOnlyData and 30 to 59 from
// stocksOnlyData.
const std::vector<std::string>& mixedWatchlist() {
    static const std::vector<std::string> list = [] {
        // Taken by value, because the insert has to extend a new vector and leave List 1 at its 30
        // symbols.
        std::vector<std::string> joined = etfOnlyData();
        const auto& stocks = stocksOnlyData();
        joined.insert(joined.end(), stocks.begin(), stocks.end());
        return joined;
    }();
    return list;
}

// Each call returns a new vector that owns its labels but only points to the lists. Presets are
// addressed by index in WatchlistEditorView::applyPreset, so the order of the entries matters as
// well as their content.
std::vector<WatchlistPreset> watchlistPresets(bool quillexApp) {
    std::vector<WatchlistPreset> items = {
        {"Defaults — 40 symbols", &session::SymbolListStore::defaultWatchlist()},
        {"Greatest hits 50 — 10Y winners + gap-fillers (no reverse splits)", &greatestHitsData()},
        {"$30k Core 24 — live starter from Greatest hits", &core24Data()},
        {"$25k Core 33 — live starter (leveraged 13 · 2x stocks 2 · stocks 14 · ETFs 4)",
         &core33List()},
        {"$25k Core 22 ETF — A/B test: 16 stocks → 5 ten-year ETFs", &core22EtfList()},
        {"List 1 · ETFs only 30 — 17 leveraged + 13 ten-year themes", &etfOnlyData()},
        {"List 2 · Stocks only 30 — 4 single-stock 2x + 26 stocks", &stocksOnlyData()},
        {"List 3 · Mixed 60 — List 1 + List 2", &mixedWatchlist()},
        {"All cached 226 — every ticker with 1h candles (no downloads)", &allCachedData()},
        {"Random 100 — overfitting test (S&P 500 + 600 sample)", &random100Data()},
        {"Non-leveraged — liquid 1x 40", &nonLeveragedList(), true},
        {"Auto picks — 25 long-term holds", &autoPicksList()},
        {"Global — 20 country / region ETFs", &globalList()},
    };
    // Appended last so that indexes 0 to 12 mean the same presets with or without it; this one
    // gets index 13. The trailing true asks for a divider above it, as on the non-leveraged entry
    // at index 10.
    if (quillexApp)
        items.push_back({"Options-friendly (Beta) — tight spreads, 6mo ATM < $2k",
                         &optionsFriendlyList(), true});
    return items;
}

// Reads the product on each call and stores nothing; the other overload lets a caller pick the
// product itself.
std::vector<WatchlistPreset> watchlistPresets() {
    return watchlistPresets(settings::isQuillexApp());
}

}  // namespace quillex::editors
