#pragma once

// What the network module's tests share: a fresh home with the resource bundle, a manual clock,
// a machine without services (tests add the services they need to the shared collector), no
// lookup leaving the machine, and a daemon client that never connects, so a test hands the
// process poller its answers itself. Every shared instance the module uses is dropped after
// each test.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "Clock.h"
#include "HistoryDatabaseController.h"
#include "NetworkStats.h"
#include "OXTDaemonConnection.h"
#include "OXTIPFetcher.h"
#include "OXTPreferences.h"
#include "OXTProcesses.h"
#include "PortMapper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace networktest {

constexpr double kNow = 1700000000.0;

class NetworkModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        qputenv("OXTAL_NETWORK_LOOKUPS", "off");
        oxt::test::stageResourceBundle(home);
        oxt::NetworkStats::setSharedNetworkStats(std::make_unique<oxt::NetworkStats>(machine.path()));
        oxt::Clock::setSharedClock(std::make_unique<oxt::ManualClock>(kNow));
        clock = static_cast<oxt::ManualClock*>(oxt::Clock::sharedClock());
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        oxt::OXTDaemonConnection::setSharedServerConnection(std::make_unique<oxt::OXTDaemonConnection>());
        oxt::OXTProcesses::setSharedProcesses(std::make_unique<oxt::OXTProcesses>());
    }

    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        oxt::NetworkStatCollector::cleanupShared();
        oxt::OXTIPFetcher::cleanup();
        oxt::PortMapper::cleanup();
        oxt::OXTProcesses::cleanupShared();
        oxt::OXTDaemonConnection::resetSharedServerConnection();
        oxt::HistoryDatabaseController::resetSharedHistoryDatabaseController();
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::Clock::resetSharedClock();
        oxt::NetworkStats::setSharedNetworkStats(nullptr);
        qunsetenv("OXTAL_NETWORK_LOOKUPS");
        qunsetenv("OXTAL_DAEMON_BUS");
    }

    struct Service {
        QString key;
        QString name;
        QString hardware = QStringLiteral("Ethernet");
        int status = -1;
        bool ppp = false;
        QStringList ipv4 = {};
        QStringList ipv6 = {};
        double connectTime = 0;
        double speed = 0;
    };

    // A service of the shared collector, as a refresh would leave it.
    static oxt::NetworkStatCollectorItem* addService(const Service& service) {
        oxt::NetworkStatCollector* collector = oxt::NetworkStatCollector::sharedNetworkCollector();
        oxt::NetworkStatCollectorItem* item = collector->createWithUUID(service.key);
        item->name = service.name;
        item->hardware = service.hardware;
        item->connectionstatus = service.status;
        item->ppp = service.ppp;
        item->ipv4 = service.ipv4;
        item->ipv6 = service.ipv6;
        item->connectiontime = service.connectTime;
        item->speed = service.speed;
        item->exists = true;
        item->index = qint32(collector->items().size() - 1);
        item->lastuodate = kNow;
        return item;
    }

    // Two counter readings one second apart: the live sample holds these rates.
    static void rates(oxt::NetworkStatCollectorItem* item, double download, double upload, double id = 2) {
        item->addSampleWithDownload(1000, 1000, kNow - 1, id - 1);
        item->addSampleWithDownload(1000 + download, 1000 + upload, kNow, id);
    }

    // Runs what is queued for the main thread, background work included.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    static QVariantMap process(const QString& name, double received) {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("c"), 0.0},
                {QStringLiteral("m"), 0.0},
                {QStringLiteral("d"), received}};
    }

    QTemporaryDir machine;
    oxt::test::ScopedHome home;
    oxt::ManualClock* clock = nullptr;
};

} // namespace networktest
