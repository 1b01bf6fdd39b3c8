#include "DLog.h"

#include <QByteArray>

#include <mutex>

namespace OXT_NS {

namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

std::FILE* logStream = nullptr; // guarded by logMutex()

} // namespace

QString DLogLine(const QDateTime& time, const QString& message) {
    // "yyyy" is the calendar year; a week-based year would stamp the last days of December
    // with the next year.
    const QString stamp = time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
    return stamp + QStringLiteral(": ") + message + QLatin1Char('\n');
}

void DLog(const QString& message) {
    const QByteArray line = DLogLine(QDateTime::currentDateTime(), message).toUtf8();
    std::lock_guard<std::mutex> lock(logMutex());
    std::FILE* out = logStream ? logStream : stdout;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
    std::fflush(out);
}

void setDLogStream(std::FILE* stream) {
    std::lock_guard<std::mutex> lock(logMutex());
    logStream = stream;
}

} // namespace OXT_NS
