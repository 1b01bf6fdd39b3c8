#pragma once

// What the memory module's tests share: a fresh home with the resource bundle, a manual clock,
// the memory figures of tests/fixtures/memory/<reading>, and a daemon client that never
// connects, so a test hands the process poller its answers itself. Every shared instance the
// module uses is dropped after each test.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "Classes/StatCollectors/MemoryStatCollector.h"
#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "MemoryStats.h"
#include "OXTDaemonConnection.h"
#include "OXTPreferences.h"
#include "OXTProcesses.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace memorytest {

constexpr double kNow = 1700000000.0;
constexpr double GB = 1024.0 * 1024.0; // in kilobytes

class MemoryModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        oxt::test::stageResourceBundle(home);
        readFrom(QStringLiteral("swap"));
        oxt::Clock::setSharedClock(std::make_unique<oxt::ManualClock>(kNow));
        clock = static_cast<oxt::ManualClock*>(oxt::Clock::sharedClock());
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        // Never started: it never connects, so requests wait until the test answers them.
        oxt::OXTDaemonConnection::setSharedServerConnection(std::make_unique<oxt::OXTDaemonConnection>());
        oxt::OXTProcesses::setSharedProcesses(std::make_unique<oxt::OXTProcesses>());
    }

    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        oxt::MemoryStatCollector::cleanupShared();
        oxt::OXTProcesses::cleanupShared();
        oxt::OXTDaemonConnection::resetSharedServerConnection();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::Clock::resetSharedClock();
        oxt::MemoryStats::setSharedMemoryStats(nullptr);
        qunsetenv("OXTAL_DAEMON_BUS");
    }

    // The memory figures come from tests/fixtures/memory/<reading> (4 KiB pages) from now on.
    static void readFrom(const QString& reading) {
        oxt::MemoryStats::setSharedMemoryStats(std::make_unique<oxt::MemoryStats>(
            oxt::test::fixturePath(QStringLiteral("memory/") + reading), 4096));
    }

    // One live record of the shared collector, sizes in kilobytes.
    static void addLive(double wired, double active, double inactive, double free, double total) {
        oxt::MemoryStatCollector* memory = oxt::MemoryStatCollector::sharedMemoryCollector();
        memory->addSample({{QStringLiteral("wired"), wired},
                           {QStringLiteral("active"), active},
                           {QStringLiteral("inactive"), inactive},
                           {QStringLiteral("free"), free},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("time"), kNow}},
                          oxt::HistoryStorageLive);
    }

    // Runs what is queued for the main thread, background work included.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    static QVariantMap process(const QString& name, double residentBytes) {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("c"), 0.0},
                {QStringLiteral("m"), residentBytes},
                {QStringLiteral("d"), 0.0}};
    }

    oxt::test::ScopedHome home;
    oxt::ManualClock* clock = nullptr;
};

} // namespace memorytest
