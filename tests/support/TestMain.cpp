// The main of every test program: private home and root folders, an offscreen Qt application,
// then either a registered child program or the tests.

#include "PlatformNotes.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    qputenv("HOME", (scratch.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("OXTAL_ROOT", (scratch.path() + QStringLiteral("/root")).toLocal8Bit());
    // A runtime folder of the run's own where the machine gives none (Qt would note its fallback).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = scratch.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    oxt::dropPlatformNotes();
    // Tests and their children always use a fixed language, whatever the machine's.
    qputenv("LANG", "en_US.UTF-8");
    // No test asks the router or an outside echo service, however it is started; tests that
    // exercise the lookups point them at servers of their own on 127.0.0.1.
    qputenv("OXTAL_NETWORK_LOOKUPS", "off");

    QApplication app(argc, argv);
    const int child = oxt::test::runChildIfAsked(argc, argv);
    if (child >= 0)
        return child;

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
