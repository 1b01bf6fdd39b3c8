/*
 * Backs the daemon's clock with Qt: the time is the system's wall clock, and each scheduled action
 * is a running QTimer owned by the handle that schedule() returns. The timers fire only while
 * their thread runs an event loop.
 */
#include "DaemonClock.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace OXT_NS {

namespace {

class QtDaemonTimer : public DaemonTimer {
public:
    QtDaemonTimer(double seconds, bool repeats, std::function<void()> action) : _timer(new QTimer) {
        _timer->setTimerType(Qt::PreciseTimer);
        _timer->setSingleShot(!repeats);
        _timer->setInterval(static_cast<int>(std::lround(seconds * 1000)));
        QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(), std::move(action));
        _timer->start();
    }

private:
    // The action may drop the handle that runs it, so the QTimer goes once its signal is done.
    struct Later {
        void operator()(QTimer* timer) const {
            // deleteLater() leaves the timer alive until the event loop gets to it, so it is
            // stopped and disconnected first; otherwise the action could still run after its
            // handle is gone.
            timer->stop();
            timer->disconnect();
            timer->deleteLater();
        }
    };
    std::unique_ptr<QTimer, Later> _timer;
};

class SystemDaemonClock : public DaemonClock {
public:
    qint64 nowMicros() const override { return QDateTime::currentMSecsSinceEpoch() * 1000; }
    std::unique_ptr<DaemonTimer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        return std::make_unique<QtDaemonTimer>(seconds, repeats, std::move(action));
    }
};

} // namespace

DaemonClock* DaemonClock::systemClock() {
    static SystemDaemonClock clock;
    return &clock;
}

} // namespace OXT_NS
