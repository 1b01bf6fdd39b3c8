// The sensors pane on the fixture machines, with the daemon on the test's own bus: the chooser
// grouped by kind, the first-run choice stored and announced once, the drives' temperatures
// listed once the daemon has answered, the controls storing their keys and a running sensor
// module following them.

#include "app/AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"
#include "support/SMCTestSupport.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "FanSpeedSets.h"
#include "NotificationCenter.h"
#include "OXTDaemonConnection.h"
#include "OXTPowerManager.h"
#include "OXTPreferences.h"
#include "OXTSensorsModule.h"
#include "OxtalLocalDaemon.h"
#include "PowerSources.h"
#include "PreferenceControls.h"
#include "PropertyList.h"
#include "Sensors/SensorSMCController.h"
#include "SensorsController.h"
#include "SensorsDisplayItem.h"
#include "platforms/PlatformController.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

const QString kChanged = QStringLiteral("OxtalMenusSensorsPreferencesChanged");
const QString kDriveKey = QStringLiteral("Fixture SSD-S3R14L");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

QStringList titlesOf(const GenericLayoutContainer* list) {
    QStringList titles;
    for (const GenericLayoutItem* item : list->items())
        titles << item->title();
    return titles;
}

QVariantMap info(const QString& key, const QString& resetWord = QString()) {
    QVariantMap map{{QStringLiteral("key"), key}};
    if (!resetWord.isEmpty())
        map.insert(QStringLiteral("resetKey"), resetWord);
    return map;
}

// The application's part: the pane made on the machine the parent chose, then the process ends.
OXT_TEST_CHILD(sensorsPane) {
    auto pane = SectionController::create<SensorsController>();
    return pane->sensorPalette()->items().isEmpty() ? 2 : 0;
}

// Whether the pane's notification with `userInfo` arrived, waiting for each further one until it
// does: controls may announce in any order.
bool announcedWith(NotificationRecorder& recorder, const QVariantMap& userInfo) {
    while (std::none_of(recorder.received.begin(), recorder.received.end(),
                        [&](const Notification& note) { return note.userInfo == userInfo; }))
        if (!recorder.waitFor(kChanged, {}, recorder.count(kChanged)))
            return false;
    return true;
}

class SensorsPane : public AppTest {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        AppTest::SetUp();
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
        prefs()->setObject(0, QStringLiteral("TempType"));
    }
    void TearDown() override {
        pane.reset();
        if (module)
            module->willUnload();
        module.reset();
        OXTPowerManager::setSharedPowerManager(nullptr);
        OXTDaemonConnection::resetSharedServerConnection();
        daemon.reset();
        SensorsStatCollector::cleanupShared();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        root.reset();
        AppTest::TearDown();
    }

    // The laptop (a copy: fan writes stay in it), the desktop with its emulated SMC, or "none":
    // a machine without sensors.
    void useMachine(const QString& name) {
        if (name == QLatin1String("none")) {
            root.emplace(machine.path());
        } else if (name == QLatin1String("laptop")) {
            QDir().mkpath(machine.filePath("sys/class/dmi/id"));
            ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/smc-keys"), machine.filePath("smc-keys")));
            ASSERT_TRUE(QFile::copy(fixturePath("machines/laptop/sys/class/dmi/id/product_name"),
                                    machine.filePath("sys/class/dmi/id/product_name")));
            root.emplace(machine.path());
        } else {
            root.emplace(fixturePath(QStringLiteral("machines/") + name));
        }
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
    }
    // The daemon, answering with one drive that only hwmon gives a temperature for.
    void startDaemon() {
        OxtalLocalDaemon::Machinery machinery;
        machinery.driveTemperatures = [] {
            return std::vector<HwmonDriveTemperature>{
                {QStringLiteral("sda"), QStringLiteral("Fixture SSD"), QStringLiteral("S3R14L"), 38}};
        };
        daemon = std::make_unique<OxtalLocalDaemon>(std::move(machinery));
        daemon->access().setVerdict([](uid_t) { return true; });
        daemon->start();
        ASSERT_TRUE(waitUntil([] { return OXTDaemonConnection::sharedServerConnection()->isConnected(); }));
    }
    void startModule() {
        sources = std::make_unique<FixturePowerSources>(power.path(), false);
        OXTPowerManager::setSharedPowerManager(std::make_unique<OXTPowerManager>(sources.get(), nullptr));
        module = OXTModule::create<OXTSensorsModule>(nullptr);
        module->setup();
        module->loadNotifications();
        ASSERT_TRUE(waitUntil([&] { return module->started(); }));
    }
    bool driveListed() const { return pane->sensorPalette()->hasItemWithKey(kDriveKey); }

    QTemporaryDir machine, power;
    std::optional<ScopedSysRoot> root;
    std::unique_ptr<OxtalLocalDaemon> daemon;
    std::unique_ptr<FixturePowerSources> sources;
    std::unique_ptr<OXTSensorsModule> module;
    std::unique_ptr<SensorsController> pane;
};

