// The preference-bound controls: what each stores and shows, what it announces and when, and a
// running CPU module that hears a change made through a control and redraws with it.

#include "AppTestSupport.h"

#include "modules/cpu/CPUModuleTestSupport.h"
#include "support/MenuExtraTestSupport.h"

#include "KeyedArchive.h"
#include "OXTCPUModule.h"
#include "OxtalCPUMenuExtraView.h"
#include "Paths.h"
#include "PreferenceControls.h"
#include "PropertyList.h"

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

const QString kChanged = QStringLiteral("OxtalMenusTestPreferencesChanged");

QVariantMap storedFile() {
    return readPropertyListDictionary(OXTPreferences::storedFilePath());
}

class ControlsTest : public AppTest {};

TEST_F(ControlsTest, CheckboxStoresItsStateThenAnnouncesThenCallsBack) {
    NotificationRecorder recorder({kChanged});
    OXTCheckbox box;
    box.setPrefKey(QStringLiteral("CPUGroupItems"));
    box.setNotificationKey(QStringLiteral("menubar"));
    box.setNotificationName(kChanged);
    QStringList calls;
    box.addTarget(&box, [&](QWidget* sender) {
        EXPECT_EQ(sender, &box);
        // Stored before the callbacks run.
        calls << storedFile().value(QStringLiteral("CPUGroupItems")).toString();
    });
    box.addTarget(&box, [&](QWidget*) { calls << QStringLiteral("second"); });

    click(&box, QPointF(5, 5));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("1"), QStringLiteral("second")}));
    ASSERT_TRUE(
        recorder.waitForMatching(kChanged, {{QStringLiteral("key"), QStringLiteral("CPUGroupItems")},
                                            {QStringLiteral("resetKey"), QStringLiteral("menubar")}}));

    // The mixed state stores -1, and reads back as mixed.
    box.setCheckState(Qt::PartiallyChecked);
    box.changeValue();
    EXPECT_EQ(storedFile().value(QStringLiteral("CPUGroupItems")).toLongLong(), -1);
    box.setCheckState(Qt::Unchecked);
    box.updateValue();
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);

    // Without a notification name nothing is posted; without a key nothing is stored.
    OXTCheckbox quiet;
    quiet.changeValue();
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kChanged), 2);
}

struct PopUpCase {
    const char* name;
    std::vector<QVariant> objects; // one per item; invalid for none
    QVariant stored;               // invalid: the key has no value anywhere
    int selectedBefore;
    int selectedAfter;
    int checked; // -1: no item checked
};

class PopUpTest : public ControlsTest, public ::testing::WithParamInterface<PopUpCase> {};

TEST_P(PopUpTest, ShowsTheStoredValue) {
    const PopUpCase& c = GetParam();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    if (c.stored.isValid())
        prefs->setObject(c.stored, QStringLiteral("TestPopUp"));
    OXTPopUpButton popUp;
    for (size_t i = 0; i < c.objects.size(); ++i)
        popUp.addItemWithObject(QStringLiteral("Item %1").arg(i), c.objects[i]);
    popUp.setCurrentIndex(c.selectedBefore);
    popUp.setPrefKey(QStringLiteral("TestPopUp"));
    EXPECT_EQ(popUp.currentIndex(), c.selectedAfter);
    for (int i = 0; i < popUp.count(); ++i)
        EXPECT_EQ(popUp.itemState(i), i == c.checked) << "item " << i;
}

const std::vector<QVariant> kNone(5);
const std::vector<QVariant> kNumbers{QVariant(10), QVariant(20), QVariant(30)};
const std::vector<QVariant> kStrings{QVariant(QStringLiteral("10")), QVariant(QStringLiteral("20"))};

