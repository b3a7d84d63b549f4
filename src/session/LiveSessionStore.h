#pragma once
// Whether a live trading session runs. This application trades nothing live, so the store
// stays inactive for the whole process; it exists so the cards and sheets have something to
// observe, and offers no way to change it.
#include <QObject>

namespace quillex::session {

class LiveSessionStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive CONSTANT)

public:
    using QObject::QObject;

    // The process-wide store, created on first use.
    static LiveSessionStore& shared();

    bool isActive() const { return false; }
};

}  // namespace quillex::session
