// The sensors item drawn offscreen: the label, the chosen sensors' texts from the collector and
// the drive-temperature reader, and the width the bar gives it.

#include "OXTSensorsMenuExtraView.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Clock.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTSensorsSMART.h"
#include "SensorsTexts.h"
#include "platforms/PlatformController.h"

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// The collector's items are made by hand, without a discovery, so the texts depend only on the
// values given here.
class SensorsMenuExtraView : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        Clock::setSharedClock(std::make_unique<ManualClock>(1700000000.0));
        // 0 selects Celsius and 1 Fahrenheit; fixing it keeps the expected texts independent of
        // the locale.
        OXTPreferences::sharedPrefs()->setObject(0, "TempType");
        SensorsStatCollector* c = SensorsStatCollector::sharedSensorCollector();
        add(*c, "TC0P", SensorTypeTemperature, 51.25f);
        add(*c, "F0Ac", SensorTypeFan, 2000);
        add(*c, "VP0R", SensorTypeVoltage, 12.2f);
    }
    void TearDown() override {
        // The shared collector and drive reader are dropped while the manual clock is still
        // installed, and the real clock returns after them.
        SensorsStatCollector::cleanupShared();
        OXTSensorsSMART::cleanupShared();
        Clock::resetSharedClock();
        DrawingTest::TearDown();
    }
    static void add(SensorsStatCollector& c, const char* key, int type, float value) {
        SensorStatCollectorItem* item = c.createWithUUID(key);
        item->setType(type);
        item->setValue(value);
    }
    static void set(const QString& key, const QVariant& value) {
        OXTPreferences::sharedPrefs()->setObject(value, key);
    }
    // The width of 20 is only a starting value. The view reports the width it wants through
    // size(), and the resize applies it, cut to whole pixels, as the bar would.
    static std::unique_ptr<OXTSensorsMenuExtraView> makeView() {
        auto view = std::make_unique<OXTSensorsMenuExtraView>(QRect(0, 0, 20, 22), nullptr);
        view->resize(int(view->size()), 22);
        return view;
    }
    // Counts the columns from `from` up to, but not including, `to` that hold at least one pixel
    // more than half opaque. Faint edge pixels don't count, and `to` is clipped to the image's
    // width. This shows that something was drawn without tying the test to a font's exact shapes.
    static int inkColumns(const QImage& image, int from, int to) {
        int columns = 0;
        for (int x = from; x < std::min(to, image.width()); ++x) {
            bool ink = false;
            for (int y = 0; y < image.height(); ++y)
                ink = ink || image.pixelColor(x, y).alpha() > 128;
            columns += ink;
        }
        return columns;
    }
};

} // namespace

TEST_F(SensorsMenuExtraView, NoChosenSensorShowsTheLabelAloneAndNoChoiceTheModelsDefaults) {
    // The model's defaults come with a discovery; these items were made without one.
    EXPECT_TRUE(OXTSensorsMenuExtraView::chosenKeys().isEmpty());
    SensorsStatCollector::sharedSensorCollector()->loadSensors();
    EXPECT_EQ(OXTSensorsMenuExtraView::chosenKeys(),
              PlatformController::currentPlatform()->defaultSensorKeys());
    set("SensorsMenubar", QVariantList{});
    auto view = makeView();
    // A stored empty list is a choice of nothing and leaves the label alone, whereas a missing
    // preference brings in the model's defaults.
    EXPECT_DOUBLE_EQ(view->size(), 8);
    const QImage image = render(*view);
    EXPECT_GT(inkColumns(image, 0, 11), 3);
}

