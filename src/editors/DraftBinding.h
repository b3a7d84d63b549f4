#pragma once
// Two-way bindings of the settings sheet's controls to the draft. get() reads the current
// draft; set(v) takes a copy of the draft, changes it and hands it to
// TradingSettingsDraft::writeDraft, which applies it to the store, also when the value did not
// change. A binding holds no value of its own and does not limit what it writes: the
// control's own range does.
#include <cstdint>
#include <functional>
#include <utility>

#include "editors/TradingSettingsDraft.h"
#include "settings/TradingSettingsSnapshot.h"

namespace quillex::editors {

template <typename T>
struct DraftBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// A binding of one field of the draft (the sheet must outlive it).
template <typename T>
DraftBinding<T> draftFieldBinding(TradingSettingsDraft& sheet,
                                  T settings::TradingSettingsSnapshot::*field) {
    return {[&sheet, field] { return sheet.draft().*field; },
            [&sheet, field](T value) {
                settings::TradingSettingsSnapshot next = sheet.draft();
                next.*field = std::move(value);
                sheet.writeDraft(std::move(next));
            }};
}

inline DraftBinding<std::int64_t> draftIntBinding(
    TradingSettingsDraft& sheet, std::int64_t settings::TradingSettingsSnapshot::*field) {
    return draftFieldBinding(sheet, field);
}

inline DraftBinding<bool> draftBoolBinding(TradingSettingsDraft& sheet,
                                           bool settings::TradingSettingsSnapshot::*field) {
    return draftFieldBinding(sheet, field);
}

inline DraftBinding<double> draftDoubleBinding(TradingSettingsDraft& sheet,
                                               double settings::TradingSettingsSnapshot::*field) {
    return draftFieldBinding(sheet, field);
}

}  // namespace quillex::editors
