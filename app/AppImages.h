#pragma once

// The preferences window's own artwork, looked up by the names the window's views use
// ("switch-outer", "ui-popup-20", "prefs-window-titlebar", ...). A name may carry the file
// extension the views give it ("ui-button-23.tiff"); it is ignored. An image is drawn once,
// named (so the stretchable-image cache of TLVImage keeps its cut) and kept for the process.
// A file "<name>.png" in the application's resources folder, when present, takes precedence,
// so artwork can be replaced without a rebuild. Main thread only.

#include "OXTNamespace.h"

#include <QImage>
#include <QString>

#include <functional>

namespace OXT_NS {

namespace AppImages {

// Null for a name no artwork exists for.
QImage named(const QString& name);

// The folder searched for replacement artwork: "/Applications/Oxtal Menus.app/Contents/Resources".
QString resourcesFolder();

// Adds artwork drawn by another part of the window (an editor's own images). The painter is
// given an image of `width` by `height`, cleared to transparent.
void registerImage(const QString& name, int width, int height, std::function<void(QPainter&)> draw);

} // namespace AppImages

} // namespace OXT_NS