TEST_F(SensorsMenuExtraView, ChosenSensorsShowTheirTextsAndUnknownKeysADash) {
    set("SensorsMenubar", QVariantList{"TC0P", "F0Ac", "NoSuchKey"});
    const QStringList texts = OXTSensorsMenuExtraView::chosenTexts();
    EXPECT_EQ(texts, QStringList({"51\u00B0", "2000", "-"}));
    auto view = makeView();
    const auto attributes = view->textAttributes();
    ASSERT_TRUE(attributes);
    // Texts start at 11, after the label, and each adds its width and a gap of 4, cut to a whole
    // number at every step. A text 20.6 wide moves x from 11 to 35, not 35.6. The gap after the
    // last text is not part of the view's width.
    double x = 11;
    for (const QString& text : texts)
        x = int(x + attributes->sizeOfString(text).width() + 4);
    EXPECT_DOUBLE_EQ(view->size(), x - 4);
    const QImage image = render(*view);
    image.save(outputPath("sensors/menubar-line.png"));
    EXPECT_GT(inkColumns(image, 11, image.width()), 10);

    // Stacked: two to a column, narrower than the line.
    set("SensorsDisplayMode", "3");
    auto stacked = makeView();
    // The stacked width includes the label, yet it must be below the line's width without its
    // label, so the bound is stricter than comparing the two views.
    EXPECT_LT(stacked->size(), x - 11);
    render(*stacked).save(outputPath("sensors/menubar-stacked.png"));
}

TEST_F(SensorsMenuExtraView, ADriveIsFoundByItsKeyWhileSMARTIsOn) {
    qputenv("OXTAL_DAEMON_BUS", "session");
    set("SensorsMenubar", QVariantList{"Disk-S1"});
    // The list is handed straight to the reader's callback, so no daemon has to answer. The
    // collector has no item with this key, so the text can only come from the reader.
    OXTSensorsSMART::sharedSMART()->processesCallback(QVariantList{
        QVariantMap{{"name", "Disk"}, {"key", "Disk-S1"}, {"temperature", "36 (Min 20 Max 50)"}}});
    EXPECT_EQ(OXTSensorsMenuExtraView::chosenTexts(), QStringList({"36\u00B0"}));
    set("TempType", 1);
    // The same reading is converted when shown: 36 * 9 / 5 + 32 = 96.8, rounded to 97.
    EXPECT_EQ(OXTSensorsMenuExtraView::chosenTexts(), QStringList({"97\u00B0"}));
    set("DisksMonitorSMART", false);
    // With the setting off, the list already received is ignored and the drive reads like an
    // unknown key.
    EXPECT_EQ(OXTSensorsMenuExtraView::chosenTexts(), QStringList({"-"}));
}

// The view keeps its texts' sizes between drawings: what it draws stays what a fresh view draws,
// while the values change, the font size changes (the module drops the cached attributes) and
// the items change.
TEST_F(SensorsMenuExtraView, KeptTextSizesDrawWhatAFreshViewDraws) {
    set("SensorsMenubar", QVariantList{"TC0P", "F0Ac", "VP0R"});
    set("SensorsDisplayMode", "100,0,2");
    SensorsStatCollector* c = SensorsStatCollector::sharedSensorCollector();
    // Made once, so it carries its kept sizes through all eight rounds, while its rival is built
    // anew in each.
    auto kept = makeView();
    for (int n = 0; n < 8; ++n) {
        c->itemWithKey("TC0P")->setValue(40 + n * 7.5f);
        // The fan reads 2000, 1100, 4468, 1100 and so on, while VP0R never changes, so kept sizes
        // must be renewed for some texts and may stay for others.
        c->itemWithKey("F0Ac")->setValue(n % 2 ? 1100 : 2000 + n * 1234);
        if (n == 3) {
            set("TempFontSize", 10);
            // Changing the font size alone would leave the cached attributes in use, so all four
            // are dropped, for the line and the stacked form.
            for (const char* key : {"SensorsTextAttributes", "SensorsTextAttributesSelected",
                                    "SensorsStackedTextAttributes", "SensorsStackedTextAttributesSelected"})
                OXTPreferences::sharedPrefs()->resetValueForKey(key);
        }
        if (n == 5)
            set("SensorsDisplayMode", "3,2,100");
        // The new texts may need another width; a fresh view gets this resize in makeView, so the
        // kept one needs it before the two are compared.
        kept->resize(int(kept->size()), 22);
        auto fresh = makeView();
        ASSERT_EQ(fresh->width(), kept->width()) << n;
        EXPECT_EQ(render(*kept), render(*fresh)) << n;
    }
}
