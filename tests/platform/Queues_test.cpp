#include "Queues.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace oxt;
using namespace std::chrono_literals;

namespace {

// Counts being let go of on any thread but the one named.
struct Held {
    Held(QThread* home, std::atomic<int>* elsewhere) : home(home), elsewhere(elsewhere) {}
    ~Held() {
        if (QThread::currentThread() != home)
            ++*elsewhere;
    }
    QThread* home;
    std::atomic<int>* elsewhere;
};

} // namespace

// Calls queued from the pool run on the main thread, and what they hold is let go of there,
// whichever thread lets go of the call itself last (the main thread often runs a call before the
// pool thread has returned from queueing it).
TEST(Queues, CallsFromThePoolRunOnTheMainThreadAndLetGoOfWhatTheyHoldThere) {
    constexpr int kCalls = 2000;
    QThread* const mainThread = QThread::currentThread();
    std::atomic<int> ran{0}, ranElsewhere{0}, releasedElsewhere{0};
    runInBackground([&] {
        for (int i = 0; i < kCalls; ++i) {
            auto held = std::make_shared<Held>(mainThread, &releasedElsewhere);
            runOnMainThread([held = std::move(held), mainThread, &ran, &ranElsewhere] {
                if (QThread::currentThread() != mainThread)
                    ++ranElsewhere;
                ++ran;
            });
        }
    });
    // Waits for the calls, not for an amount of time: the bound is only for a call that never comes.
    const QDeadlineTimer bound(120s);
    while (ran < kCalls && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ran, kCalls);
    EXPECT_EQ(ranElsewhere, 0);
    EXPECT_EQ(releasedElsewhere, 0);
}
