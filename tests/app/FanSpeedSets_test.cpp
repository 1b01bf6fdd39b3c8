// The sensors pane's fan speed sets: the first-run sets from each fan's range, the editor's table
// and sliders (which set they show, what Save writes, what Cancel drops), the set pop-ups and
// their keys, and the sensors module on the fixture laptop putting a saved set in force.

#include "app/AppTestSupport.h"

#include "Extras/Common/DrawingSupport.h"
#include "FanSpeedSets.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "PaneController.h"
#include "PreferenceControls.h"
#include "modules/sensors/SensorsLaptop.h"
#include "support/MenuExtraTestSupport.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

const QString kSensorsChanged = QStringLiteral("OxtalMenusSensorsPreferencesChanged");

OXTPreferences* prefs() {
    return OXTPreferences::sharedPrefs();
}

QVariantList storedSets() {
    return prefs()->objectForKey(QStringLiteral("FanSpeedSets")).toList();
}

QVariantMap fanSet(const QString& uuid, const QString& name, const QVariantList& speeds) {
    return {{"uuid", uuid}, {"name", name}, {"speeds", speeds}};
}

// A set by value: its identifier, its name and each fan's speed as a number.
QString describe(const QVariant& set) {
    const QVariantMap map = set.toMap();
    QStringList speeds;
    for (const QVariant& entry : map.value("speeds").toList())
        speeds << QStringLiteral("%1=%2")
                      .arg(entry.toMap().value("fan").toString())
                      .arg(entry.toMap().value("speed").toDouble());
    return QStringLiteral("%1 %2 [%3]")
        .arg(map.value("uuid").toString(), map.value("name").toString(), speeds.join(QLatin1Char(' ')));
}

QStringList describe(const QVariantList& sets) {
    QStringList all;
    for (const QVariant& set : sets)
        all << describe(set);
    return all;
}

// Item titles of a pop-up ("-" for a separator).
QStringList titles(const OXTPopUpButton* popUp) {
    QStringList all;
    for (int i = 0; i < popUp->count(); ++i)
        all << (popUp->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                    ? QStringLiteral("-")
                    : popUp->itemText(i));
    return all;
}

int checkedItem(const OXTPopUpButton* popUp) {
    for (int i = 0; i < popUp->count(); ++i)
        if (popUp->itemState(i))
            return i;
    return -1;
}

// The user information of the pane's notifications that arrived, in order.
QList<QVariantMap> announced(const NotificationRecorder& recorder) {
    QList<QVariantMap> infos;
    for (const Notification& note : recorder.received)
        if (note.name == kSensorsChanged)
            infos << note.userInfo;
    return infos;
}

void choose(OXTPopUpButton* popUp, int index) {
    popUp->setCurrentIndex(index);
    popUp->changeValue();
}

// A settings pane of the sensors section, as the sets see it.
class SensorsTestPane : public PaneController {
public:
    SensorsTestPane() : PaneController("Sensors") {}
};

class FanSets : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        window.resize(OverlayController::kWidth, OverlayController::kHeight);
        window.show();
        OverlayController::sharedOverlayController()->setParentWindow(&window);
        pane = SectionController::create<SensorsTestPane>();
    }
    void TearDown() override {
        sets.reset();
        pane.reset();
        AppTest::TearDown();
    }
    void addFan(const char* key, const char* name, float low, float high) {
        SensorStatCollectorItem* item = collector.createWithUUID(key);
        item->setType(SensorTypeFan);
        item->setName(name);
        item->setLow(low);
        item->setHigh(high);
    }
    // Two fans and a temperature, which has no row.
    void twoFans() {
        addFan("F0Ac", "Left Fan", 2000, 6000);
        collector.createWithUUID("TC0P")->setType(SensorTypeTemperature);
        addFan("F1Ac", "Right Fan", 1800, 5500);
    }
    FanSpeedSets& make() {
        sets = std::make_unique<FanSpeedSets>(pane.get(), &collector);
        sets->bindKeys();
        sets->setupFanSpeeds();
        return *sets;
    }
    // Three stored sets, A, B and C, for the two fans.
    void storeThreeSets() {
        prefs()->setObject(
            QVariantList{fanSet("A", "Quiet", {fanSpeedEntry("F0Ac", 2500), fanSpeedEntry("F1Ac", 1900)}),
                         fanSet("B", "Cool", {fanSpeedEntry("F0Ac", 4000.5), fanSpeedEntry("F1Ac", 3000)}),
                         fanSet("C", "Loud", {fanSpeedEntry("F0Ac", 5800), fanSpeedEntry("F1Ac", 5000)})},
            QStringLiteral("FanSpeedSets"));
    }
    QList<double> sliders() const {
        QList<double> values;
        for (const FanRuleRow* row : sets->fanRows())
            values << row->currentValue();
        return values;
    }
    void select(int row) { sets->table()->selectRow(row); }

    QWidget window; // the preferences window the overlay covers
    SensorsStatCollector collector;
    std::unique_ptr<SensorsTestPane> pane;
    std::unique_ptr<FanSpeedSets> sets;
};

} // namespace

