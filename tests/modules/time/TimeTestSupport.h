#pragma once

// What the tests of the clock, the time module and the world clocks share: the artwork and a
// fresh preference store, an English (US) formatter in a fixed system zone, and a manual clock.

#include "Clock.h"
#include "Extras/Common/DrawingSupport.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTPreferences.h"

namespace oxt::test {

class TimeTest : public DrawingTest {
protected:
    void startAt(double now, const QString& zone = QStringLiteral("UTC")) {
        OXTDateAndTimeUtilities::resetSharedUtilities();
        OXTDateAndTimeUtilities::sharedUtilities()->setLocale(QStringLiteral("en_US"));
        OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(zone);
        Clock::setSharedClock(std::make_unique<ManualClock>(now));
    }
    void TearDown() override {
        Clock::resetSharedClock();
        OXTDateAndTimeUtilities::resetSharedUtilities();
        DrawingTest::TearDown();
    }
    static ManualClock& clock() { return static_cast<ManualClock&>(*Clock::sharedClock()); }
    static void set(const QString& key, const QVariant& value) {
        OXTPreferences::sharedPrefs()->setObject(value, key);
    }
};

} // namespace oxt::test
