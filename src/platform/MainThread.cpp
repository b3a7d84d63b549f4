#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>

#include "platform/ThreadSanitizer.h"
#ifdef QUILLEX_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace quillex::platform {
namespace {
std::atomic<bool> gMarked{false};
std::thread::id gMainId;

// Qt's posted-event queue is guarded by a lock inside Qt, where ThreadSanitizer cannot see
// it, so it would not know that posting happens before the work runs. A Posting in scope
// tells it: everything before it happens before the work, and the copy of the work that
// Qt makes while posting is not tracked (the main thread reads and frees that copy).
#ifdef QUILLEX_THREAD_SANITIZER
char gMainQueue;
struct Posting {
    Posting() {
        __tsan_release(&gMainQueue);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~Posting() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
};
void whenPostedWorkRuns() {
    __tsan_acquire(&gMainQueue);
}
#else
struct Posting {};
void whenPostedWorkRuns() {}
#endif

// The work as posted. Work that never runs (still queued when the application object goes)
// is destroyed by the main thread all the same: that is a hand-off through the queue too.
struct PostedWork {
    std::function<void()> work;
    std::thread::id poster = std::this_thread::get_id();

    // What the work captured is released here, right after it ran, rather than whenever Qt
    // deletes its copy of the work: a capture shared with the posting thread may then be
    // freed by that thread, after everything the work did (ThreadSanitizer does not see the
    // ordering of a release made from Qt's event deletion).
    void operator()() {
        whenPostedWorkRuns();
        work();
        work = nullptr;
    }
    explicit PostedWork(std::function<void()> w) : work(std::move(w)) {}
    PostedWork(const PostedWork&) = default;
    PostedWork(PostedWork&&) = default;
    // The copies the posting thread makes and drops are its own.
    ~PostedWork() {
        if (std::this_thread::get_id() != poster) whenPostedWorkRuns();
    }
};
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
    [[maybe_unused]] Posting posting;
    QMetaObject::invokeMethod(app, PostedWork(std::move(work)), Qt::QueuedConnection);
}

void runOnMainSync(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || isMainThread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    {
        [[maybe_unused]] Posting posting;
        QMetaObject::invokeMethod(
            app,
            [&] {
                whenPostedWorkRuns();
                try {
                    work();
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    }
    finished.get();
}

}  // namespace quillex::platform
