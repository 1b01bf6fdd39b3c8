#pragma once

// Whether the installed components are there and at least as new as the application's setup
// bundle, and the small pieces of the installation flows that need no window.

#include "OXTNamespace.h"

#include <QString>
#include <QVariantMap>

namespace OXT_NS {

// The leading digits of a version text as a number (0 when there are none).
int leadingNumber(const QString& text);

// The setup bundle in the application's resources ("SetupBundle.bundle").
QString setupBundlePath();
// The installation number of a setup bundle: its "CFBundleVersion".
int setupBundleNumber(const QString& bundlePath);

// Every required component is in place, checked in order, stopping at the first missing one.
bool hasRequiredFiles();
// No installation is needed: the record exists, its "version" is not below the setup bundle's
// number, and every required component is in place.
bool isInstalledAndValid(const QString& bundlePath = setupBundlePath());

// A free name for a copy of `path` ("~/.Trash/Oxtal Menus.app"): "Oxtal Menus (old).app", then
// "Oxtal Menus (old) 2.app", 3, ... up to 999999, which is answered even when it exists.
QString temporaryCopyNameForPath(const QString& path);

// The menu-bar server's stored list ("~/Library/Preferences/com.apple.systemuiserver.plist").
QString menuBarDomainPath();

} // namespace OXT_NS