INSTANTIATE_TEST_SUITE_P(
    Cases, PopUpTest,
    ::testing::Values(PopUpCase{"indexInRange", kNone, QVariant(3), 1, 3, 3},
                      PopUpCase{"indexPastTheEnd", kNone, QVariant(7), 1, 1, -1},
                      PopUpCase{"negativeIndex", kNone, QVariant(-1), 2, 2, -1},
                      PopUpCase{"absentCountsAsFirst", kNone, QVariant(), 2, 0, 0},
                      PopUpCase{"numberMatchesByValue", kNumbers, QVariant(qint64(20)), 0, 1, 1},
                      PopUpCase{"storedNumberAgainstStrings", kStrings, QVariant(10), 1, 1, -1},
                      PopUpCase{"storedStringMatchesString", kStrings, QVariant(QStringLiteral("20")), 0, 1,
                                1}),
    [](const ::testing::TestParamInfo<PopUpCase>& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, PopUpStoresTheNumberItsItemRepresentsOrElseTheIndex) {
    OXTPopUpButton numbers;
    for (int tag : {0, 5, 7})
        numbers.addItemWithObject(QStringLiteral("tag %1").arg(tag), tag);
    numbers.setPrefKey(QStringLiteral("skinColor"));
    numbers.setCurrentIndex(2);
    numbers.changeValue();
    EXPECT_EQ(storedFile().value(QStringLiteral("skinColor")).toLongLong(), 7);

    OXTPopUpButton plain;
    plain.addItem(QStringLiteral("a"));
    plain.addItem(QStringLiteral("b"));
    plain.setPrefKey(QStringLiteral("TimerFrequency"));
    plain.setCurrentIndex(1);
    plain.changeValue();
    EXPECT_EQ(storedFile().value(QStringLiteral("TimerFrequency")).toLongLong(), 1);

    OXTPopUpButton words;
    words.addItemWithObject(QStringLiteral("all"), QStringLiteral("ALL"));
    words.setPrefKey(QStringLiteral("primaryNetwork"));
    words.changeValue();
    EXPECT_EQ(storedFile().value(QStringLiteral("primaryNetwork")).toString(), QStringLiteral("ALL"));
}

TEST_F(ControlsTest, SliderCallsBackWhileDraggedAndStoresOnceOnRelease) {
    NotificationRecorder recorder({kChanged});
    OXTSlider slider;
    slider.setRange(0, 1);
    slider.setReverses(true);
    slider.setPrefKey(QStringLiteral("MenubarGraphOpacity"));
    slider.setNotificationName(kChanged);
    int calls = 0;
    slider.addTarget(&slider, [&](QWidget*) { ++calls; });

    slider.setSliderDown(true);
    for (int position : {100, 200, 250})
        slider.setSliderPosition(position); // as a drag moves it
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(storedFile().contains(QStringLiteral("MenubarGraphOpacity")));
    slider.setSliderDown(false); // the end of the drag
    EXPECT_EQ(calls, 3);
    EXPECT_NEAR(storedFile().value(QStringLiteral("MenubarGraphOpacity")).toDouble(), 0.65, 1e-6);
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kChanged), 1);

    // A stored 0.65 shows 0.25 reversed; a plain slider shows a stored 42.37 as 42.3.
    slider.setDoubleValue(0);
    slider.updateValue();
    EXPECT_NEAR(slider.doubleValue(), 0.25, 1e-6);
    OXTPreferences::sharedPrefs()->setFloat(42.37f, QStringLiteral("CPUGraphWidth"));
    OXTSlider plain;
    plain.setRange(0, 100);
    plain.setPrefKey(QStringLiteral("CPUGraphWidth"));
    EXPECT_DOUBLE_EQ(plain.doubleValue(), 42.3);
}

TEST_F(ControlsTest, ColourWellAnnouncesARunOfChangesOnceAfterItsLast) {
    NotificationRecorder recorder({kChanged});
    OXTColorWell well;
    well.setPrefKey(QStringLiteral("TestWellColor"));
    EXPECT_EQ(well.color(), QColor(Qt::black)); // absent from file and defaults
    well.setNotificationName(kChanged);
    int calls = 0;
    well.addTarget(&well, [&](QWidget*) { ++calls; });

    const QColor steps[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta};
    for (const QColor& colour : steps) {
        well.setColor(colour);
        well.changeValue();
        EXPECT_EQ(colorFromArchive(storedFile().value(QStringLiteral("TestWellColor"))), colour);
        clock->advance(0.05);
    }
    EXPECT_EQ(calls, 5);
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kChanged), 0);
    clock->advance(0.05); // 0.1 s after the last change
    ASSERT_TRUE(recorder.waitFor(kChanged));
    clock->advance(1);
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kChanged), 1);
    // This process reads the new colour, not a cached one.
    EXPECT_EQ(OXTPreferences::sharedPrefs()->colorForKey(QStringLiteral("TestWellColor")),
              QColor(Qt::magenta));

    well.setColor(QColor()); // no colour: the well keeps its own
    EXPECT_EQ(well.color(), QColor(Qt::magenta));
}

class CPUControlTest : public cputest::CPUModuleTest {
protected:
    void TearDown() override {
        if (module)
            module->partialUnload();
        module.reset();
        CPUModuleTest::TearDown();
    }
    std::unique_ptr<OXTCPUModule> module;
};

// Counts the paints of a view.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(CPUControlTest, RunningModuleRedrawsWithTheValueAControlStored) {
    readFrom(QStringLiteral("four-processors"));
    module = OXTModule::create<OXTCPUModule>(nullptr);
    module->setup();
    module->loadNotifications();
    settle();
    auto* view = static_cast<OxtalCPUMenuExtraView*>(module->view());
    ASSERT_TRUE(view);
    view->show();
    PaintCounter counter;
    view->installEventFilter(&counter);
    settle();
    const double averagedWidth = view->size(); // one set of items for all processors

    // The pane's checkbox for "one set per processor" (the key holds the opposite).
    OXTCheckbox box;
    box.setPrefKey(QStringLiteral("CPUMultiple"));
    box.setNotificationKey(QStringLiteral("menubar"));
    box.setNotificationName(OXTCPUModule::preferencesNotification());
    ASSERT_EQ(box.checkState(), Qt::Checked);
    const int paintsBefore = counter.paints;
    click(&box, QPointF(5, 5));

    EXPECT_EQ(storedFile().value(QStringLiteral("CPUMultiple")).toLongLong(), 0);
    // The module hears it over the bus and redraws, now once per processor. The width is waited
    // for itself: a paint alone may be one that came before the change was heard.
    EXPECT_TRUE(waitUntil([&] { return view->size() > averagedWidth; })) << view->size();
    EXPECT_TRUE(waitUntil([&] { return counter.paints > paintsBefore; }));
}

} // namespace
