// A stand-in of the market-data service's bars API on this machine, for measuring the
// application's downloads without the real service (never shipped). It answers
//   GET /v2/stocks/{SYMBOL}/bars?timeframe=15Min&start=…&end=…&limit=…&page_token=…
// with generated regular-session bars (the same bars for the same symbol on every run: a
// sample walk over 1-minute bars, aggregated to the timeframe), honouring the range (both ends
// included), `limit` (default 1000, at most 10 000) and opaque page tokens; the body is gzip
// when the client accepts it. Corporate actions (GET /v1/corporate-actions) come back empty.
// Requests without both key headers get 401; more than --per-minute requests within a
// minute get 429, as the service does.
//
// To play a poor service by hand:
//   --retry-after auto|S   each 429 carries `Retry-After`: the seconds until the limit admits
//                          the next request (auto), or S seconds
//   --stall-page N         the Nth bars request (counted from 1) sends nothing for
//                          --stall-seconds (default 20), then answers; once
//   --splits-never-answer 1  corporate-actions requests are accepted and never answered
//
//   quillex_bars_service_standin [--port N] [--per-minute N] [--first-date YYYY-MM-DD]
//                                [--retry-after auto|S] [--stall-page N [--stall-seconds S]]
//                                [--splits-never-answer 1]
//   quillex_bars_service_standin --fill-cache FOLDER --symbols A,B,… [--months N]
//
// The second form writes, without serving, the windows a first Run All would download from
// the stand-in (15m, 10m, 5m and 3m, the last N months, default 120, ending 16 minutes ago)
// into a candle-cache folder, through the application's own cache writer: a cache-hit run can
// be measured without first waiting out the paced download.
//
// It prints "listening on http://127.0.0.1:<port>" and, every 30 s and at exit (Ctrl-C),
// the requests, bars pages, connections (client addresses and ports seen), 429s and bytes
// sent. GET /stats answers the same as JSON. Point the application at it with
// QUILLEX_MARKET_DATA_URL=http://127.0.0.1:<port> and any stored key pair.
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "marketdata/AlpacaWireFormat.h"
#include "marketdata/CandleMergeAndTrim.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/CivilCalendar.h"
#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"

namespace {

using quillex::marketdata::Candlestick;
namespace platform = quillex::platform;
namespace marketdata = quillex::marketdata;

constexpr std::size_t kDefaultLimit = 1000;
constexpr std::size_t kMaxLimit = 10000;
constexpr const char* kJsonType = "application/json; charset=UTF-8";

struct Stats {
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> barsPages{0};
    std::atomic<std::uint64_t> barsSent{0};
    std::atomic<std::uint64_t> tooMany{0};
    std::atomic<std::uint64_t> bytesSent{0};
    std::mutex mutex;
    std::set<std::pair<std::string, int>> peers;  // one per connection a client opened

    std::string json() {
        std::size_t connections = 0;
        {
            std::lock_guard lock(mutex);
            connections = peers.size();
        }
        return "{\"requests\":" + std::to_string(requests.load()) +
               ",\"bars_pages\":" + std::to_string(barsPages.load()) +
               ",\"bars\":" + std::to_string(barsSent.load()) +
               ",\"connections\":" + std::to_string(connections) +
               ",\"too_many_requests\":" + std::to_string(tooMany.load()) +
               ",\"bytes_sent\":" + std::to_string(bytesSent.load()) + "}";
    }
};

// Requests of the last minute, for the service's rate limit.
class RateLimit {
public:
    explicit RateLimit(std::size_t perMinute) : perMinute_(perMinute) {}
    // Nothing when admitted; else the whole seconds until the next request would be.
    std::optional<long long> admit() {
        if (perMinute_ == 0) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        while (!times_.empty() && now - times_.front() >= std::chrono::minutes(1))
            times_.pop_front();
        if (times_.size() >= perMinute_) {
            const auto wait = times_.front() + std::chrono::minutes(1) - now;
            return std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
        }
        times_.push_back(now);
        return std::nullopt;
    }

private:
    std::size_t perMinute_;
    std::mutex mutex_;
    std::deque<std::chrono::steady_clock::time_point> times_;
};

std::uint64_t textHash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// The bars of a symbol at one timeframe over the whole span, made on first use. The most
// recent few series are kept; a download asks for one series page after page.
class SeriesStore {
public:
    SeriesStore(platform::CivilDate first, platform::CivilDate last) : first_(first), last_(last) {}

