#include "engine/RunAllServices.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace quillex::engine {
namespace {
RunAllServices& inertServices() {
    static RunAllServices inert;
    return inert;
}

// Installed objects are kept for the life of the process: a reader on a replay thread may
// still hold the previous one while start-up (or a test) installs another.
std::atomic<RunAllServices*> installed{nullptr};
std::mutex keptMutex;
std::vector<std::shared_ptr<RunAllServices>>& kept() {
    static std::vector<std::shared_ptr<RunAllServices>> list;
    return list;
}
}  // namespace

RunAllServices& runAllServices() {
    RunAllServices* s = installed.load(std::memory_order_acquire);
    return s ? *s : inertServices();
}

void installRunAllServices(std::shared_ptr<RunAllServices> services) {
    std::lock_guard lock(keptMutex);
    if (services) kept().push_back(services);
    installed.store(services.get(), std::memory_order_release);
}

}  // namespace quillex::engine
