#pragma once

// The system log: one line per message on standard error, prefixed with the local time and the
// process ("2011-03-04 12:34:56.789 menubar-server[412] message"). Any thread.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

void NSLog(const QString& message);

} // namespace OXT_NS