struct FirstRunCase {
    float low, high;
    int medium, highest;
};

class FirstRun : public FanSets, public ::testing::WithParamInterface<FirstRunCase> {};

// Medium is halfway between the fan's minimum and maximum, High its maximum, both truncated.
TEST_P(FirstRun, StoresMediumAndHighFromTheFansRangeOnceAndAnnouncesThem) {
    const FirstRunCase c = GetParam();
    addFan("F0Ac", "Left Fan", c.low, c.high);
    NotificationRecorder recorder({kSensorsChanged});
    make();
    const QVariantList stored = storedSets();
    ASSERT_EQ(stored.size(), 2);
    const QVariantMap medium = stored[0].toMap(), high = stored[1].toMap();
    EXPECT_EQ(medium.value("name"), "Medium");
    EXPECT_EQ(high.value("name"), "High");
    EXPECT_NE(medium.value("uuid"), high.value("uuid"));
    const QVariant mediumSpeed = medium.value("speeds").toList().value(0).toMap().value("speed");
    EXPECT_EQ(mediumSpeed.typeId(), QMetaType::Int) << "first-run speeds are whole numbers";
    EXPECT_EQ(mediumSpeed.toInt(), c.medium);
    EXPECT_EQ(high.value("speeds").toList().value(0).toMap().value("speed").toInt(), c.highest);
    EXPECT_EQ(sets->fanRules(), stored);
    EXPECT_EQ(titles(sets->defaultSetPopUp()), (QStringList{"Default", "-", "Medium", "High"}));
    EXPECT_EQ(sets->chargingSetPopUp()->representedObject(3), high.value("uuid"));

    // A second start finds them stored and announces nothing.
    sets.reset();
    make();
    EXPECT_EQ(storedSets(), stored);
    ASSERT_TRUE(recorder.flush());
    ASSERT_EQ(recorder.count(kSensorsChanged), 1);
    EXPECT_EQ(announced(recorder).front(), (QVariantMap{{"key", "FanSpeedSets"}, {"resetKey", "fans"}}));
}

