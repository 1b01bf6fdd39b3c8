// The sensors extra started as a new user starts it, with a fresh home (no "SensorsMenubar"
// stored), on each fixture machine: the PC whose SMC is emulated from hwmon and the laptop with
// a real one. The bar is drawn while discovery runs, as the menu-bar server draws it, and shows
// the model's default sensor once the module has started; started and unloaded a few times in a
// row, as the server does when the user adds and removes it. Run under ThreadSanitizer too.

#include "OxtalMenusTemps.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTSensorsMenuExtraView.h"
#include "OXTSensorsModule.h"
#include "Sensors/SensorSMCController.h"
#include "platforms/PlatformController.h"
#include "support/SMCTestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <optional>

using namespace oxt;
using namespace oxt::test;

namespace {

class SensorsExtraOnMachine : public DrawingTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        OXTPreferences::sharedPrefs()->setObject(0, "TempType"); // Celsius, whatever the locale
        root.emplace(fixturePath(QStringLiteral("machines/") + QLatin1String(GetParam())));
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
    }
    void TearDown() override {
        stop();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
        root.reset();
        DrawingTest::TearDown();
    }
    void stop() {
        if (extra && extra->state() == OXTMenuExtra::State::Loaded)
            extra->willUnload();
        extra.reset();
    }
    OXTSensorsModule* module() const {
        const auto found = extra->modules().find(QStringLiteral("0"));
        return found == extra->modules().end() ? nullptr
                                               : qobject_cast<OXTSensorsModule*>(found->second.get());
    }

    std::optional<ScopedSysRoot> root;
    std::unique_ptr<OxtalMenusTemps> extra;
};

} // namespace

TEST_P(SensorsExtraOnMachine, StartsWithTheModelsDefaultSensorWhileTheBarIsDrawn) {
    ASSERT_FALSE(OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("SensorsMenubar")).isValid());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        extra = std::make_unique<OxtalMenusTemps>();
        ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
        // The bar is drawn from the first turn of the run loop on, discovery or not.
        ASSERT_TRUE(waitUntil([&] {
            if (extra->state() == OXTMenuExtra::State::Loaded && module())
                render(*module()->view());
            return module() && module()->started();
        }));
        const QStringList keys = OXTSensorsMenuExtraView::chosenKeys();
        ASSERT_EQ(keys.size(), 1);
        EXPECT_TRUE(keys.first().startsWith(QLatin1Char('T'))) << keys.first().toStdString();
        const SensorStatCollectorItem* item =
            SensorsStatCollector::sharedSensorCollector()->sensorItemWithKey(keys.first());
        ASSERT_TRUE(item) << keys.first().toStdString();
        EXPECT_EQ(OXTSensorsMenuExtraView::chosenTexts(),
                  QStringList{OXTSensorsMenuExtraView::valueForSensor(item)});
        EXPECT_NE(OXTSensorsMenuExtraView::chosenTexts().first(), QStringLiteral("-"));
        render(*module()->view());
        stop();
        EXPECT_FALSE(SensorsStatCollector::exists());
    }
}

// The last run is unloaded while its discovery may still be under way.
TEST_P(SensorsExtraOnMachine, UnloadsDuringItsSetUp) {
    for (int run = 0; run < 3; ++run) {
        extra = std::make_unique<OxtalMenusTemps>();
        ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
        ASSERT_TRUE(waitUntil([&] { return extra->state() == OXTMenuExtra::State::Loaded && module(); }));
        render(*module()->view());
        stop();
    }
    // Whatever the pool still ran of the unloaded set-ups ends without a collector to give it to.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(SensorsStatCollector::exists());
}

INSTANTIATE_TEST_SUITE_P(Machines, SensorsExtraOnMachine, ::testing::Values("desktop", "laptop"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
