#pragma once

// The sensors module running on a copy of the fixture laptop (its SMC key store and model name),
// with the daemon on the test's own bus writing the fans into that copy, and the power source
// read from an empty fixture folder. Mixed into a test fixture: `startLaptop` in its SetUp (after
// the shared clock is set), `stopLaptop` in its TearDown. Links the daemon's units.

#include "OXTSensorsModule.h"

#include "OXTDaemonConnection.h"
#include "OXTPowerManager.h"
#include "OxtalLocalDaemon.h"
#include "PowerSources.h"
#include "SMCKeyStore.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformController.h"
#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace oxt::test {

class SensorsLaptop {
protected:
    void startLaptop() {
        qputenv("OXTAL_DAEMON_BUS", "session");
        OXTPreferences::sharedPrefs()->setObject(0, "TempType"); // Celsius, whatever the locale
        QDir().mkpath(machine.filePath("sys/class/dmi/id"));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/smc-keys"), machine.filePath("smc-keys")));
        ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/sys/class/dmi/id/product_name"),
                                machine.filePath("sys/class/dmi/id/product_name")));
        root.emplace(machine.path());
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();

        OxtalLocalDaemon::Machinery machinery;
        machinery.driveTemperatures = [] { return std::vector<HwmonDriveTemperature>{}; };
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
        daemon->access().setVerdict([](uid_t) { return true; });
        daemon->start();
        sources = std::make_unique<FixturePowerSources>(power.path(), false);
        OXTPowerManager::setSharedPowerManager(std::make_unique<OXTPowerManager>(sources.get(), nullptr));
        ASSERT_TRUE(waitUntil([] { return OXTDaemonConnection::sharedServerConnection()->isConnected(); }));

        module = OXTModule::create<OXTSensorsModule>(nullptr);
        module->setup();
        module->loadNotifications();
        ASSERT_TRUE(waitUntil([&] { return module->started(); }));
    }
    void stopLaptop() {
        if (module)
            module->willUnload();
        module.reset();
        OXTPowerManager::setSharedPowerManager(nullptr);
        OXTDaemonConnection::resetSharedServerConnection();
        daemon.reset();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        root.reset();
    }
    // The raw value of `key` in the machine's key store, as hex.
    QByteArray value(const char* key) {
        const auto store = FixtureSMCKeyStore::open(machine.filePath("smc-keys"));
        return store ? store->value(smcCode(key)).value_or("none").toHex() : QByteArray("no store");
    }

    QTemporaryDir machine, power;
    std::optional<ScopedSysRoot> root;
    std::unique_ptr<OxtalLocalDaemon> daemon;
    std::unique_ptr<FixturePowerSources> sources;
    std::unique_ptr<OXTSensorsModule> module;
};

} // namespace oxt::test
