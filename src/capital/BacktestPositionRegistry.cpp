#include "capital/BacktestPositionRegistry.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace quillex::capital {

std::string positionRegistryKey(std::string_view symbol, std::string_view timeframe,
                                signals::Pattern pattern, bool isLong, double openTime) {
    std::string key = platform::upperCasedSymbol(symbol);
    key.reserve(key.size() + timeframe.size() + 24);
    key += '|';
    key += timeframe;
    key += '|';
    platform::appendInteger(key, static_cast<std::int64_t>(pattern));
    key += isLong ? "|long|" : "|short|";
    // Converting NaN or an out-of-range double to an integer is undefined: such a time keeps
    // its decimal text, which no real opening shares.
    const double whole = std::trunc(openTime);
    if (whole >= -9.2e18 && whole <= 9.2e18)
        platform::appendInteger(key, static_cast<std::int64_t>(whole));
    else
        platform::appendFixed(key, whole, 0);
    return key;
}

BacktestPositionRegistry& BacktestPositionRegistry::shared() {
    static BacktestPositionRegistry registry;
    return registry;
}

void BacktestPositionRegistry::put(std::string key, Entry entry) {
    std::lock_guard guard(lock_);
    if (entriesShared_) {
        entries_ = std::make_shared<Entries>(*entries_);
        entriesShared_ = false;
    }
    entries_->insert_or_assign(std::move(key), entry);
}

std::optional<BacktestPositionRegistry::Entry> BacktestPositionRegistry::entry(
    const std::string& key) const {
    std::lock_guard guard(lock_);
    auto it = entries_->find(key);
    if (it == entries_->end()) return std::nullopt;
    return it->second;
}

void BacktestPositionRegistry::removeAll() {
    // The keys are freed after the lock is released, so replays are not held up by it.
    takeAll();
}

std::shared_ptr<BacktestPositionRegistry::Entries> BacktestPositionRegistry::takeAll() {
    auto fresh = std::make_shared<Entries>();
    std::lock_guard guard(lock_);
    entries_.swap(fresh);
    entriesShared_ = false;
    return fresh;
}

void BacktestPositionRegistry::restoreAll(std::shared_ptr<Entries> entries) {
    if (!entries) entries = std::make_shared<Entries>();
    {
        std::lock_guard guard(lock_);
        entries_.swap(entries);
        entriesShared_ = true;  // a snapshot taken before it was handed over may still read it
    }
    // The entries replaced are freed outside the lock, as in removeAll.
}

std::shared_ptr<const BacktestPositionRegistry::Entries> BacktestPositionRegistry::snapshot()
    const {
    std::lock_guard guard(lock_);
    entriesShared_ = true;
    return entries_;
}

}  // namespace quillex::capital