// Every sensor under the header of its kind, kinds in order, names without regard to case; only
// the active list's tokens move.
TEST_F(SensorsPane, ThePaletteGroupsTheSensorsByKind) {
    useMachine("laptop");
    pane = SectionController::create<SensorsController>();
    // A name beginning with a small letter sorts among the others.
    SensorStatCollectorItem* palm = SensorsStatCollector::sharedSensorCollector()->itemWithKey("Ts0P");
    ASSERT_TRUE(palm);
    palm->setName(QStringLiteral("cpu palm rest"));
    pane->updateSensorList();

    const auto& tokens = pane->sensorPalette()->items();
    QStringList headers;
    QList<int> kinds;
    QMap<int, QStringList> names;
    int kind = -1;
    for (const GenericLayoutItem* token : tokens) {
        if (qobject_cast<const SensorsHeaderLayoutItem*>(token)) {
            EXPECT_FALSE(token->movable());
            EXPECT_EQ(token->width(), pane->sensorPalette()->width());
            headers << token->title();
            continue;
        }
        EXPECT_TRUE(token->movable());
        const SensorStatCollectorItem* sensor =
            SensorsStatCollector::sharedSensorCollector()->itemWithKey(token->key());
        ASSERT_TRUE(sensor) << token->key().toStdString();
        EXPECT_EQ(token->title(), sensor->name());
        if (sensor->type() != kind) {
            kind = sensor->type();
            kinds << kind;
        }
        names[kind] << sensor->name();
    }
    EXPECT_EQ(kinds,
              (QList<int>{SensorTypeTemperature, SensorTypeFan, SensorTypeVoltage, SensorTypeCurrent}));
    EXPECT_EQ(headers,
              (QStringList{"TEMPERATURE SENSORS", "FAN SENSORS", "VOLTAGE SENSORS", "CURRENT SENSORS"}));
    EXPECT_TRUE(qobject_cast<const SensorsHeaderLayoutItem*>(tokens.first()));
    for (const QStringList& list : names) {
        QStringList sorted = list;
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        EXPECT_EQ(list, sorted);
    }
    const QStringList temperatures = names.value(SensorTypeTemperature);
    const qsizetype palmAt = temperatures.indexOf("cpu palm rest");
    ASSERT_GT(palmAt, 0);
    EXPECT_TRUE(temperatures[palmAt - 1].startsWith("CPU", Qt::CaseInsensitive));
    EXPECT_NE(palmAt, temperatures.size() - 1);

    // The header titles of the kinds the laptop lacks.
    EXPECT_EQ(SensorsController::headerTitle(SensorTypeDriveTemperature), "HARD DRIVE TEMPERATURE SENSORS");
    EXPECT_EQ(SensorsController::headerTitle(SensorTypePower), "POWER SENSORS");
    EXPECT_EQ(SensorsController::headerTitle(SensorTypeLight), "AMBIENT LIGHT SENSORS");
    EXPECT_EQ(SensorsController::headerTitle(SensorTypeClock), "FREQUENCY SENSORS");
    EXPECT_EQ(SensorsController::headerTitle(6), "");
}

