/*
 * Builds an extra whose word is fixed at compile time, publishes the addresses of the services it
 * resolves as it is constructed, and fills module slot "0" when loadModules runs.
 */
#include "TestExtra.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "TestModule.h"

#ifndef OXT_TEST_EXTRA_WORD
#define OXT_TEST_EXTRA_WORD "test"
#endif

namespace OXT_NS {

OxtalMenusTest::OxtalMenusTest()
    : OXTMenuExtra(QStringLiteral(OXT_TEST_EXTRA_WORD), QStringLiteral("Oxtal menus Test"),
                   Variant::SingleModule) {
    // The addresses are stored as plain integers, which a test can compare with its own.
    setProperty("sharedPrefs", quintptr(OXTPreferences::sharedPrefs()));
    setProperty("localCenter", quintptr(NotificationCenter::defaultCenter()));
    setProperty("distributedCenter", quintptr(DistributedNotificationCenter::defaultCenter()));
    setProperty("preferencesType", QString::fromLatin1(OXTPreferences::staticMetaObject.className()));
}

void OxtalMenusTest::loadModules() {
    _modules[QStringLiteral("0")] = OXTModule::create<TestModule>(this);
}

} // namespace OXT_NS
