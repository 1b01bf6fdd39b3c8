// Which fan speed set the controller puts in force and when it asks the daemon, against a
// stand-in daemon that counts the calls: the first set of a run, Default, the power-source rules,
// the sliders, and choices made while the controller waits its turn.

#include "OXTFanController.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Extras/Common/FakeDaemon.h"
#include "NotificationCenter.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "PowerSources.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;
using fake::FakeDaemon;

namespace {

// The speed stays a QVariant because both forms occur in these tests: numbers as the saved sets
// hold them, and text as the sliders and the computed minimums give them.
QVariantMap fan(const char* key, const QVariant& speed) {
    return {{"fan", key}, {"speed", speed}};
}

// Each test stores its preferences first and then calls make(), since constructing the controller
// already touches the stored state.
class OXTFanControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        fakeDaemon.emplace(false);
        OXTPreferences::resetSharedPrefs();
        sources = std::make_unique<FixturePowerSources>(empty.path(), false);
        // The power manager gets only a raw pointer to the sources, so TearDown replaces it before
        // the fixture's members are destroyed.
        OXTPowerManager::setSharedPowerManager(std::make_unique<OXTPowerManager>(sources.get(), nullptr));
        // Two fans with their minimums.
        SensorsStatCollector* sensors = SensorsStatCollector::sharedSensorCollector();
        // The fraction in 2000.4 is deliberate: Default is expected to send it as the whole number
        // "2000".
        for (auto [key, low] : {std::pair{"F0Ac", 2000.4f}, std::pair{"F1Ac", 1800.0f}}) {
            SensorStatCollectorItem* item = sensors->createWithUUID(key);
            item->setType(SensorTypeFan);
            item->setLow(low);
        }
        sensors->createWithUUID("TC0P"); // a temperature: no speed of its own
        prefs = OXTPreferences::sharedPrefs();
        // Both sets name only F0Ac, so a list with one entry comes from a set and a list with two
        // comes from the minimums.
        prefs->setObject(QVariantList{QVariantMap{{"uuid", "quiet"}, {"speeds", QVariantList{fan("F0Ac", 2500.0)}}},
                                      QVariantMap{{"uuid", "cool"}, {"speeds", QVariantList{fan("F0Ac", 4000.0)}}}},
                         "FanSpeedSets");
        connection = std::make_unique<OXTDaemonConnection>();
        connection->start();
        ASSERT_TRUE(test::waitUntil([&] { return connection->isConnected(); }));
    }
    void TearDown() override {
        // The controller goes before the connection it was given as a raw pointer, and the shared
        // objects go after both.
        controller.reset();
        connection.reset();
        SensorsStatCollector::cleanupShared();
        OXTPowerManager::setSharedPowerManager(nullptr);
        OXTPreferences::resetSharedPrefs();
    }

    OXTFanController& make() {
        controller = std::make_unique<OXTFanController>(connection.get());
        return *controller;
    }
    // Waits until the stand-in has answered `count` calls of setFanSet.
    bool sent(int count) {
        // The count is a lower bound, so a surplus call passes here; the tests compare the exact
        // total at their end. Waiting for the queue to go idle as well keeps the next choice from
        // being merged into a call still under way.
        return test::waitUntil([&] { return daemon().calls().count("setFanSet") >= count && !connection->queueActive(); });
    }
    // The notification is posted even when the source is unchanged, which lets a test repeat a
    // state.
    void powerSource(int source) {
        OXTPowerManager::sharedPowerManager()->setSource(source);
        NotificationCenter::defaultCenter()->postNotification(OXTPowerSourceChangedNotification);
    }

    // Declared first, so it is in place before the other members are built and outlasts them.
    test::ScopedHome home;
    QTemporaryDir empty;
    std::optional<FakeDaemon> fakeDaemon; // on the session bus, once it is chosen
    FakeDaemon& daemon() { return *fakeDaemon; }
    std::unique_ptr<FixturePowerSources> sources;
    std::unique_ptr<OXTDaemonConnection> connection;
    std::unique_ptr<OXTFanController> controller;
    OXTPreferences* prefs = nullptr;
};

} // namespace

TEST_F(OXTFanControllerTest, TheFirstSetOfARunIsSentAndDefaultSendsEveryFansMinimum) {
    OXTPowerManager::sharedPowerManager()->setSource(OXTPowerSourceNotCharging);
    prefs->setObject("quiet", "SensorsFanSetDefault");
    prefs->setObject("quiet", "SensorsActiveSet"); // what the last run put in force
    OXTFanController& c = make();
    // Construction drops the stored name. It equals the default here, so if it were kept, the
    // first load could pass for a set already in force and the fans would get nothing.
    EXPECT_FALSE(prefs->objectForKey("SensorsActiveSet").isValid());
    c.loadActiveSet();
    ASSERT_TRUE(sent(1));
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", 2500.0)});
    c.loadActiveSet(); // already in force
    c.setActiveSet(""); // Default: the minimums
    ASSERT_TRUE(sent(2));
    // Both fans are listed although "quiet" names one, and the temperature sensor adds no entry.
    EXPECT_EQ(c.pendingSet(), (QVariantList{fan("F0Ac", "2000"), fan("F1Ac", "1800")}));
    // Choosing a set by hand also rewrites the stored default, so "quiet" no longer stands there.
    EXPECT_EQ(prefs->objectForKey("SensorsFanSetDefault").toString(), "");
    EXPECT_EQ(daemon().calls().count("setFanSet"), 2);
}

