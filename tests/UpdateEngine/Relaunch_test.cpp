// The relaunch tool: it waits for the quitting application's process to end, then opens the
// installed application from its bundle.

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace oxt::test;

TEST(Relaunch, OpensTheApplicationOnceTheOldProcessHasEnded) {
    ScopedHome home;
    const QString bundle = home.root() + "/Applications/Oxtal Menus.app";
    const QString program = home.writeFile("/Applications/Oxtal Menus.app/Contents/MacOS/OxtalMenus",
                                           "#!/bin/sh\ntouch \"$0.started\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess quitting; // stands in for the application that is quitting
    quitting.start("sleep", {"600"});
    ASSERT_TRUE(quitting.waitForStarted());
    QProcess relaunch;
    relaunch.start(OXT_RELAUNCH_TOOL, {bundle, QString::number(quitting.processId())});
    ASSERT_TRUE(relaunch.waitForStarted());
    EXPECT_FALSE(relaunch.waitForFinished(300)); // still waiting for the old process
    EXPECT_FALSE(QFileInfo::exists(program + ".started"));

    quitting.kill();
    ASSERT_TRUE(quitting.waitForFinished());
    ASSERT_TRUE(relaunch.waitForFinished(kPatientWaitMs));
    EXPECT_EQ(relaunch.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(program + ".started"); }));
}

TEST(Relaunch, RefusesArgumentsItCannotUse) {
    ScopedHome home;
    for (const QStringList& arguments : {QStringList{}, QStringList{home.root() + "/missing.app", "1"},
                                         QStringList{home.root(), "not-a-pid"}}) {
        QProcess relaunch;
        relaunch.start(OXT_RELAUNCH_TOOL, arguments);
        ASSERT_TRUE(relaunch.waitForFinished(kPatientWaitMs));
        EXPECT_EQ(relaunch.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}
