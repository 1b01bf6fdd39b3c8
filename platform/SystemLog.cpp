/*
 * Formats a message as one line and hands it to standard error in a single write, then flushes it.
 */
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <unistd.h>

#include <cstdio>

namespace OXT_NS {

void NSLog(const QString& message) {
    const QString process =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("oxtal");
    // All four values go into one arg() call, so a "%1" inside the message stays as it is.
    const QByteArray line =
        QStringLiteral("%1 %2[%3] %4\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), process,
                 QString::number(getpid()), message)
            .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace OXT_NS
