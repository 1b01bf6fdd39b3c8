#include "Queues.h"

#include "Sanitizers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

namespace OXT_NS {

namespace {

// A job of the pool; the pool deletes it once it has run. Its own address marks the hand-off.
class BackgroundJob final : public QRunnable {
public:
    explicit BackgroundJob(std::function<void()> work) : _work(std::move(work)) { handOffMade(this); }
    ~BackgroundJob() override { handOffTaken(this); }
    void run() override {
        handOffTaken(this);
        _work();
    }

private:
    std::function<void()> _work;
};

// The call a queued invocation keeps until the receiving thread runs it. Qt moves it into place
// before it posts the event: each place it comes to marks the hand-off at its own address, which
// is the one the call is made at (or is dropped at, when the context goes first).
class QueuedCall {
public:
    explicit QueuedCall(std::function<void()> work) : _work(std::move(work)) {}
    QueuedCall(QueuedCall&& other) noexcept : _work(std::move(other._work)) { handOffMade(this); }
    QueuedCall(const QueuedCall& other) : _work(other._work) { handOffMade(this); }
    QueuedCall& operator=(const QueuedCall&) = delete;
    ~QueuedCall() { handOffTaken(this); }
    // What the work holds goes with it, on this thread: Qt may release the call itself on the
    // thread that queued it, when this one ran it first. That release then follows the emptying
    // here (Qt's reference count orders the two; the mark tells the race detector).
    void operator()() {
        handOffTaken(this);
        const std::function<void()> work = std::exchange(_work, {});
        handOffMade(this);
        work();
    }

private:
    std::function<void()> _work;
};

} // namespace

void runInBackground(std::function<void()> work, QThreadPool* pool) {
    (pool ? pool : QThreadPool::globalInstance())->start(new BackgroundJob(std::move(work)));
}

void runOnThreadOf(QObject* context, std::function<void()> work) {
    if (context)
        QMetaObject::invokeMethod(context, QueuedCall(std::move(work)), Qt::QueuedConnection);
}

void runOnMainThread(std::function<void()> work) {
    runOnThreadOf(QCoreApplication::instance(), std::move(work));
}

} // namespace OXT_NS
