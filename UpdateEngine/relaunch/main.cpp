// relaunch: started by the application as it quits after installing an update, with the
// installed application's path and the quitting process's id. Waits for that process to end,
// then opens the application again.

#include "ApplicationBundle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool ok = false;
    const qint64 pid = arguments.size() == 3 ? arguments.at(2).toLongLong(&ok) : 0;
    if (!ok || pid <= 0 || !QFileInfo(arguments.at(1)).isDir()) {
        std::fprintf(stderr, "usage: relaunch <application> <pid>\n");
        return 2;
    }
    // The application quits right after starting us; give it up to a minute.
    for (int waited = 0; waited < 600 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); ++waited)
        QThread::msleep(100);
    return OXT_NS::startApplication(arguments.at(1)) ? 0 : 1;
}
