// The menu-bar server as a program: its pictures of a fresh user's combined extra, the extras it
// loads from its list and its command line, and the extra-loading calls on the session bus.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "CoreMenuExtra.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kDomain = QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist");

QProcessEnvironment serverEnvironment(const ScopedHome& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.home());
    environment.insert(QStringLiteral("OXTAL_ROOT"), home.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Runs `menubar-server --snapshot DIR extras...` on a bus of its own (in `workingFolder` when
// given); its exit code.
int snapshot(const ScopedHome& home, const QString& folder, const QStringList& extras,
             const QString& workingFolder = {}) {
    QProcess server;
    server.setProcessEnvironment(serverEnvironment(home));
    if (!workingFolder.isEmpty())
        server.setWorkingDirectory(workingFolder);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("dbus-run-session"),
                 QStringList{QStringLiteral("--"), QStringLiteral(OXT_MENUBAR_SERVER),
                             QStringLiteral("--snapshot"), folder} +
                     extras);
    if (!server.waitForFinished(60000))
        return -1;
    return server.exitStatus() == QProcess::NormalExit ? server.exitCode() : -2;
}

QVariantList listed(const ScopedHome&) {
    return readPropertyListDictionary(resolvePath(kDomain)).value(QStringLiteral("menuExtras")).toList();
}

TEST(MenuBarServer, SnapshotOfAFreshUsersCombinedExtra) {
    ScopedHome home;
    stageResourceBundle(home);
    const QString combined = stageExtra(home, builtCombinedExtra());
    const QString folder = home.home() + QStringLiteral("/pictures");
    ASSERT_EQ(snapshot(home, folder, {combined}), 0);

    const QImage bar(folder + QStringLiteral("/bar.png"));
    const QImage view(folder + QStringLiteral("/combined.png"));
    const QImage menu(folder + QStringLiteral("/combined-menu.png"));
    ASSERT_FALSE(bar.isNull() || view.isNull() || menu.isNull());
    EXPECT_EQ(view.size(), QSize(17, 22));
    EXPECT_EQ(bar.size(), QSize(8 + 17 + 8, 22));

    // The placeholder, dark on the light bar: ink between 2 and 20 points from the top, none
    // above or below.
    int inked = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 17; ++x) {
            const bool ink = qGray(view.pixel(x, y)) < 100;
            if (y < 2 || y >= 20) {
                EXPECT_FALSE(ink) << x << "," << y;
            }
            inked += ink;
        }
    }
    EXPECT_GT(inked, 20);
    // In the bar it sits after the padding, dark on the light bar.
    EXPECT_GT(qGray(bar.pixel(2, 10)), 200);
    int darkInBar = 0;
    for (int x = 8; x < 25; ++x)
        darkInBar += qGray(bar.pixel(x, 10)) < 100;
    EXPECT_GT(darkInBar, 0);

    // The menu holds the one item "No Items Enabled": it looks as such a menu looks here.
    QMenu reference;
    reference.addAction(QStringLiteral("No Items Enabled"))->setEnabled(false);
    reference.popup(QPoint(0, 22));
    ASSERT_TRUE(waitUntil([&] { return reference.isVisible(); }));
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    reference.hide();
    EXPECT_EQ(menu.size(), expected.size());
    EXPECT_EQ(menu.convertToFormat(QImage::Format_ARGB32), expected);
}

TEST(MenuBarServer, LoadsItsListThenTheExtrasNamedForTheRun) {
    ScopedHome home;
    const QString a = stageExtra(home, builtTestExtra(QStringLiteral("A")));
    const QString b = stageExtra(home, builtTestExtra(QStringLiteral("B")));
    home.writeFile(kDomain, propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{a}}}));
    const QString folder = home.home() + QStringLiteral("/pictures");
    // A is listed and named again: it loads once.
    ASSERT_EQ(snapshot(home, folder, {b, a, QStringLiteral("/nowhere/Missing.menu")}), 0);

    const QImage bar(folder + QStringLiteral("/bar.png"));
    EXPECT_EQ(bar.size(), QSize(8 + 24 + 8 + 24 + 8, 22));
    const QColor green(0x20, 0x80, 0x20);
    EXPECT_EQ(bar.pixelColor(8 + 12, 11), green);
    EXPECT_EQ(bar.pixelColor(8 + 24 + 8 + 12, 11), green);
    EXPECT_EQ(bar.pixelColor(8 + 24 + 4, 11) == green, false); // the gap between them
    for (const char* name : {"testa.png", "testb.png"}) {
        const QImage view(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_EQ(view.size(), QSize(24, 22)) << name;
    }
    EXPECT_FALSE(QImage(folder + QStringLiteral("/testa-menu.png")).isNull());
    // Extras named for one run are not added to the list.
    EXPECT_EQ(listed(home), QVariantList{a});
}

