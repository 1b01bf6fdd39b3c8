/*
 * Keeps a set of modules in step with two preference lists of keys, one for the bar and one for
 * the menu. loadModules creates, through moduleForKey, what the lists name and _modules lacks,
 * then puts the view of each listed module in the bar or takes it out. reloadModules runs the same
 * pass when the lists change, redoes the size and the menu, and last drops the modules neither
 * list names. The two methods work together through the exists flag: the pass sets it, the final
 * sweep reads it.
 */
#include "OxtalMenusCombined.h"

#include "Exception.h"
#include "OXTModule.h"
#include "OXTPreferences.h"

#include <QScopedValueRollback>

// The modules whose code is in this build; the others' keys are skipped.
#ifdef OXT_HAS_CPU_MODULE
#include "OXTCPUModule.h"
#endif
#ifdef OXT_HAS_MEMORY_MODULE
#include "OXTMemoryModule.h"
#endif
#ifdef OXT_HAS_DISK_MODULE
#include "OXTDiskModule.h"
#endif
#ifdef OXT_HAS_NETWORK_MODULE
#include "OXTNetworkModule.h"
#endif
#ifdef OXT_HAS_SENSORS_MODULE
#include "OXTSensorsModule.h"
#endif
#ifdef OXT_HAS_BATTERY_MODULE
#include "OXTBatteryModule.h"
#endif
#ifdef OXT_HAS_TIME_MODULE
#include "OXTTimeModule.h"
#endif

namespace OXT_NS {

namespace {
const QString kBarList = QStringLiteral("CombinedMenubarDisplayMode");
const QString kMenuList = QStringLiteral("CombinedDropdownDisplayMode");
} // namespace

OxtalMenusCombined::OxtalMenusCombined()
    : OXTMenuExtra(QStringLiteral("combined"), QStringLiteral("Oxtal menus Combined"), Variant::Combined) {}

// Keys are matched as exact text, so "01" gives null just as "8" does; loadModules then skips the
// key.
std::unique_ptr<OXTModule> OxtalMenusCombined::moduleForKey(const QString& key) {
#ifdef OXT_HAS_CPU_MODULE
    if (key == QLatin1String("1"))
        return OXTModule::create<OXTCPUModule>(this);
#endif
#ifdef OXT_HAS_MEMORY_MODULE
    if (key == QLatin1String("2"))
        return OXTModule::create<OXTMemoryModule>(this);
#endif
#ifdef OXT_HAS_DISK_MODULE
    if (key == QLatin1String("3"))
        return OXTModule::create<OXTDiskModule>(this);
#endif
#ifdef OXT_HAS_NETWORK_MODULE
    if (key == QLatin1String("4"))
        return OXTModule::create<OXTNetworkModule>(this);
#endif
#ifdef OXT_HAS_SENSORS_MODULE
    if (key == QLatin1String("5"))
        return OXTModule::create<OXTSensorsModule>(this);
#endif
#ifdef OXT_HAS_BATTERY_MODULE
    if (key == QLatin1String("6"))
        return OXTModule::create<OXTBatteryModule>(this);
#endif
#ifdef OXT_HAS_TIME_MODULE
    if (key == QLatin1String("7"))
        return OXTModule::create<OXTTimeModule>(this);
#endif
    (void)key;
    return nullptr;
}

void OxtalMenusCombined::loadModules() {
    const QStringList barKeys = keysOfList(kBarList);
    const QStringList menuKeys = keysOfList(kMenuList);

    // Every module starts the pass as unlisted. The loop marks the listed ones again, and
    // reloadModules removes those still unmarked.
    for (auto& [key, module] : _modules)
        module->setExists(false);

    QStringList failed; // keys whose module raised in this pass: not tried again for the other list
    for (const QString& key : barKeys + menuKeys) {
        if (failed.contains(key))
            continue;
        OXTModule* module = nullptr;
        // A key in both lists is met twice; the second time this finds the module made the first
        // time, so one object serves bar and menu.
        for (auto& [storedKey, stored] : _modules) {
            if (QString::number(stored->key()) == key) {
                module = stored.get();
                break;
            }
        }
        if (!module) {
            std::unique_ptr<OXTModule> created = moduleForKey(key);
            if (!created)
                continue;
            try {
                created->setup();
                created->loadNotifications();
                created->loadCombinedMode();
            } catch (...) {
                if (!_reloading)
                    throw; // the first load fails as a whole
                const CaughtException caught = describeCurrentException();
                writeCrashReport(caught.reason,
                                 QStringLiteral("reloading modules - %1").arg(created->description()),
                                 caught.callStackSymbols);
                // This module never reached _modules, so the sweep in reloadModules would not find
                // it. It has to be let go here, before its pointer destroys it.
                letGo(*created);
                failed << key;
                continue;
            }
            // The flag records whether the view is in the bar. Starting at false lets the check
            // below add the view once, and a second visit changes nothing.
            created->setMenubar(false);
            created->setExists(true);
            created->setKey(key.toInt());
            module = created.get();
            _modules[key] = std::move(created);
        }
        module->setExists(true);
        const bool inBar = barKeys.contains(key);
        if (inBar && !module->menubar()) {
            view()->addSubview(module->view());
            module->setMenubar(true);
        } else if (!inBar && module->menubar()) {
            NSMenuExtraView::removeFromSuperview(module->view());
            module->setMenubar(false);
        }
    }
}

void OxtalMenusCombined::reloadModules(const Notification&) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    prefs->resetValueForKey(kBarList);
    prefs->resetValueForKey(kMenuList);

    {
        // The rollback clears the flag even when loadModules throws.
        const QScopedValueRollback<bool> reloading(_reloading, true);
        loadModules();
    }
    updateSize();
    rebuildCombinedMenu();

    // Unlisted modules live until the size and the menu have been redone. erase returns the next
    // iterator, as the erased one can't be advanced.
    for (auto it = _modules.begin(); it != _modules.end();) {
        if (it->second->exists()) {
            ++it;
            continue;
        }
        letGo(*it->second);
        it = _modules.erase(it);
    }
}

void OxtalMenusCombined::letGo(OXTModule& module) {
    NSMenuExtraView::removeFromSuperview(module.view());
    // An exception passing from here would end the sweep in reloadModules and leave later unlisted
    // modules in place.
    try {
        module.partialUnload();
    } catch (...) {
        // A module that fails to let go is dropped all the same.
    }
}

} // namespace OXT_NS
