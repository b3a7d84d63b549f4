#include "session/LiveSessionStore.h"

namespace quillex::session {

LiveSessionStore& LiveSessionStore::shared() {
    static auto* store = new LiveSessionStore();  // lives until the process ends
    return *store;
}

}  // namespace quillex::session
