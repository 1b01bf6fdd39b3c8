#pragma once

// A menu-extra bundle on disk and the loading of its code.
//
// Layout: "<Name>.menu/Contents/Info.plist" (with "CFBundleIdentifier" and "CFBundleExecutable"),
// "<Name>.menu/Contents/MacOS/<CFBundleExecutable>.so" and "<Name>.menu/Contents/Resources/".
// The shared library exports exactly one C entry point, OXT_MENU_EXTRA_ENTRY_NAME, which creates
// the bundle's principal object. Everything else in a bundle is hidden, so two bundles loaded into
// one process never share a symbol.

#include <QString>
#include <QVariantMap>

#include <memory>

class NSMenuExtra;

// The entry point every bundle exports: hands a new principal object to the caller.
using MenuExtraEntryPoint = void (*)(std::unique_ptr<NSMenuExtra>* principal);
#define OXT_MENU_EXTRA_ENTRY_NAME "OXTMenuExtraCreatePrincipal"

// Defines the entry point of a bundle whose principal class is CLASS (use once per bundle).
#define OXT_MENU_EXTRA_PRINCIPAL(CLASS)                                                                      \
    extern "C" __attribute__((visibility("default"))) void OXTMenuExtraCreatePrincipal(                      \
        std::unique_ptr<NSMenuExtra>* principal) {                                                           \
        *principal = std::make_unique<CLASS>();                                                              \
    }

struct MenuExtraBundle {
    QString bundlePath;     // the ".menu" folder, resolved
    QString identifier;     // "CFBundleIdentifier"
    QString executablePath; // Contents/MacOS/<CFBundleExecutable>.so
    QVariantMap infoDictionary;

    QString resourcesPath() const { return bundlePath + QStringLiteral("/Contents/Resources"); }
    QString infoPlistPath() const { return bundlePath + QStringLiteral("/Contents/Info.plist"); }
};

// Loads the bundle's code (once per process: a loaded library stays mapped, since objects it
// registered with Qt may outlive its extra) and creates its principal object. Null, with a reason
// in *error, when the library cannot be loaded or has no entry point.
std::unique_ptr<NSMenuExtra> createPrincipal(const MenuExtraBundle& bundle, QString* error = nullptr);
