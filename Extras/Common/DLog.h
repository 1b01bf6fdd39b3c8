#pragma once

// Debug lines on standard output: the local time, ": ", the message. One whole line per call,
// from any thread. Processes that keep a log file point standard output at it.

#include "OXTNamespace.h"

#include <QDateTime>
#include <QString>

#include <cstdio>

namespace OXT_NS {

void DLog(const QString& message);

// DLog("%1 of %2", a, b): the message formatted with QString::arg, one argument at a time.
template <typename First, typename... Rest>
void DLog(const QString& format, const First& first, const Rest&... rest) {
    QString message = format.arg(first);
    ((message = message.arg(rest)), ...);
    DLog(message);
}

// The line DLog writes for `message` at `time` (shown in the local time zone), line end included.
QString DLogLine(const QDateTime& time, const QString& message);

// Where DLog writes; nullptr (the default) is whatever standard output is at the time of the
// call, so a process that reopens stdout on its log file keeps logging there. For tests.
void setDLogStream(std::FILE* stream);

} // namespace OXT_NS
