#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>

namespace quillex::platform {
namespace {
std::atomic<bool> gMarked{false};
std::thread::id gMainId;

// Qt's event queue orders a post before its run under a lock that ThreadSanitizer cannot see
// (Qt is not instrumented), so the hand-off is announced to it explicitly.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
char gQueueOrder;
void announcePost() { __tsan_release(&gQueueOrder); }
void announceRun() { __tsan_acquire(&gQueueOrder); }
#else
void announcePost() {}
void announceRun() {}
#endif
}  // namespace

void markMainThread() {
    gMainId = std::this_thread::get_id();
    gMarked.store(true, std::memory_order_release);
}

bool isMainThread() {
    if (gMarked.load(std::memory_order_acquire)) return std::this_thread::get_id() == gMainId;
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void postToMain(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {  // no event loop at all (command-line tools): run now
        work();
        return;
    }
    announcePost();
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)] {
            announceRun();
            work();
        },
        Qt::QueuedConnection);
}

void runOnMainSync(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || isMainThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    announcePost();
    QMetaObject::invokeMethod(
        app,
        [&] {
            announceRun();
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    finished.get();
}

}  // namespace quillex::platform
