#pragma once

// Debug lines on standard output: the local time, ": ", the message. One whole line per call,
// from any thread. Processes that keep a log file point standard output at it.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

void DLog(const QString& message);

// DLog("%1 of %2", a, b): the message formatted with QString::arg, one argument at a time.
template <typename First, typename... Rest>
void DLog(const QString& format, const First& first, const Rest&... rest) {
    QString message = format.arg(first);
    ((message = message.arg(rest)), ...);
    DLog(message);
}

} // namespace OXT_NS
