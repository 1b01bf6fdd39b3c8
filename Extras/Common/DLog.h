#pragma once

// Debug lines on standard output: the local time, ": ", the message. One whole line per call,
// from any thread. Processes that keep a log file point standard output at it.

#include "OXTNamespace.h"

#include <QDateTime>
#include <QString>

#include <cstdio>

namespace OXT_NS {

void DLog(const QString& message);

namespace detail {
// One argument as QString::arg shows it.
template <typename T> QString logArgument(const T& value) {
    return QStringLiteral("%1").arg(value);
}
} // namespace detail

// DLog("%1 of %2", a, b): the message formatted with QString::arg. All arguments go in in one
// pass, so a "%2" inside the text of an argument (a path, a name) stays as it is.
template <typename First, typename... Rest>
void DLog(const QString& format, const First& first, const Rest&... rest) {
    DLog(format.arg(detail::logArgument(first), detail::logArgument(rest)...));
}

// The line DLog writes for `message` at `time` (shown in the local time zone), line end included.
QString DLogLine(const QDateTime& time, const QString& message);

// Where DLog writes; nullptr (the default) is whatever standard output is at the time of the
// call, so a process that reopens stdout on its log file keeps logging there. For tests.
void setDLogStream(std::FILE* stream);

} // namespace OXT_NS