// Code loads only from a bundle folder named as such, whatever the list or the command line
// says, and a damaged list is set aside rather than lost.
TEST(MenuBarServer, RefusesPathsThatAreRelativeOrLeaveTheirBundle) {
    ScopedHome home;
    // Real bundles, reached only through a relative path or through "..".
    const QString a = stageExtra(home, builtTestExtra(QStringLiteral("A")));
    const QString b = stageExtra(home, builtTestExtra(QStringLiteral("B")));
    ASSERT_TRUE(QFile::link(builtTestExtra(QStringLiteral("A")), resolvePath(QStringLiteral("/evil"))));
    const QString up = a + QStringLiteral("/../../../../../evil");
    const QString relative = QFileInfo(b).fileName();
    const QString workingFolder = QFileInfo(resolvePath(b)).path();
    const QString folder = home.home() + QStringLiteral("/pictures");
    const QByteArray damaged("bplist00 not really");
    const QString domain = home.writeFile(kDomain, damaged);

    ASSERT_EQ(snapshot(home, folder, {up, relative}, workingFolder), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testa.png")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testb.png")));
    const QStringList asides = QDir(QFileInfo(domain).path())
                                   .entryList({QFileInfo(domain).fileName() + QStringLiteral(".corrupt-*")});
    ASSERT_EQ(asides.size(), 1);
    QFile aside(QFileInfo(domain).path() + QLatin1Char('/') + asides[0]);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);

    // The same paths in the list.
    QDir(folder).removeRecursively();
    home.writeFile(kDomain,
                   propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{up, relative}}}));
    ASSERT_EQ(snapshot(home, folder, {}, workingFolder), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testa.png")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/testb.png")));
}

TEST(MenuBarServer, AnswersTheExtraLoadingCalls) {
    ScopedHome home;
    const QString a = stageExtra(home, builtTestExtra(QStringLiteral("A")));
    const QString b = stageExtra(home, builtTestExtra(QStringLiteral("B")));
    home.writeFile(kDomain, propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{b}},
                                                         {QStringLiteral("other"), QStringLiteral("kept")}}));

    QProcess server;
    server.setProcessEnvironment(serverEnvironment(home));
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral(OXT_MENUBAR_SERVER), {});
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(
        waitUntil([&] { return bus->isServiceRegistered(QLatin1String(kMenuBarServerService)).value(); }));

    CoreMenuExtraRef ref;
    // The listed extra was loaded at start.
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestB"), &ref),
              kCoreMenuExtraSuccess);
    EXPECT_FALSE(ref.isNull());
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestA"), &ref),
              kCoreMenuExtraNotFound);
    EXPECT_TRUE(ref.isNull());

    qint32 result = -1;
    EXPECT_EQ(CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(a), &result), kCoreMenuExtraSuccess);
    EXPECT_EQ(result, kCoreMenuExtraSuccess);
    EXPECT_EQ(CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(a)), kCoreMenuExtraSuccess); // already there
    EXPECT_EQ(listed(home), (QVariantList{b, a}));
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestA"), &ref),
              kCoreMenuExtraSuccess);

    EXPECT_EQ(CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(QStringLiteral("/nowhere/Missing.menu"))),
              kCoreMenuExtraLoadFailed);

    EXPECT_EQ(CoreMenuExtraRemoveMenuExtra(ref), kCoreMenuExtraSuccess);
    EXPECT_EQ(CoreMenuExtraRemoveMenuExtra(ref), kCoreMenuExtraNotFound);
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestA"), &ref),
              kCoreMenuExtraNotFound);
    EXPECT_EQ(listed(home), QVariantList{b});
    EXPECT_EQ(readPropertyListDictionary(resolvePath(kDomain)).value(QStringLiteral("other")).toString(),
              QStringLiteral("kept"));

    // Another program rewrites the list (the login agent on an uninstall) and asks for a reload:
    // the loaded extras follow the list.
    home.writeFile(kDomain, propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{a}}}));
    EXPECT_EQ(CoreMenuExtraReloadMenuExtras(), kCoreMenuExtraSuccess);
    EXPECT_TRUE(waitUntil([&] {
        return CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestA"), &ref) ==
                   kCoreMenuExtraSuccess &&
               CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestB"), &ref) ==
                   kCoreMenuExtraNotFound;
    }));
    EXPECT_EQ(listed(home), QVariantList{a});
    home.writeFile(kDomain, propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{b}},
                                                         {QStringLiteral("other"), QStringLiteral("kept")}}));
    EXPECT_EQ(CoreMenuExtraReloadMenuExtras(), kCoreMenuExtraSuccess);
    EXPECT_TRUE(waitUntil([&] {
        return CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestB"), &ref) ==
               kCoreMenuExtraSuccess;
    }));

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kPatientWaitMs));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Quitting is not removing: the list still names what was loaded.
    EXPECT_EQ(listed(home), QVariantList{b});

    // Without a server the calls fail plainly.
    EXPECT_EQ(CoreMenuExtraReloadMenuExtras(), kCoreMenuExtraNoServer);
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestB"), &ref),
              kCoreMenuExtraNoServer);
    EXPECT_TRUE(ref.isNull());
}

} // namespace