// On first run the model's default sensors are chosen, stored and announced once, also after
// the chooser is rebuilt for the daemon's answer.
TEST_F(SensorsPane, TheFirstRunChoiceIsStoredAndAnnouncedOnce) {
    useMachine("laptop");
    startDaemon();
    prefs()->removeObjectForKey(QStringLiteral("SensorsMenubar"));
    NotificationRecorder recorder({kChanged});
    pane = SectionController::create<SensorsController>();
    const QStringList defaults = PlatformController::currentPlatform()->defaultSensorKeys();
    ASSERT_EQ(defaults, QStringList{"TC0D"});
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("SensorsMenubar")).toStringList(), defaults);
    EXPECT_EQ(pane->chosenSensors()->keys(), defaults);
    EXPECT_EQ(titlesOf(pane->chosenSensors()), QStringList{"CPU Die - Analog"});
    ASSERT_TRUE(waitUntil([&] { return driveListed(); }));
    EXPECT_EQ(pane->chosenSensors()->keys(), defaults);
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(std::count_if(recorder.received.begin(), recorder.received.end(),
                            [](const Notification& note) {
                                return note.userInfo == info(QStringLiteral("SensorsMenubar"), "menubar");
                            }),
              1);
}

// A chosen drive shows in the active list only once the daemon has named it; until then its key
// stays stored. The drives come under their own header, after the temperatures.
TEST_F(SensorsPane, AChosenDriveIsListedOnceTheDaemonAnswers) {
    useMachine("laptop");
    startDaemon();
    prefs()->setObject(QStringList{kDriveKey, QStringLiteral("TC0P")}, QStringLiteral("SensorsMenubar"));
    pane = SectionController::create<SensorsController>();
    EXPECT_EQ(pane->chosenSensors()->keys(), QStringList{"TC0P"});
    EXPECT_FALSE(driveListed());
    EXPECT_FALSE(pane->sensorPalette()->items().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return driveListed(); }));
    EXPECT_EQ(pane->chosenSensors()->keys(), (QStringList{kDriveKey, "TC0P"}));
    EXPECT_EQ(titlesOf(pane->chosenSensors()), (QStringList{"Fixture SSD", "CPU Proximity"}));
    const QStringList titles = titlesOf(pane->sensorPalette());
    const qsizetype header = titles.indexOf("HARD DRIVE TEMPERATURE SENSORS");
    ASSERT_GT(header, titles.indexOf("TEMPERATURE SENSORS"));
    EXPECT_EQ(titles.value(header + 1), "Fixture SSD");
    EXPECT_EQ(titles.value(header + 2), "FAN SENSORS");
    const SensorStatCollectorItem* drive =
        SensorsStatCollector::sharedSensorCollector()->itemWithKey(kDriveKey);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->type(), SensorTypeDriveTemperature);

    // A failed call adds nothing and rebuilds the chooser as it was; a row without a key is no
    // sensor.
    const QStringList before = pane->sensorPalette()->keys();
    pane->sensorsCallback(QVariant());
    pane->sensorsCallback(QVariantList{QVariantMap{{"name", "Nameless"}, {"temperature", "30"}}});
    EXPECT_EQ(pane->sensorPalette()->keys(), before);
}

// Reordering the active list stores its keys in the new order; a removed token's key goes.
TEST_F(SensorsPane, TheActiveListIsStoredInItsOrder) {
    useMachine("laptop");
    prefs()->setObject(QStringList{"TC0P", "gone", "F0Ac", "TB1T"}, QStringLiteral("SensorsMenubar"));
    NotificationRecorder recorder({kChanged});
    pane = SectionController::create<SensorsController>();
    ASSERT_EQ(pane->chosenSensors()->keys(), (QStringList{"TC0P", "F0Ac", "TB1T"}));
    auto& tokens = pane->chosenSensors()->items();
    std::swap(tokens[0], tokens[2]);
    delete tokens.takeAt(1);
    pane->layoutContainerUpdated(pane->chosenSensors());
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("SensorsMenubar")).toStringList(),
              (QStringList{"TB1T", "TC0P"}));
    // Found by its contents: the fan speed sets' first-run announcement may come later.
    EXPECT_TRUE(announcedWith(recorder, info(QStringLiteral("SensorsMenubar"), "menubar")));
    // The palette's changes are not stored.
    pane->layoutContainerUpdated(pane->sensorPalette());
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("SensorsMenubar")).toStringList(),
              (QStringList{"TB1T", "TC0P"}));
}

