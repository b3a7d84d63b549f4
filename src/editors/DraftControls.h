#pragma once
// Ties the settings sheet's controls to draft bindings. Only a user action (a click, a step, a
// choice, a slider move) calls the binding's set; afterwards the control shows the binding's
// get again, so a refused change springs back at once. Syncing (after any draft change) only
// reads: it updates the control with its signals blocked and never writes.
#include <QComboBox>
#include <QSignalBlocker>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "editors/DraftBinding.h"
#include "widgets/LabeledStepper.h"
#include "widgets/SegmentedControl.h"

class QAbstractButton;
class QSlider;

namespace quillex::editors {

// The sync steps of one section, run after each draft change.
class DraftSync {
public:
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void run() const {
        for (const auto& step : steps_) step();
    }

private:
    std::vector<std::function<void()>> steps_;
};

void bindStepper(widgets::LabeledStepper& stepper, DraftBinding<std::int64_t> binding,
                 DraftSync& sync);
// A stepper over a Double field: the value it steps to is written as it is.
void bindStepper(widgets::LabeledStepper& stepper, DraftBinding<double> binding, DraftSync& sync);
// A checkable button: a QCheckBox, a widgets::SwitchToggle.
void bindToggle(QAbstractButton& toggle, DraftBinding<bool> binding, DraftSync& sync);
// A slider over integers whose position n stands for the value n × scale.
void bindSlider(QSlider& slider, DraftBinding<double> binding, double scale, DraftSync& sync);

// Segments whose ids are the enumeration's values.
template <typename E>
void bindSegments(widgets::SegmentedControl& control, DraftBinding<E> binding, DraftSync& sync) {
    auto show = [&control, get = binding.get] { control.setSelectedId(static_cast<int>(get())); };
    QObject::connect(&control, &widgets::SegmentedControl::activated, &control,
                     [binding, show](int id) {
                         binding.set(static_cast<E>(id));
                         show();
                     });
    sync.add(show);
}

// A menu picker whose items carry the enumeration's value as their data.
template <typename E>
void bindMenu(QComboBox& menu, DraftBinding<E> binding, DraftSync& sync) {
    auto show = [&menu, get = binding.get] {
        const QSignalBlocker quiet(&menu);
        menu.setCurrentIndex(menu.findData(static_cast<int>(get())));
    };
    QObject::connect(&menu, &QComboBox::activated, &menu, [&menu, binding, show](int index) {
        binding.set(static_cast<E>(menu.itemData(index).toInt()));
        show();
    });
    sync.add(show);
}

}  // namespace quillex::editors
