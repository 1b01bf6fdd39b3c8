#pragma once

// A setup bundle's resources folder in miniature: every item the installer places, as small
// files and bundle folders, with the real tools, job files and policies, below a test's own root.

#include "InstalledLayout.h"
#include "Paths.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace oxt::test {

inline void writeFixtureFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(contents);
}

// Fills `folder` with the items; `marker` goes into each so a second run can tell copies apart.
inline void makeToolFolder(const QString& folder, const QByteArray& marker = "first") {
    QDir().mkpath(folder);
    for (const LayoutRow& row : installedLayout()) {
        for (const QString& item : row.items) {
            const QString path = folder + QLatin1Char('/') + item;
            QString real = QStringLiteral(OXT_INSTALLER_RESOURCES "/") + item;
            if (item == QLatin1String("Installer") || item == QLatin1String("Uninstaller"))
                real = QLatin1String(item == QLatin1String("Installer") ? OXT_INSTALLER_TOOL
                                                                        : OXT_UNINSTALLER_TOOL);
            if (QFileInfo::exists(real)) {
                QFile::remove(path);
                QFile::copy(real, path);
            } else if (item == QLatin1String(kBusPolicyName)) {
                QFile::remove(path);
                QFile::copy(QStringLiteral(OXT_DAEMON_BUS_POLICY), path);
            } else if (item.endsWith(QLatin1String(".menu")) || item.endsWith(QLatin1String(".bundle"))) {
                writeFixtureFile(path + QStringLiteral("/Contents/Info.plist"), "<plist/>");
                writeFixtureFile(path + QStringLiteral("/Contents/Resources/") + QString::fromLatin1(marker),
                                 marker);
            } else {
                writeFixtureFile(path, marker);
            }
        }
    }
}

struct ToolRun {
    int exitCode = -1;
    QString errors;
};
// Runs a tool program (copied into `folder` when given, since the installer takes its items
// from its own folder) with this test's $HOME and $OXTAL_ROOT. A tool a signal ended answers -1.
inline ToolRun runTool(const QString& program, const QStringList& arguments, const QString& folder = {},
                       const QString& backing = QStringLiteral("own"),
                       const QList<std::pair<QString, QString>>& extraEnvironment = {}) {
    QString path = program;
    if (!folder.isEmpty()) {
        path = folder + QLatin1Char('/') + QFileInfo(program).fileName();
        QFile::remove(path);
        QFile::copy(program, path);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OXTAL_JOB_BACKING"), backing);
    for (const auto& [name, value] : extraEnvironment)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.start(path, arguments);
    process.waitForFinished(kPatientWaitMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

inline QString installed(const QString& systemPath) {
    return resolvePath(systemPath);
}

} // namespace oxt::test