// The strips and the options: each control stores its key and announces it; the options follow
// the item clicked.
TEST_F(SensorsPane, ControlsStoreTheirKeysAndTheStripsTheDisplayList) {
    useMachine("laptop");
    prefs()->setObject(QStringLiteral("100,0"), QStringLiteral("SensorsDisplayMode"));
    pane = SectionController::create<SensorsController>();
    QList<int> active, palette;
    for (const ExtraLayoutItem* item : pane->activeStrip()->items())
        active << item->key();
    for (const ExtraLayoutItem* item : pane->palette()->items())
        palette << item->key();
    EXPECT_EQ(active, (QList<int>{SensorsDisplayLabel, SensorsDisplayText}));
    EXPECT_EQ(palette, (QList<int>{SensorsDisplayStacked, SensorsDisplayFan}));

    NotificationRecorder recorder({kChanged});
    const auto announced = [&](const QVariantMap& userInfo) { return announcedWith(recorder, userInfo); };
    // The unit's items in the order the module reads them.
    ASSERT_EQ(pane->unit()->count(), 3);
    EXPECT_TRUE(pane->unit()->itemText(1).startsWith("Fahrenheit"));
    pane->unit()->setCurrentIndex(2);
    pane->unit()->changeValue();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("TempType")), 2);
    EXPECT_TRUE(announced(info(QStringLiteral("TempType"))));
    pane->fontSize()->setCurrentIndex(4);
    pane->fontSize()->changeValue();
    EXPECT_EQ(prefs()->integerForKey(QStringLiteral("TempFontSize")), 12);
    EXPECT_TRUE(announced(info(QStringLiteral("TempFontSize"), "text")));

    // The stacked view's well shows what the text view's stored.
    pane->textColor()->setColor(Qt::red);
    pane->textColor()->changeValue();
    EXPECT_EQ(prefs()->colorForKey(QStringLiteral("TempColor")), QColor(Qt::red));
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    ExtraLayoutItem* stacked = pane->palette()->items().first();
    pane->highlightLayoutItem(stacked, pane->palette());
    EXPECT_EQ(pane->stackedColor()->color(), QColor(Qt::red));
    EXPECT_EQ(popover->shownView(), pane->stackedOptions());
    pane->highlightLayoutItem(pane->activeStrip()->items().last(), pane->activeStrip());
    EXPECT_EQ(popover->shownView(), pane->textOptions());
    // The fan icon has no options: the popover closes (it fades out).
    pane->highlightLayoutItem(pane->palette()->items().last(), pane->palette());
    EXPECT_TRUE(waitUntil([&] { return !popover->isShown(); }));

    pane->activeStrip()->removeAllObjects();
    pane->layoutContainerChangedValue(pane->activeStrip());
    EXPECT_EQ(prefs()->objectForKey(QStringLiteral("SensorsDisplayMode")), QVariant(QString()));
    EXPECT_TRUE(announced(info(QStringLiteral("SensorsDisplayMode"), "menubar")));
}

// A running sensor module follows the pane: a text change drops its attribute sets, the menu's
// open-look ones too, which the pane itself never touches.
TEST_F(SensorsPane, TheRunningSensorModuleFollowsTheTextSettings) {
    useMachine("laptop");
    startDaemon();
    startModule();
    pane = SectionController::create<SensorsController>();
    // The daemon runs on this thread: wait for the pane's answer, never for the thread pool.
    ASSERT_TRUE(waitUntil([&] { return driveListed(); }));
    const QString selected = QStringLiteral("SensorsStackedTextAttributesSelected");
    prefs()->stackedText(selected, QStringLiteral("kSelectedTextColor"), QString());
    ASSERT_TRUE(prefs()->objectForKey(selected).isValid());
    pane->stackedShadow()->setColor(Qt::blue);
    pane->stackedShadow()->changeValue();
    EXPECT_EQ(prefs()->colorForKey(QStringLiteral("TempShadowColor")), QColor(Qt::blue));
    // The well announces 0.1 s after the last change.
    clock->advance(0.2);
    EXPECT_TRUE(waitUntil([&] { return !prefs()->objectForKey(selected).isValid(); }));
}

