#pragma once
// One side of a pattern engine's book of open simulated positions: the keys of the open
// positions in opening order, and each key's entry price, take-profit level, entry time,
// stop-loss level and quantity. Each value keeps its presence on its own: an entry price
// can be present with no value, a key can stay listed after its price is removed, and a
// stop-loss level can outlive the listing of its key. A manager holds at most one position
// at a time, so the book is a short flat list searched from the front; a step that opens or
// closes nothing allocates nothing.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::engine {

class PositionBook {
public:
    // A position's minimum-hold end and option-hold expiry, for the entry time `forEntry`.
    struct ExitTimes {
        std::optional<double> forEntry;
        std::optional<double> holdEnd;
        std::optional<double> expiry;
    };

    struct Record {
        std::string key;
        bool listed = false;  // the key is in the open list
        // Present with an optional value, like a dictionary of optionals.
        std::optional<std::optional<double>> entryPrice;
        std::optional<double> tpTargetPrice;
        std::optional<std::optional<double>> entryTimestamp;  // Unix seconds
        std::optional<double> slTargetPrice;                  // 0 = no stop
        std::optional<double> quantity;                       // shares
        // Worked out by the exits on first use; not a value of the book.
        mutable ExitTimes exitTimes;

        bool holdsNothing() const {
            return !listed && !entryPrice && !tpTargetPrice && !entryTimestamp && !slTargetPrice &&
                   !quantity;
        }
        // The recorded entry price when present, holding a value and above 0.
        std::optional<double> positiveEntryPrice() const {
            if (entryPrice && *entryPrice && **entryPrice > 0) return **entryPrice;
            return std::nullopt;
        }
    };

    PositionBook() { records_.reserve(kReserved); }

    // ---- The open list ---------------------------------------------------------------------
    std::size_t listedCount() const {
        return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                      [](const Record& r) { return r.listed; }));
    }
    bool empty() const { return listedCount() == 0; }
    bool isListed(std::string_view key) const {
        const Record* r = find(key);
        return r && r->listed;
    }
    // The listed keys in opening order (allocates; for reports and tests).
    std::vector<std::string> listedKeys() const {
        std::vector<std::string> keys;
        for (const Record& r : records_)
            if (r.listed) keys.push_back(r.key);
        return keys;
    }
    // f(const Record&) for each listed key in opening order.
    template <typename F>
    void forEachListed(F&& f) const {
        for (const Record& r : records_)
            if (r.listed) f(r);
    }
    // Appends the key to the open list; a key already listed stays where it is.
    void list(std::string_view key) {
        if (Record* r = find(key)) {
            if (r->listed) return;
            // A record that outlived its listing moves to the back: the list is in opening order.
            Record moved = std::move(*r);
            records_.erase(records_.begin() + (r - records_.data()));
            moved.listed = true;
            records_.push_back(std::move(moved));
            return;
        }
        Record& r = records_.emplace_back();
        r.key.assign(key);
        r.listed = true;
    }
    // list(key) for a key held whole: a new key is moved in, not copied. Returns its record.
    Record& listOwned(std::string key) {
        if (find(key)) {
            list(key);
            return *find(key);
        }
        Record& r = records_.emplace_back();
        r.key = std::move(key);
        r.listed = true;
        return r;
    }
    // Removes the key from the open list; its values stay.
    void unlist(std::string_view key) {
        if (Record* r = find(key)) {
            r->listed = false;
            pruneAt(static_cast<std::size_t>(r - records_.data()));
        }
    }
    // Removes from the open list every key for which keep(record) is false; values stay and
    // kept keys keep their order.
    template <typename Keep>
    void unlistUnless(Keep&& keep) {
        for (std::size_t i = 0; i < records_.size();) {
            Record& r = records_[i];
            if (r.listed && !keep(static_cast<const Record&>(r))) {
                r.listed = false;
                if (r.holdsNothing()) {
                    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            ++i;
        }
    }

    // ---- Values ----------------------------------------------------------------------------
    const Record* find(std::string_view key) const {
        for (const Record& r : records_)
            if (r.key == key) return &r;
        return nullptr;
    }
    Record* find(std::string_view key) {
        for (Record& r : records_)
            if (r.key == key) return &r;
        return nullptr;
    }
    // The key's record, made (unlisted, every value absent) when missing.
    Record& values(std::string_view key) {
        if (Record* r = find(key)) return *r;
        Record& r = records_.emplace_back();
        r.key.assign(key);
        return r;
    }
    // Removes one value of the key, e.g. erase<&Record::slTargetPrice>(key).
    template <auto Field>
    void erase(std::string_view key) {
        if (Record* r = find(key)) {
            r->*Field = std::nullopt;
            pruneAt(static_cast<std::size_t>(r - records_.data()));
        }
    }
    const std::vector<Record>& records() const { return records_; }

    // Empties the list and every value.
    void clear() { records_.clear(); }

private:
    static constexpr std::size_t kReserved = 4;

    void pruneAt(std::size_t i) {
        if (records_[i].holdsNothing())
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    std::vector<Record> records_;  // listed ones in opening order
};

// A per-key value beside the two sides of the book (the entry volatility), and the keys whose
// take profit is deferred: short flat lists, like the book.
class PositionKeyValues {
public:
    std::optional<double> value(std::string_view key) const {
        for (const auto& [k, v] : entries_)
            if (k == key) return v;
        return std::nullopt;
    }
    void set(std::string_view key, double v) {
        for (auto& [k, old] : entries_)
            if (k == key) {
                old = v;
                return;
            }
        entries_.emplace_back(std::string(key), v);
    }
    void erase(std::string_view key) {
        std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, double>> entries_;
};

class PositionKeySet {
public:
    // Room for the keys a manager defers (one position at a time, a few at most), made when
    // the manager is built: a deferral on a quiet candle never allocates.
    PositionKeySet() {
        keys_.resize(kReserved);
        for (std::string& k : keys_) k.reserve(kKeyCapacity);
    }
    bool contains(std::string_view key) const {
        return std::find(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(count_), key) !=
               keys_.begin() + static_cast<std::ptrdiff_t>(count_);
    }
    // True when the key was not there before.
    bool insert(std::string_view key) {
        if (contains(key)) return false;
        if (count_ == keys_.size()) keys_.emplace_back();
        keys_[count_++].assign(key);  // reuses the slot's storage
        return true;
    }
    // Order is not kept: the last key moves into the freed slot, whose storage stays for reuse.
    void erase(std::string_view key) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (keys_[i] != key) continue;
            std::swap(keys_[i], keys_[--count_]);
            return;
        }
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    static constexpr std::size_t kReserved = 2;
    static constexpr std::size_t kKeyCapacity = 48;
    std::vector<std::string> keys_;
    std::size_t count_ = 0;
};

}  // namespace quillex::engine
