#pragma once
// The broker account of a live session. No broker is ever linked here: the snapshot and the
// last fetch error stay none for the whole process and nothing can set them; the card views
// still ask it for their symbol's exposure and then show no broker position.
#include <QObject>
#include <optional>
#include <string>
#include <string_view>

#include "session/BrokerAccountSnapshot.h"

namespace quillex::session {

class BrokerAccountSnapshotStore final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The process-wide store, created on first use.
    static BrokerAccountSnapshotStore& shared();

    const std::optional<BrokerAccountSnapshot>& snapshot() const { return snapshot_; }
    const std::optional<std::string>& lastFetchError() const { return lastFetchError_; }

    // The snapshot's position in the ticker; none without a snapshot, which is always.
    std::optional<BrokerSymbolExposure> exposure(std::string_view ticker) const;

private:
    const std::optional<BrokerAccountSnapshot> snapshot_;
    const std::optional<std::string> lastFetchError_;
};

}  // namespace quillex::session