INSTANTIATE_TEST_SUITE_P(Fans, FirstRun,
                         ::testing::Values(FirstRunCase{1200, 6200, 3700, 6200},
                                           FirstRunCase{1200.9f, 6200, 3700, 6200},
                                           FirstRunCase{2000.4f, 5999.9f, 4000, 5999}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FanSets, WithoutFansTheRowsAreNoneAndEverySetHasNoSpeeds) {
    collector.createWithUUID("TC0P")->setType(SensorTypeTemperature);
    make();
    EXPECT_TRUE(sets->fanRows().empty());
    EXPECT_EQ(sets->rowsContainer()->height(), 0);
    EXPECT_TRUE(sets->noFansNotice()->isVisibleTo(sets->editorView()));
    ASSERT_EQ(storedSets().size(), 2);
    for (const QVariant& set : storedSets())
        EXPECT_TRUE(set.toMap().value("speeds").toList().isEmpty());
    sets->addFanRule();
    EXPECT_TRUE(sets->fanRules().last().toMap().value("speeds").toList().isEmpty());
}

TEST_F(FanSets, TheRowsStackOnePerFanWithTheFansRangeAndName) {
    twoFans();
    make();
    ASSERT_EQ(sets->fanRows().size(), 2u);
    EXPECT_FALSE(sets->noFansNotice()->isVisibleTo(sets->editorView()));
    const FanRuleRow* right = sets->fanRows()[1];
    EXPECT_EQ(right->key(), "F1Ac");
    EXPECT_EQ(right->nameLabel()->text(), "Right Fan");
    EXPECT_EQ(right->y(), FanRuleRow::kHeight);
    EXPECT_EQ(sets->rowsContainer()->height(), 2 * FanRuleRow::kHeight);
    EXPECT_FLOAT_EQ(right->minimumValue(), 1800);
    EXPECT_DOUBLE_EQ(right->slider()->maximumValue(), 5500);
    right->slider()->setDoubleValue(2345.4);
    right->slider()->changeValue();
    EXPECT_EQ(right->valueLabel()->text(), "2345rpm");
}

// Opening the editor puts the selected set (the first when none is) into the sliders, so a Save
// with nothing changed stores every set as it was.
TEST_F(FanSets, OpeningASetAndSavingUnchangedKeepsEveryStoredSet) {
    twoFans();
    storeThreeSets();
    make();
    const QStringList before = describe(storedSets());
    NotificationRecorder recorder({kSensorsChanged});
    sets->editFanControl();
    EXPECT_TRUE(OverlayController::sharedOverlayController()->isAttached());
    EXPECT_EQ(sets->table()->selectedRow(), 0);
    EXPECT_EQ(sliders(), (QList<double>{2500, 1900}));
    sets->saveFanRules();
    EXPECT_EQ(describe(storedSets()), before);
    ASSERT_TRUE(recorder.waitFor(kSensorsChanged));
    EXPECT_EQ(announced(recorder).back(), (QVariantMap{{"key", "FanSpeedSets"}, {"resetKey", "fans"}}));

    // Moved sliders of a cancelled edit do not stay: the next opening shows the set again.
    sets->editFanControl();
    select(1);
    sets->fanRows()[0]->setSpeed(5000);
    sets->cancelFanRules();
    sets->editFanControl();
    EXPECT_EQ(sets->table()->selectedRow(), 1);
    EXPECT_EQ(sliders(), (QList<double>{4000.5, 3000}));
    sets->saveFanRules();
    EXPECT_EQ(describe(storedSets()), before);
}

// The sliders always belong to one set: removing it rows below move up, and neither the removal
// nor a later Save puts its speeds into another set.
TEST_F(FanSets, RemovingASetThenEditingAnotherChangesOnlyThatOne) {
    twoFans();
    storeThreeSets();
    make();
    const QStringList before = describe(storedSets());
    sets->editFanControl();
    select(1);
    sets->fanRows()[0]->setSpeed(3100); // B's sliders moved, then B removed
    sets->removeFanRule();
    ASSERT_EQ(sets->fanRules().size(), 2);
    EXPECT_EQ(sets->table()->selectedRow(), 1);
    EXPECT_EQ(sets->loadedSetUUID(), "C");
    EXPECT_EQ(sliders(), (QList<double>{5800, 5000}));
    sets->saveFanRules();
    EXPECT_EQ(describe(storedSets()), (QStringList{before[0], before[2]}));

    sets->editFanControl();
    select(0);
    sets->fanRows()[1]->setSpeed(2222);
    sets->saveFanRules();
    EXPECT_EQ(describe(storedSets()), (QStringList{"A Quiet [F0Ac=2500 F1Ac=2222]", before[2]}));
}

TEST_F(FanSets, ASetLeftKeepsItsMovedSpeedsUntilCancelDropsThem) {
    twoFans();
    storeThreeSets();
    make();
    const QStringList before = describe(storedSets());
    sets->editFanControl();
    sets->fanRows()[0]->setSpeed(3000);
    select(2);
    EXPECT_EQ(sliders(), (QList<double>{5800, 5000}));
    select(0);
    EXPECT_EQ(sliders(), (QList<double>{3000, 1900}));
    EXPECT_EQ(describe(sets->fanRules().first()), "A Quiet [F0Ac=3000 F1Ac=1900]");
    EXPECT_EQ(describe(storedSets()), before) << "stored only by Save";
    sets->cancelFanRules();
    EXPECT_EQ(describe(sets->fanRules()), before);
    EXPECT_EQ(describe(storedSets()), before);
}

// Speeds outside a fan's range (a stored set from elsewhere, a hand-edited file) are shown and
// saved held to the fan's minimum and maximum.
TEST_F(FanSets, SavedSpeedsAreHeldToEachFansRange) {
    twoFans();
    prefs()->setObject(QVariantList{fanSet("X", "Wild",
                                           {fanSpeedEntry("F0Ac", 9000), fanSpeedEntry("F1Ac", 100),
                                            fanSpeedEntry("F7Ac", 3000)})},
                       QStringLiteral("FanSpeedSets"));
    make();
    sets->editFanControl();
    EXPECT_EQ(sliders(), (QList<double>{6000, 1800}));
    sets->fanRows()[1]->slider()->setDoubleValue(7000); // past the end of the track
    sets->saveFanRules();
    const QVariantList speeds = storedSets().first().toMap().value("speeds").toList();
    EXPECT_EQ(describe(storedSets()), (QStringList{"X Wild [F0Ac=6000 F1Ac=5500]"}));
    EXPECT_EQ(speeds.first().toMap().value("speed").typeId(), QMetaType::Double);
}

TEST_F(FanSets, AddedSetsStartAtEveryFansMinimumWithoutMovingTheSelection) {
    twoFans();
    storeThreeSets();
    make();
    sets->editFanControl();
    select(1);
    sets->addFanRule();
    sets->addFanRule();
    ASSERT_EQ(sets->fanRules().size(), 5);
    const QVariantMap first = sets->fanRules()[3].toMap(), second = sets->fanRules()[4].toMap();
    EXPECT_EQ(first.value("name"), "Untitled Set");
    EXPECT_EQ(second.value("name"), "Untitled Set");
    EXPECT_NE(first.value("uuid"), second.value("uuid"));
    EXPECT_FALSE(first.value("uuid").toString().isEmpty());
    EXPECT_EQ(describe(first).section(' ', 2, -1), "Set [F0Ac=2000 F1Ac=1800]");
    EXPECT_EQ(sets->table()->selectedRow(), 1);
    EXPECT_EQ(sliders(), (QList<double>{4000.5, 3000}));
    EXPECT_EQ(sets->defaultSetPopUp()->count(), 7);
    EXPECT_EQ(storedSets().size(), 3);
    sets->saveFanRules();
    EXPECT_EQ(storedSets().size(), 5);
}

// The pop-ups store a set's "uuid", or "" for Default, under their keys, announced with the reset
// word "fans"; the two checkboxes are bound after them.
TEST_F(FanSets, ThePopUpsStoreTheChosenSetAndKeepAMissingOne) {
    twoFans();
    storeThreeSets();
    make();
    struct Bound {
        const PreferenceBinding& binding;
        const char* key;
    };
    for (const Bound& b : {Bound{sets->defaultSetPopUp()->binding(), "SensorsFanSetDefault"},
                           Bound{sets->drainingSetPopUp()->binding(), "SensorsFanSetDraining"},
                           Bound{sets->chargingSetPopUp()->binding(), "SensorsFanSetCharging"},
                           Bound{sets->changeOnCharging()->binding(), "SensorsFanSetChangeOnCharging"},
                           Bound{sets->changeOnBattery()->binding(), "SensorsFanSetChangeOnBattery"}}) {
        EXPECT_EQ(b.binding.prefKey, b.key);
        EXPECT_EQ(b.binding.notificationKey, "fans");
        EXPECT_EQ(b.binding.notificationName, kSensorsChanged);
    }
    EXPECT_EQ(sets->defaultSetPopUp()->binding().targetCount(), 1) << "the pane's strips";
    EXPECT_EQ(sets->changeOnBattery()->binding().targetCount(), 0);

    NotificationRecorder recorder({kSensorsChanged});
    choose(sets->drainingSetPopUp(), 3);
    EXPECT_EQ(prefs()->objectForKey("SensorsFanSetDraining"), "B");
    choose(sets->defaultSetPopUp(), 4);
    choose(sets->defaultSetPopUp(), 0);
    EXPECT_EQ(prefs()->objectForKey("SensorsFanSetDefault"), "");
    ASSERT_TRUE(recorder.flush());
    ASSERT_EQ(recorder.count(kSensorsChanged), 3);
    EXPECT_EQ(announced(recorder).back(),
              (QVariantMap{{"key", "SensorsFanSetDefault"}, {"resetKey", "fans"}}));

    // The set chosen for battery is removed: its identifier stays, the pop-up checks nothing.
    sets->editFanControl();
    select(1);
    sets->removeFanRule();
    sets->saveFanRules();
    EXPECT_EQ(prefs()->objectForKey("SensorsFanSetDraining"), "B");
    EXPECT_EQ(titles(sets->drainingSetPopUp()), (QStringList{"Default", "-", "Quiet", "Loud"}));
    EXPECT_EQ(checkedItem(sets->drainingSetPopUp()), -1);
    EXPECT_EQ(checkedItem(sets->defaultSetPopUp()), 0);
}

TEST_F(FanSets, ANameEditedInTheTableRenamesTheSetAndItsPopUpItems) {
    twoFans();
    storeThreeSets();
    make();
    sets->editFanControl();
    QAbstractItemModel* model = sets->table()->model();
    EXPECT_EQ(model->data(model->index(2, 0)), "Loud");
    EXPECT_TRUE(model->setData(model->index(2, 0), "Very loud", Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(0, 0), "  ", Qt::EditRole)) << "a set keeps a name";
    EXPECT_EQ(sets->fanRules()[2].toMap().value("name"), "Very loud");
    EXPECT_EQ(titles(sets->chargingSetPopUp()).last(), "Very loud");
    EXPECT_EQ(storedSets()[2].toMap().value("name"), "Loud");
    sets->saveFanRules();
    EXPECT_EQ(storedSets()[2].toMap().value("name"), "Very loud");
    EXPECT_EQ(storedSets()[0].toMap().value("name"), "Quiet");

    // A name still being typed when Save is pressed is kept; Cancel drops it.
    sets->editFanControl();
    for (bool save : {true, false}) {
        sets->table()->edit(model->index(1, 0));
        auto* field = sets->table()->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        field->setText(save ? "Cold" : "Freezing");
        save ? sets->saveFanRules() : sets->cancelFanRules();
        EXPECT_EQ(storedSets()[1].toMap().value("name"), "Cold");
        EXPECT_EQ(sets->fanRules()[1].toMap().value("name"), "Cold");
        sets->editFanControl();
    }
}

// The sensor module stores the set picked in its menu and says so; the default pop-up follows.
TEST_F(FanSets, TheDefaultPopUpFollowsTheSetPickedInTheMenu) {
    twoFans();
    storeThreeSets();
    make();
    EXPECT_EQ(sets->defaultSetPopUp()->currentText(), "Default"); // none stored: none checked
    {
        OXTPreferences module; // another process's store writing the file
        module.setObject("C", "SensorsFanSetDefault");
    }
    sets->fanSetChanged();
    EXPECT_EQ(checkedItem(sets->defaultSetPopUp()), 4);
    EXPECT_EQ(sets->defaultSetPopUp()->currentText(), "Loud");
}

TEST_F(FanSets, TheEditorDrawsTheSelectedSetInBlue) {
    twoFans();
    storeThreeSets();
    make();
    sets->editFanControl();
    select(1);
    QWidget* editor = sets->editorView();
    ASSERT_TRUE(editor);
    const QImage picture = render(*editor);
    picture.save(outputPath(QStringLiteral("app/fan-speed-sets-editor.png")));
    render(*sets->paneView()).save(outputPath(QStringLiteral("app/fan-speed-sets-pane.png")));
    // The middle of the second row of the table, left of its name.
    const QPoint cell = sets->table()->viewport()->mapTo(editor, QPoint(1, FanSetsTable::kRowHeight + 12));
    const QColor blue = picture.pixelColor(cell);
    EXPECT_GT(blue.blue(), 150);
    EXPECT_LT(blue.red(), 100);
    const QPoint plain = sets->table()->viewport()->mapTo(editor, QPoint(1, 12));
    EXPECT_GT(picture.pixelColor(plain).red(), 200);
}

// The sensors module on the fixture laptop puts the sets in force: the daemon writes the chosen
// set's speeds into the machine's key store.
class FanSetsOnTheLaptop : public AppTest, protected SensorsLaptop {
protected:
    void SetUp() override {
        AppTest::SetUp();
        stageResourceBundle(home);
        startLaptop();
        if (HasFatalFailure())
            return;
        pane = SectionController::create<SensorsTestPane>();
        sets = std::make_unique<FanSpeedSets>(pane.get());
        sets->bindKeys();
        sets->setupFanSpeeds();
    }
    void TearDown() override {
        sets.reset();
        pane.reset();
        stopLaptop();
        AppTest::TearDown();
    }
    std::unique_ptr<SensorsTestPane> pane;
    std::unique_ptr<FanSpeedSets> sets;
};

TEST_F(FanSetsOnTheLaptop, TheModuleTakesTheChosenSetAndANewSavedOne) {
    ASSERT_EQ(sets->fanRows().size(), 2u);
    ASSERT_EQ(value("F0Mn"), "1f40"); // 2000 rpm, the fans' own minimum
    ASSERT_EQ(sets->fanRules().size(), 2);

    choose(sets->defaultSetPopUp(), 3); // High: both fans at 6000 rpm
    ASSERT_TRUE(waitUntil([&] { return value("F0Mn") == "5dc0" && value("F1Mn") == "5dc0"; }))
        << value("F0Mn").constData();

    // A new set, saved, then chosen.
    sets->editFanControl();
    sets->addFanRule();
    sets->table()->selectRow(2);
    sets->fanRows()[0]->setSpeed(3500);
    sets->saveFanRules();
    ASSERT_EQ(storedSets().size(), 3);
    choose(sets->defaultSetPopUp(), 4);
    EXPECT_EQ(prefs()->objectForKey("SensorsFanSetDefault"), sets->fanRules()[2].toMap().value("uuid"));
    ASSERT_TRUE(waitUntil([&] { return value("F0Mn") == "36b0" && value("F1Mn") == "1f40"; }))
        << value("F0Mn").constData() << " " << value("F1Mn").constData();
}
