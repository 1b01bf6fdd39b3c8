#pragma once

// What the CPU module's tests share: a fresh home with the resource bundle, a manual clock, the
// processor figures of tests/fixtures/cpu/<reading>, a machine without graphics devices, and a
// daemon client that never connects, so a test hands the process poller its answers itself.
// Every shared instance the module uses is dropped after each test.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/GPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "Classes/StatCollectors/UptimeStatCollector.h"
#include "Clock.h"
#include "GraphicsInfo.h"
#include "HistoryDatabaseController.h"
#include "OXTDaemonConnection.h"
#include "OXTPreferences.h"
#include "OXTProcesses.h"
#include "ProcessorStats.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <ctime>

namespace cputest {

// The boot time of the fixtures ("btime"), and the clock's start: 1 day, 2 hours and 2 minutes
// after it.
constexpr double kBootTime = 1700000000.0;
constexpr double kNow = kBootTime + 93720.0;

class CPUModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TZ", "UTC");
        tzset();
        qputenv("OXTAL_DAEMON_BUS", "session");
        oxt::test::stageResourceBundle(home);
        _oldRoot = oxt::processorStatsRoot();
        readFrom(QStringLiteral("first"));
        oxt::GraphicsSources none;
        none.sys = home.root() + QStringLiteral("/sys");
        none.pciIDs = {};
        oxt::setGraphicsSources(none);
        oxt::Clock::setSharedClock(std::make_unique<oxt::ManualClock>(kNow));
        clock = static_cast<oxt::ManualClock*>(oxt::Clock::sharedClock());
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        // Never started: it never connects, so requests wait until the test answers them.
        oxt::OXTDaemonConnection::setSharedServerConnection(std::make_unique<oxt::OXTDaemonConnection>());
        oxt::OXTProcesses::setSharedProcesses(std::make_unique<oxt::OXTProcesses>());
    }

    void TearDown() override {
        dropSharedInstances();
        oxt::OXTProcesses::cleanupShared();
        oxt::OXTDaemonConnection::resetSharedServerConnection();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::Clock::resetSharedClock();
        oxt::setGraphicsSources(oxt::GraphicsSources{});
        oxt::setProcessorStatsRoot(_oldRoot);
        qunsetenv("OXTAL_DAEMON_BUS");
    }

    static void dropSharedInstances() {
        QThreadPool::globalInstance()->waitForDone();
        oxt::CPUStatCollector::cleanupShared();
        oxt::LoadStatCollector::cleanupShared();
        oxt::UptimeStatCollector::cleanupShared();
        oxt::GPUStatCollector::cleanupShared();
    }

    // The processor figures come from tests/fixtures/cpu/<reading> from now on.
    static void readFrom(const QString& reading) {
        oxt::setProcessorStatsRoot(oxt::test::fixturePath(QStringLiteral("cpu/") + reading));
    }

    // Runs what is queued for the main thread, background work included.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // A run before this one left three hour samples, the newest 6 seconds ago.
    static void storeEarlierHourSamples() {
        const QString create = QStringLiteral(
            "create table %@ (sample double PRIMARY KEY NOT NULL, time double NOT NULL, empty integer NOT "
            "NULL, user double NOT NULL, system double NOT NULL, nice double NOT NULL)");
        const QString insert = QStringLiteral(
            "insert into %@ (empty, sample, time, user, system, nice) values (?, ?, ?, ?, ?, ?)");
        oxt::HistoryDatabaseController* controller =
            oxt::HistoryDatabaseController::sharedHistoryDatabaseController();
        oxt::HistoryDatabasePtr db = controller->databaseWithIdentifier(QStringLiteral("cpu"));
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->executeOnTable(create, QStringLiteral("hour_cpuhistory")));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(db->executeOnTable(insert, QStringLiteral("hour_cpuhistory"),
                                           {0, 10.0 + i, kNow - 18 + 6 * i, 40.0, 5.0, 1.0}));
        controller->removeDatabase(QStringLiteral("cpu"));
    }

    static QVariantMap process(const QString& name, double cpu) {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("c"), cpu},
                {QStringLiteral("m"), 1024.0},
                {QStringLiteral("d"), 0.0}};
    }

    oxt::test::ScopedHome home;
    oxt::ManualClock* clock = nullptr;

private:
    QString _oldRoot;
};

} // namespace cputest
