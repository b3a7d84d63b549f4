#pragma once
// A toggle in the switch style: a text, then a sliding knob on a capsule track, green when on.
// The default toggle style of the views is a plain QCheckBox; this one is for settings the
// views show as switches. It is a checkable QAbstractButton: `clicked(bool)` comes only from
// the user, setChecked is the programmatic write.
#include <QAbstractButton>

namespace quillex::widgets {

class SwitchToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 32;
    static constexpr int kTrackHeight = 18;
    static constexpr int kSpacing = 8;

    explicit SwitchToggle(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillex::widgets