    std::shared_ptr<const std::vector<Candlestick>> series(const std::string& symbol, int minutes) {
        const std::string key = symbol + "|" + std::to_string(minutes);
        std::lock_guard lock(mutex_);
        for (auto it = recent_.begin(); it != recent_.end(); ++it) {
            if (it->first != key) continue;
            recent_.splice(recent_.begin(), recent_, it);
            return recent_.front().second;
        }
        const std::uint64_t h = textHash(symbol);
        marketdata::SampleHistorySpec spec;
        spec.symbol = symbol;
        spec.referencePrice = 20.0 + static_cast<double>(h % 38000) / 100.0;
        spec.seed = h | 1;
        auto bars =
            std::make_shared<const std::vector<Candlestick>>(marketdata::aggregateSessionBars(
                marketdata::generateSampleMinuteBars(spec, first_, last_), minutes));
        recent_.emplace_front(key, bars);
        if (recent_.size() > kKept) recent_.pop_back();
        return bars;
    }

private:
    static constexpr std::size_t kKept = 8;
    platform::CivilDate first_;
    platform::CivilDate last_;
    std::mutex mutex_;
    std::list<std::pair<std::string, std::shared_ptr<const std::vector<Candlestick>>>> recent_;
};

// "15Min" → 15; nothing for what the stand-in does not make (bars must divide the session).
std::optional<int> timeframeMinutes(const std::string& text) {
    int value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000)
        value = value * 10 + (text[i++] - '0');
    const std::string unit = text.substr(i);
    if (unit == "Hour")
        value *= 60;
    else if (unit != "Min" && unit != "T")
        return std::nullopt;
    if (value <= 0 || platform::kRegularSessionMinutes % value != 0) return std::nullopt;
    return value;
}

// Tokens look like the service's: base64 text, opaque to the client.
std::string base64(std::string_view in) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string pageToken(const std::string& symbol, int minutes, std::size_t index) {
    return base64(symbol + "|" + std::to_string(minutes) + "|" + std::to_string(index));
}

