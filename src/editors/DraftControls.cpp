/*
 * Connects each control to its binding in two directions. A user signal goes to the binding's set
 * and then to a local show step that puts the binding's get back on the control, while the same
 * step is added to DraftSync for later refreshes. The control, the binding's targets and the
 * DraftSync steps must stay alive together, because the lambdas hold references to the controls.
 */
#include "editors/DraftControls.h"

#include <QAbstractButton>
#include <QSlider>
#include <cmath>

namespace quillex::editors {

void bindStepper(widgets::LabeledStepper& stepper, DraftBinding<std::int64_t> binding,
                 DraftSync& sync) {
    auto show = [&stepper, get = binding.get] { stepper.setValue(static_cast<double>(get())); };
    QObject::connect(&stepper, &widgets::LabeledStepper::stepRequested, &stepper,
                     [binding, show](double value) {
                         binding.set(static_cast<std::int64_t>(std::llround(value)));
                         show();
                     });
    sync.add(show);
}

void bindStepper(widgets::LabeledStepper& stepper, DraftBinding<double> binding, DraftSync& sync) {
    auto show = [&stepper, get = binding.get] { stepper.setValue(get()); };
    QObject::connect(&stepper, &widgets::LabeledStepper::stepRequested, &stepper,
                     [binding, show](double value) {
                         binding.set(value);
                         show();
                     });
    sync.add(show);
}

void bindToggle(QAbstractButton& toggle, DraftBinding<bool> binding, DraftSync& sync) {
    auto show = [&toggle, get = binding.get] {
        const QSignalBlocker quiet(&toggle);
        toggle.setChecked(get());
    };
    QObject::connect(&toggle, &QAbstractButton::clicked, &toggle, [binding, show](bool on) {
        binding.set(on);
        show();
    });
    sync.add(show);
}

void bindSlider(QSlider& slider, DraftBinding<double> binding, double scale, DraftSync& sync) {
    auto show = [&slider, get = binding.get, scale] {
        const QSignalBlocker quiet(&slider);
        // Rounds because the quotient may fall just short of a whole number. QSlider clamps a
        // value outside its range, and with signals blocked that clamped position is not written
        // to the draft.
        slider.setValue(static_cast<int>(std::lround(get() / scale)));
    };
    // valueChanged also fires for setValue, so show must block it or a refresh would write back.
    // With scale 0.1, position 12 is written as 12 / 10 = 1.2, where 12 * 0.1 would give
    // 1.2000000000000002.
    QObject::connect(&slider, &QSlider::valueChanged, &slider, [binding, show, scale](int n) {
        // Exact for the sheet's scales (n × 5, n / 10.0): the binding gets the value itself.
        binding.set(scale >= 1 ? n * scale : n / std::round(1 / scale));
        show();
    });
    sync.add(show);
}

}  // namespace quillex::editors
