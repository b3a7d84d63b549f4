#pragma once
// The text a label holds at each of its paints, as the screen shows it frame by frame: a test
// that records them sees a frame a final state would hide. Header-only.
#include <QEvent>
#include <QLabel>
#include <QStringList>

namespace quillex::testing {

class LabelPaints final : public QObject {
public:
    explicit LabelPaints(QLabel& label) : label_(label) { label_.installEventFilter(this); }
    ~LabelPaints() override { label_.removeEventFilter(this); }
    LabelPaints(const LabelPaints&) = delete;
    LabelPaints& operator=(const LabelPaints&) = delete;

    const QStringList& texts() const { return texts_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &label_ && event->type() == QEvent::Paint) texts_ << label_.text();
        return false;
    }

private:
    QLabel& label_;
    QStringList texts_;
};

}  // namespace quillex::testing
