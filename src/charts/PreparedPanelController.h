#pragma once
// The preparation task of a chart panel whose content is computed off the main thread. The
// panel keys it by a text fingerprint of its input: a changed key starts a new generation
// (loadToken) and waits 0.18 s, so a burst of changes prepares once, with the last input.
// After the wait, while the generation is still current, the loading state is shown by rule,
// an optional main-thread step may answer at once (a cache hit), else the work runs on the
// utility pool. Its result comes back to the main thread and is published only while the
// panel lives and the generation is current; superseded work is told to stop and dropped.
// Work receives values (immutable shared lists) captured by the caller, never the panel.
// A hidden panel starts nothing; each time it is shown it starts one run.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

namespace quillex::charts {

// Whether the loading box replaces content already shown (always) or only stands in for none
// yet (whenEmpty).
enum class PreparedLoadingRule { whenEmpty, always };

// Lets running work see that a newer run superseded it, so it can end early.
class PreparationCancel {
public:
    PreparationCancel(std::shared_ptr<const std::atomic<std::uint64_t>> current,
                      std::uint64_t token)
        : current_(std::move(current)), token_(token) {}
    bool isCancelled() const { return current_->load(std::memory_order_acquire) != token_; }

private:
    std::shared_ptr<const std::atomic<std::uint64_t>> current_;
    std::uint64_t token_;
};

inline constexpr std::chrono::milliseconds kPreparationDelay{180};

template <typename Result>
class PreparedPanelController : public QObject {
public:
    using Work = std::function<Result(const PreparationCancel&)>;
    using MainThreadStep = std::function<std::optional<Result>()>;
    using Publish = std::function<void(Result)>;
    using SetLoading = std::function<void(bool)>;

    // Owned by the panel (its child): watches the panel's show and hide events.
    PreparedPanelController(QWidget* panel, PreparedLoadingRule rule, SetLoading setLoading,
                            Publish publish, platform::Clock& clock = platform::Clock::shared())
        : QObject(panel),
          panel_(panel),
          rule_(rule),
          setLoading_(std::move(setLoading)),
          publish_(std::move(publish)),
          clock_(clock),
          visible_(panel && panel->isVisible()) {
        if (panel) panel->installEventFilter(this);
    }

    ~PreparedPanelController() override {
        timer_.cancel();
        supersede();
    }

    // A new key supersedes whatever runs and starts the wait; the same key does nothing.
    void setKey(const QString& key, Work work, MainThreadStep mainStep = {}) {
        if (hasKey_ && key == key_) return;
        hasKey_ = true;
        key_ = key;
        work_ = std::move(work);
        mainStep_ = std::move(mainStep);
        if (visible_) start();
    }

    // A new run under the same key (its input reads something else that changed): the work
    // is replaced and the wait starts again.
    void restart(Work work, MainThreadStep mainStep = {}) {
        if (!hasKey_) return;
        work_ = std::move(work);
        mainStep_ = std::move(mainStep);
        if (visible_) start();
    }

    std::uint64_t loadToken() const { return current_->load(std::memory_order_relaxed); }
    bool isLoading() const { return loading_; }
    bool hasResult() const { return hasResult_; }
    const QString& key() const { return key_; }
    bool isWaiting() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_) {
            if (event->type() == QEvent::Show && !visible_) {
                visible_ = true;
                if (hasKey_) start();
            } else if (event->type() == QEvent::Hide && visible_) {
                visible_ = false;
                // No callback here: a panel being destroyed hides itself first.
                timer_.cancel();
                supersede();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::uint64_t supersede() { return current_->fetch_add(1, std::memory_order_acq_rel) + 1; }

    void start() {
        const std::uint64_t token = supersede();
        timer_.cancel();
        QPointer<PreparedPanelController> self(this);
        timer_ = clock_.scheduleOnMain(kPreparationDelay, [self, token] {
            if (self && self->isCurrent(token)) self->run(token);
        });
    }

    bool isCurrent(std::uint64_t token) const { return !panel_.isNull() && loadToken() == token; }

    void setLoadingState(bool loading) {
        loading_ = loading;
        if (setLoading_) setLoading_(loading);
    }

    void run(std::uint64_t token) {
        if (rule_ == PreparedLoadingRule::always || !hasResult_) setLoadingState(true);
        if (mainStep_) {
            if (std::optional<Result> ready = mainStep_()) {
                finish(std::move(*ready));
                return;
            }
        }
        QPointer<PreparedPanelController> self(this);
        platform::GlobalQueue::utility().async(
            [self, token, work = work_, current = current_]() mutable {
                const PreparationCancel cancel(current, token);
                if (cancel.isCancelled()) return;
                std::shared_ptr<Result> result;
                try {
                    result = std::make_shared<Result>(work(cancel));
                } catch (const std::exception&) {
                    result.reset();  // a failed preparation shows no content, not a spinner
                }
                if (cancel.isCancelled()) return;
                platform::postToMain([self, token, result] {
                    if (!self || !self->isCurrent(token)) return;
                    if (result) {
                        self->finish(std::move(*result));
                    } else if (self->loading_) {
                        self->setLoadingState(false);
                    }
                });
            });
    }

    void finish(Result result) {
        hasResult_ = true;
        if (publish_) publish_(std::move(result));
        if (loading_) setLoadingState(false);
    }

    QPointer<QWidget> panel_;
    PreparedLoadingRule rule_;
    SetLoading setLoading_;
    Publish publish_;
    platform::Clock& clock_;
    std::shared_ptr<std::atomic<std::uint64_t>> current_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    platform::TimerHandle timer_;
    QString key_;
    Work work_;
    MainThreadStep mainStep_;
    bool hasKey_ = false;
    bool visible_ = false;
    bool loading_ = false;
    bool hasResult_ = false;
};

}  // namespace quillex::charts
