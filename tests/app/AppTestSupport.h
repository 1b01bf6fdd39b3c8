#pragma once

// What the preferences application's tests share: mouse presses sent to a widget, and a fresh
// set of the application's shared instances (its defaults, the popover, the overlay, the
// uploaders) around each test, with a manual clock for the delayed steps.

#include "support/TestEnvironment.h"

#include "AppDefaults.h"
#include "Clock.h"
#include "Diagnostics.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "OverlayController.h"
#include "Paths.h"
#include "PropertyList.h"
#include "WindowedUpdateChecker.h"
#include "installer/Common/InstalledLayout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

namespace apptest {

inline void mouse(QWidget* widget, QEvent::Type type, const QPointF& at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, const QPointF& at) {
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

// Runs what is queued for the main thread, background work included.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Places what the start-up's installation check asks for below the test root: the record of
// installation `number` and every required component (those not there yet), so the window
// controller runs at once.
inline void installComponents(const oxt::test::ScopedHome& home, int number = 400) {
    home.writeFile(QLatin1String(oxt::kInstallationRecord),
                   oxt::propertyListData(QVariantMap{{QStringLiteral("version"), QString::number(number)}}));
    QStringList items{QLatin1String(oxt::kDaemonJob)};
    for (const char* item : {"OxtalMenusDaemon", "OxtalMenus.bundle", "OxtalMenusAgent", "cities.txt"})
        items << QLatin1String(oxt::kSupportFolder) + QLatin1String(item);
    for (const char* extra : {"OxtalMenusBattery.menu", "OxtalMenusDateAndTimes.menu", "OxtalMenusCPU.menu",
                              "OxtalMenusDrives.menu", "OxtalMenusMemory.menu", "OxtalMenusNetwork.menu",
                              "OxtalMenusTemps.menu", "MenuCracker.menu"})
        items << QLatin1String(oxt::kExtrasFolder) + QLatin1String(extra);
    for (const QString& item : items)
        if (!QFileInfo::exists(oxt::resolvePath(item)))
            home.writeFile(item, "item");
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetShared();
        oxt::Clock::setSharedClock(std::make_unique<oxt::ManualClock>(1000000));
        clock = static_cast<oxt::ManualClock*>(oxt::Clock::sharedClock());
    }
    void TearDown() override {
        settle();
        resetShared();
        oxt::Clock::resetSharedClock();
    }
    static void resetShared() {
        QThreadPool::globalInstance()->waitForDone();
        oxt::OptionsPopupController::resetSharedOptions();
        oxt::OverlayController::resetSharedOverlayController();
        oxt::StatUploader::resetSharedStatUploader();
        oxt::LogUploader::resetSharedLogUploader();
        oxt::AppDefaults::resetStandardUserDefaults();
        oxt::OXTPreferences::resetSharedPrefs();
        oxt::WindowedUpdateChecker::setSharedUpdateChecker(nullptr);
    }

    oxt::test::ScopedHome home;
    oxt::ManualClock* clock = nullptr;
};

} // namespace apptest