// With an emulated SMC the fan speed sets cannot be edited: their button is hidden; the pane
// lists what hwmon has and works as on any machine. The laptop's real SMC keeps the button.
TEST_F(SensorsPane, AnEmulatedSMCHidesTheFanSetsEditor) {
    for (const char* name : {"desktop", "laptop"}) {
        SCOPED_TRACE(name);
        const bool emulated = QLatin1String(name) == QLatin1String("desktop");
        useMachine(name);
        pane = SectionController::create<SensorsController>();
        ASSERT_EQ(PlatformController::isFauxMac(), emulated);
        ASSERT_TRUE(pane->fanSets()->editButton());
        EXPECT_EQ(pane->fanSets()->editButton()->isVisibleTo(pane->view()), !emulated);
        EXPECT_TRUE(pane->fanSets()->paneView()->isVisibleTo(pane->view()));
        EXPECT_FALSE(pane->fanSets()->fanRows().empty());
        const QStringList titles = titlesOf(pane->sensorPalette());
        EXPECT_TRUE(titles.contains("TEMPERATURE SENSORS"));
        EXPECT_TRUE(titles.contains("FAN SENSORS"));
        EXPECT_GT(titles.size(), 4);
        pane.reset();
        SensorsStatCollector::cleanupShared();
        root.reset();
    }
}

// A machine without sensors says so where the palette would list them and where the fan speed
// sets editor would show its fans, as the sensors menu does; a machine with sensors shows them.
TEST_F(SensorsPane, AMachineWithoutSensorsSaysSo) {
    for (const char* name : {"none", "laptop"}) {
        SCOPED_TRACE(name);
        const bool none = QLatin1String(name) == QLatin1String("none");
        useMachine(name);
        pane = SectionController::create<SensorsController>();
        EXPECT_EQ(titlesOf(pane->sensorPalette()).isEmpty(), none);
        EXPECT_EQ(pane->noSensorsNotice()->text(), "No sensors found");
        EXPECT_EQ(pane->noSensorsNotice()->isVisibleTo(pane->view()), none);
        EXPECT_EQ(pane->fanSets()->noFansNotice()->text(), "No fans found");
        EXPECT_EQ(pane->fanSets()->noFansNotice()->isVisibleTo(pane->fanSets()->editorView()), none);
        pane.reset();
        SensorsStatCollector::cleanupShared();
        root.reset();
    }
}

// The sensor module's choice of a default set reaches the pane's pop-up.
TEST_F(SensorsPane, TheModulesDefaultSetShowsInThePopUp) {
    useMachine("laptop");
    pane = SectionController::create<SensorsController>();
    const QVariantList sets = prefs()->objectForKey(QStringLiteral("FanSpeedSets")).toList();
    ASSERT_EQ(sets.size(), 2); // the first run's "Medium" and "High"
    const QString high = sets[1].toMap().value(QStringLiteral("uuid")).toString();
    OXTPopUpButton* popUp = pane->fanSets()->defaultSetPopUp();
    ASSERT_NE(popUp->currentData().toString(), high);
    // What the module writes into the file and announces.
    QVariantMap stored = readPropertyListDictionary(OXTPreferences::storedFilePath());
    stored.insert(QStringLiteral("SensorsFanSetDefault"), high);
    ASSERT_TRUE(writePropertyList(OXTPreferences::storedFilePath(), stored));
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusDefaultFanSetChanged"),
        QVariantMap{{QStringLiteral("key"), "FanActiveSet"}});
    EXPECT_TRUE(waitUntil([&] { return popUp->currentData().toString() == high; }));
}

// The pane opens the SMC client; a process that had it open still ends cleanly.
TEST_F(SensorsPane, TheProcessEndsCleanlyAfterThePaneReadTheSMC) {
    useMachine("laptop");
    const std::unique_ptr<QProcess> child = startChild(QStringLiteral("sensorsPane"));
    ASSERT_TRUE(child->waitForFinished(kPatientWaitMs));
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
}

} // namespace
