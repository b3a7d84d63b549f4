#include "session/TestModeStore.h"

namespace quillex::session {

TestModeStore& TestModeStore::shared() {
    static auto* store = new TestModeStore();  // lives until the process ends
    return *store;
}

void TestModeStore::setEnabled(bool enabled) {
    isEnabled_ = enabled;
    Q_EMIT isEnabledChanged();
}

}  // namespace quillex::session
