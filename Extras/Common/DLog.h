#pragma once

// Debug lines on standard output: the local time, ": ", the message. One whole line per call,
// from any thread. Processes that keep a log file point standard output at it.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

void DLog(const QString& message);

// DLog("%1 of %2", a, b): the message formatted with QString::arg.
template <typename... Args>
void DLog(const QString& format, const Args&... args) {
    DLog(format.arg(args...));
}

} // namespace OXT_NS
