#pragma once

// Pictures of the preferences window for a reviewer: one per section ("<layout>.png" in lower
// case: general.png, cpu.png, ...), the overlay with the tips ("overlay.png"), the help popover
// open on the general section ("popover.png") and the about window ("about.png").

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

namespace OXT_NS {

class Oxtal_MenusAppDelegate;

// The files written; *ok false when one could not be written.
QStringList writeSnapshots(Oxtal_MenusAppDelegate* delegate, const QString& folder, bool* ok = nullptr);

} // namespace OXT_NS