TEST_F(OXTFanControllerTest, DefaultWithNoSetActiveSendsNothingAndDefaultAfterANamedSetSendsTheMinimums) {
    OXTPowerManager::sharedPowerManager()->setSource(OXTPowerSourceNone);
    OXTFanController& c = make();
    c.loadActiveSet();
    EXPECT_FALSE(c.pendingSet());
    EXPECT_EQ(connection->queuedCount(), 0);
    // Written after construction, the name survives and plays the part of a set in force. Going
    // from it to Default is a change, unlike the load above, so the minimums are sent.
    prefs->setObject("cool", "SensorsActiveSet");
    c.loadActiveSet();
    ASSERT_TRUE(sent(1));
    EXPECT_EQ(c.pendingSet()->size(), 2);
    EXPECT_FALSE(prefs->objectForKey("SensorsActiveSet").isValid());
}

TEST_F(OXTFanControllerTest, ThePowerSourceRulesChooseTheSetAndARepeatSendsNothing) {
    prefs->setObject("quiet", "SensorsFanSetDefault");
    prefs->setObject("cool", "SensorsFanSetDraining");
    // Each rule needs both its switch and a set. Battery has both and gives "cool"; charging has
    // only the switch and falls back to "quiet".
    prefs->setObject(true, "SensorsFanSetChangeOnBattery");
    prefs->setObject(true, "SensorsFanSetChangeOnCharging"); // with no charging set
    OXTPowerManager::sharedPowerManager()->setSource(OXTPowerSourceNotCharging);
    OXTFanController& c = make();
    c.loadActiveSet();
    ASSERT_TRUE(sent(1));

    powerSource(OXTPowerSourceBattery);
    ASSERT_TRUE(sent(2));
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", 4000.0)});
    powerSource(OXTPowerSourceBattery); // the same state again
    powerSource(OXTPowerSourceCharging); // no charging set: the default applies
    ASSERT_TRUE(sent(3));
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", 2500.0)});
    EXPECT_EQ(prefs->objectForKey("SensorsActiveSet").toString(), "quiet");

    // The sliders take over until the power source changes.
    c.loadFromArray(QVariantList{fan("F0Ac", "3100")});
    ASSERT_TRUE(sent(4));
    // A marker takes the place of a set's uuid. The next power change therefore sends "quiet"
    // again, although it was also the last named set before the sliders.
    EXPECT_EQ(prefs->objectForKey("SensorsActiveSet").toString(), "_sliders");
    powerSource(OXTPowerSourceNotCharging);
    ASSERT_TRUE(sent(5));
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", 2500.0)});
    // The five are quiet, cool, quiet, sliders, quiet. A call sent for the repeated battery state
    // would make it six.
    EXPECT_EQ(daemon().calls().count("setFanSet"), 5);
}

TEST_F(OXTFanControllerTest, ChoicesMadeWhileWaitingSendOnceWithTheLast) {
    OXTFanController& c = make();
    daemon().hold(true);
    c.loadFromArray(QVariantList{fan("F0Ac", "3000")});
    // The first call must have reached the daemon before the next choices are made; otherwise it
    // could be merged with them and the total would be one.
    ASSERT_TRUE(daemon().waitForHeld(1));
    c.loadSet("quiet");
    c.loadSet("cool");
    c.loadFromArray(QVariantList{fan("F0Ac", "3300")});
    // Holding ends before the release, so the follow-up call is answered straight away instead of
    // being held too.
    daemon().hold(false);
    daemon().release();
    ASSERT_TRUE(sent(2));
    // Four choices make two calls: 3000, which was already out, and 3300, the last one. The two
    // named sets in between are never sent.
    EXPECT_EQ(daemon().calls().count("setFanSet"), 2);
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", "3300")});
}

TEST_F(OXTFanControllerTest, TheSetInForceEditedAndSavedReachesTheFans) {
    OXTPowerManager::sharedPowerManager()->setSource(OXTPowerSourceNotCharging);
    prefs->setObject("quiet", "SensorsFanSetDefault");
    OXTFanController& c = make();
    c.loadActiveSet();
    ASSERT_TRUE(sent(1));
    // The pane saves new speeds for the set in force, then announces "fans".
    prefs->setObject(QVariantList{QVariantMap{{"uuid", "quiet"}, {"speeds", QVariantList{fan("F0Ac", 3300.0)}}},
                                  QVariantMap{{"uuid", "cool"}, {"speeds", QVariantList{fan("F0Ac", 4000.0)}}}},
                     "FanSpeedSets");
    // The name in force is still "quiet" and only its speeds went from 2500 to 3300, so comparing
    // names alone would miss the edit.
    c.loadActiveSet();
    ASSERT_TRUE(sent(2));
    EXPECT_EQ(c.pendingSet(), QVariantList{fan("F0Ac", 3300.0)});
    c.loadActiveSet(); // nothing changed since
    EXPECT_EQ(connection->queuedCount(), 0);
    EXPECT_EQ(daemon().calls().count("setFanSet"), 2);
}
