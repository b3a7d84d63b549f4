/*
 * Answers a ticker's exposure from the stored account as a copy, or none without an account or
 * entry.
 */
#include "session/BrokerAccountSnapshotStore.h"

namespace quillex::session {

BrokerAccountSnapshotStore& BrokerAccountSnapshotStore::shared() {
    static auto* store = new BrokerAccountSnapshotStore();  // lives until the process ends
    return *store;
}

std::optional<BrokerSymbolExposure> BrokerAccountSnapshotStore::exposure(
    std::string_view ticker) const {
    if (!snapshot_) return std::nullopt;
    // The map compares std::string keys only, so the view is copied first.
    auto it = snapshot_->bySymbol.find(std::string(ticker));
    if (it == snapshot_->bySymbol.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillex::session
