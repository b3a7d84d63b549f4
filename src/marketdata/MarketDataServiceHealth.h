#pragma once
// What this app last learnt of the market-data service from its own requests: that it
// answers (or nothing yet), that it cannot be reached, that it refuses the stored key, that
// it keeps failing, or that it takes requests and never answers them. The dashboard's Alpaca
// badge shows it, so a stored key is not shown as a working connection while nothing gets
// through.
//
// Requests report from any thread; `changed` is emitted on the main thread.
#include <QObject>
#include <mutex>
#include <optional>
#include <string>

namespace quillex::marketdata {

class MarketDataServiceHealth : public QObject {
    Q_OBJECT

public:
    enum class State { answering, unreachable, keyRefused, failing, notAnswering };
    struct Snapshot {
        State state = State::answering;  // also before any request
        std::string reason;  // the transport's description, while unreachable or not answering
        int status = 0;      // the HTTP status, while the key is refused or failing
        bool operator==(const Snapshot&) const = default;
    };

    explicit MarketDataServiceHealth(QObject* parent = nullptr);
    // The one of the process, made on first use (on any thread); it belongs to the main thread.
    static MarketDataServiceHealth& shared();

    // Any thread.
    void noteSucceeded();  // the service served a request
    // The service answered, with whatever status: it is neither unreachable nor silent.
    void noteReached();
    void noteUnreachable(const std::string& reason);
    void noteKeyRefused(int status);
    void noteFailing(int status);
    void noteNotAnswering(const std::string& reason);
    // Back to "answering" (the keys were changed, or a test starts afresh).
    void reset();

    Snapshot snapshot() const;

    // "Alpaca unreachable", "Alpaca key refused", "Alpaca failing (HTTP 500)", "Alpaca not
    // answering"; nothing while the service answers.
    static std::optional<std::string> problemTitle(const Snapshot& s);

Q_SIGNALS:
    void changed();

private:
    void set(Snapshot next);
    void emitChanged();

    mutable std::mutex mutex_;
    Snapshot current_;
};

}  // namespace quillex::marketdata
