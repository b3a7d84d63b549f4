#pragma once
// Test mode: off from creation, switched on by the start-up routine as its last step and never
// off again; not persisted. While it is on, a finished run rebuilds the deployed-capital book
// from the cards' summaries.
#include <QObject>

namespace quillex::session {

class TestModeStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    using QObject::QObject;

    // The process-wide store, created on first use.
    static TestModeStore& shared();

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged();

private:
    bool isEnabled_ = false;
};

}  // namespace quillex::session