std::optional<std::size_t> tokenIndex(const std::string& token, const std::string& symbol,
                                      int minutes) {
    const std::string prefix = symbol + "|" + std::to_string(minutes) + "|";
    std::string decoded;
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned buffer = 0;
    int bits = 0;
    for (char c : token) {
        if (c == '=') break;
        const std::size_t v = kDigits.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if (decoded.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string rest = decoded.substr(prefix.size());
    if (rest.empty() || rest.size() > 12) return std::nullopt;
    std::size_t index = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

std::string gzip(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void appendBar(std::string& out, const Candlestick& c) {
    char buffer[256];
    const int n = std::snprintf(
        buffer, sizeof buffer,
        "{\"t\":\"%s\",\"o\":%.2f,\"h\":%.2f,\"l\":%.2f,\"c\":%.2f,\"v\":%.0f,\"n\":%.0f,"
        "\"vw\":%.4f}",
        marketdata::alpacaRequestTime(c.timestamp).c_str(), c.open, c.high, c.low, c.close,
        c.volume, std::max(1.0, c.volume / 150.0), (c.open + c.high + c.low + c.close) / 4.0);
    out.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

void sendJson(const httplib::Request& req, httplib::Response& res, Stats& stats, int status,
              std::string body) {
    res.status = status;
    const std::string accepted = req.get_header_value("Accept-Encoding");
    if (accepted.find("gzip") != std::string::npos) {
        body = gzip(body);
        res.set_header("Content-Encoding", "gzip");
    }
    stats.bytesSent += body.size();
    res.set_content(std::move(body), kJsonType);
}

std::string messageBody(std::string_view message) {
    return "{\"message\":\"" + std::string(message) + "\"}";
}

// What the stand-in plays besides the plain service.
struct Play {
    std::optional<long long> retryAfter;  // 0: the limit's own wait
    std::uint64_t stallRequest = 0;       // the bars request that stalls once (from 1)
    int stallSeconds = 20;
    bool splitsNeverAnswer = false;
};

// Holds a handler thread until the time passes or the server stops.
class Holds {
public:
    void hold(std::chrono::steady_clock::duration length) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, length, [this] { return stopping_; });
    }
    void holdForever() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_; });
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
};

// Admission common to every route: counted, keyed, within the rate. False: answered here.
bool admit(const httplib::Request& req, httplib::Response& res, Stats& stats, RateLimit& rate,
           const Play& play) {
    ++stats.requests;
    {
        std::lock_guard lock(stats.mutex);
        stats.peers.emplace(req.remote_addr, req.remote_port);
    }
    if (req.get_header_value("APCA-API-KEY-ID").empty() ||
        req.get_header_value("APCA-API-SECRET-KEY").empty()) {
        sendJson(req, res, stats, 401, messageBody("unauthorized."));
        return false;
    }
    if (const auto wait = rate.admit()) {
        ++stats.tooMany;
        if (play.retryAfter)
            res.set_header("Retry-After",
                           std::to_string(*play.retryAfter > 0 ? *play.retryAfter : *wait));
        sendJson(req, res, stats, 429, messageBody("too many requests."));
        return false;
    }
    return true;
}

void serveBars(const httplib::Request& req, httplib::Response& res, Stats& stats,
               SeriesStore& store) {
    const std::string symbol = req.matches[1];
    const auto minutes = timeframeMinutes(req.get_param_value("timeframe"));
    if (!minutes) return sendJson(req, res, stats, 422, messageBody("invalid timeframe"));
    const auto start = marketdata::parseAlpacaTimestamp(req.get_param_value("start"));
    const auto end = req.has_param("end")
                         ? marketdata::parseAlpacaTimestamp(req.get_param_value("end"))
                         : std::optional<double>(1e18);
    if (!start || !end) return sendJson(req, res, stats, 422, messageBody("invalid start or end"));
    std::size_t limit = kDefaultLimit;
    if (req.has_param("limit")) {
        const long long asked = std::atoll(req.get_param_value("limit").c_str());
        if (asked < 1 || asked > static_cast<long long>(kMaxLimit))
            return sendJson(req, res, stats, 422, messageBody("invalid limit"));
        limit = static_cast<std::size_t>(asked);
    }

    const auto series = store.series(symbol, *minutes);
    auto first = std::lower_bound(series->begin(), series->end(), *start,
                                  [](const Candlestick& c, double t) { return c.timestamp < t; });
    auto last = std::upper_bound(series->begin(), series->end(), *end,
                                 [](double t, const Candlestick& c) { return t < c.timestamp; });
    std::size_t from = static_cast<std::size_t>(first - series->begin());
    const std::size_t to = static_cast<std::size_t>(std::max(first, last) - series->begin());
    if (req.has_param("page_token")) {
        const auto index = tokenIndex(req.get_param_value("page_token"), symbol, *minutes);
        if (!index || *index < from || *index > to)
            return sendJson(req, res, stats, 400, messageBody("invalid page token"));
        from = *index;
    }
    const std::size_t upTo = std::min(to, from + limit);

    std::string body = "{\"bars\":[";
    body.reserve(128 + (upTo - from) * 120);
    for (std::size_t i = from; i < upTo; ++i) {
        if (i > from) body += ',';
        appendBar(body, (*series)[i]);
    }
    body += "],\"symbol\":\"" + symbol + "\",\"next_page_token\":";
    body += upTo < to ? "\"" + pageToken(symbol, *minutes, upTo) + "\"" : std::string("null");
    body += "}";
    ++stats.barsPages;
    stats.barsSent += upTo - from;
    sendJson(req, res, stats, 200, std::move(body));
}

std::optional<platform::CivilDate> civilDate(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return std::nullopt;
    return platform::CivilDate{y, m, d};
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        if (comma > from) out.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

int fillCache(SeriesStore& store, const std::string& folder,
              const std::vector<std::string>& symbols, std::int64_t months, double now) {
    marketdata::HistoricalCandleCache cache{std::filesystem::path(folder)};
    const double end = now - 16 * 60;  // the provider's cutoff
    std::size_t windows = 0, candles = 0;
    for (const char* tf : {"15m", "10m", "5m", "3m"}) {
        for (const auto& symbol : symbols) {
            const auto series = store.series(symbol, std::atoi(tf));
            std::vector<Candlestick> window;
            for (const auto& c : *series)
                if (c.timestamp <= end) window.push_back(c);
            window = marketdata::trimCandlesToMonths(std::move(window), months, now);
            candles += window.size();
            cache.saveCachedCandles(symbol, tf, months, std::move(window));
            ++windows;
        }
        cache.waitForQueuedWork();
    }
    std::printf("wrote %zu windows, %zu candles, into %s\n", windows, candles, folder.c_str());
    return 0;
}

std::atomic<bool> gStopRequested{false};

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::size_t perMinute = 200;
    platform::CivilDate first{2014, 1, 2};
    std::string fillFolder;
    std::vector<std::string> fillSymbols;
    std::int64_t fillMonths = 120;
    Play play;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port")
            port = std::atoi(value.c_str());
        else if (name == "--fill-cache")
            fillFolder = value;
        else if (name == "--symbols")
            fillSymbols = splitList(value);
        else if (name == "--months")
            fillMonths = std::atoll(value.c_str());
        else if (name == "--per-minute")
            perMinute = static_cast<std::size_t>(std::atoll(value.c_str()));
        else if (name == "--first-date" && civilDate(value))
            first = *civilDate(value);
        else if (name == "--retry-after")
            play.retryAfter = value == "auto" ? 0 : std::max(1LL, std::atoll(value.c_str()));
        else if (name == "--stall-page")
            play.stallRequest =
                static_cast<std::uint64_t>(std::max(0LL, std::atoll(value.c_str())));
        else if (name == "--stall-seconds")
            play.stallSeconds = std::max(1, std::atoi(value.c_str()));
        else if (name == "--splits-never-answer")
            play.splitsNeverAnswer = value != "0";
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    // The bars run up to today (New York), so every request's range is covered.
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const platform::CivilDate last = platform::NewYorkTime::date(nowSeconds);

    Stats stats;
    RateLimit rate(perMinute);
    SeriesStore store(first, last);
    if (!fillFolder.empty())
        return fillCache(store, fillFolder, fillSymbols, fillMonths,
                         static_cast<double>(nowSeconds));
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // Every card's client keeps its connection open, and httplib gives each open connection a
    // thread of its pool: with the default 8, the ninth client would wait for a free one.
    server.new_task_queue = [] { return new httplib::ThreadPool(512); };
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    Holds holds;
    std::atomic<std::uint64_t> barsRequests{0};
    server.Get(R"(/v2/stocks/([A-Za-z.]{1,10})/bars)", [&](const httplib::Request& req,
                                                           httplib::Response& res) {
        if (!admit(req, res, stats, rate, play)) return;
        if (++barsRequests == play.stallRequest) {
            std::printf("stalling bars request %llu for %d s\n",
                        static_cast<unsigned long long>(play.stallRequest), play.stallSeconds);
            std::fflush(stdout);
            holds.hold(std::chrono::seconds(play.stallSeconds));
        }
        serveBars(req, res, stats, store);
    });
    server.Get("/v1/corporate-actions", [&](const httplib::Request& req, httplib::Response& res) {
        if (!admit(req, res, stats, rate, play)) return;
        // Accepted, and nothing is sent until the stand-in stops.
        if (play.splitsNeverAnswer) return holds.holdForever();
        sendJson(req, res, stats, 200, "{\"corporate_actions\":{},\"next_page_token\":null}");
    });
    server.Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(stats.json(), kJsonType);
    });

    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                               : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "could not bind 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", bound);
    std::fflush(stdout);

    // A signal only raises the flag (nothing else is safe there); the reporter stops the
    // server and lets the held requests go.
    std::signal(SIGINT, [](int) { gStopRequested = true; });
    std::signal(SIGTERM, [](int) { gStopRequested = true; });
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        int ticks = 0;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (gStopRequested.exchange(false)) {
                holds.stop();
                server.stop();
            }
            if (++ticks % 120 == 0) std::printf("%s\n", stats.json().c_str()), std::fflush(stdout);
        }
    });
    server.listen_after_bind();
    done = true;
    reporter.join();
    std::printf("%s\n", stats.json().c_str());
    return 0;
}
