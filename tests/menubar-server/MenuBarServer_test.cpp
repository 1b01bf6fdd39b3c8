// The menu-bar server as a program: its pictures of a fresh user's combined extra, the extras it
// loads from its list and its command line, and the extra-loading calls on the session bus.

#include "support/HostileFiles.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "CoreMenuExtra.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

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

// Starts the server for `home` with `arguments` and waits until it owns its name on the bus.
bool startServerOnTheBus(QProcess& server, const ScopedHome& home, QProcess::ProcessChannelMode channels,
                         const QStringList& arguments = {}) {
    server.setProcessEnvironment(serverEnvironment(home));
    server.setProcessChannelMode(channels);
    server.start(QStringLiteral(OXT_MENUBAR_SERVER), arguments);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return waitUntil([&] { return bus->isServiceRegistered(QLatin1String(kMenuBarServerService)).value(); });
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

// The processor time of the children reaped so far, in seconds.
double childrenSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A snapshot run as above, telling what the server wrote (its log lines and the system log's)
// and the processor time it took.
struct SnapshotRun {
    int exitCode = -1;
    QString output;
    double seconds = 0;
};
SnapshotRun snapshotRun(const ScopedHome& home, const QString& folder, const QStringList& extras,
                        const QString& sysroot = {}) {
    QProcessEnvironment environment = serverEnvironment(home);
    if (!sysroot.isEmpty())
        environment.insert(QStringLiteral("OXTAL_SYSROOT"), sysroot);
    QProcess server;
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    const double before = childrenSeconds();
    server.start(QStringLiteral("dbus-run-session"),
                 QStringList{QStringLiteral("--"), QStringLiteral(OXT_MENUBAR_SERVER),
                             QStringLiteral("--snapshot"), folder} +
                     extras);
    SnapshotRun run;
    if (!server.waitForFinished(120000)) {
        server.kill();
        server.waitForFinished();
    } else if (server.exitStatus() == QProcess::NormalExit) {
        run.exitCode = server.exitCode();
    }
    run.output = QString::fromUtf8(server.readAll());
    run.seconds = childrenSeconds() - before;
    return run;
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

// Every hostile file of the table in the places a user or another program can put it: the
// bar still comes up with its extra, the log says what was refused, and the file costs less
// than 2 s of processor time beyond a start with sound files (processor time, not the clock:
// it does not move with the machine's load). A crash, a read that blocks or one without end
// fails the run instead.
TEST(MenuBarServer, HostileFilesLeaveARunningBarAndALogLine) {
    const QString preferences = QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist");
    struct Case {
        QString name;
        std::function<void(const ScopedHome&)> place;
        QStringList said;         // in the server's output
        QString machine;          // a system root under /dev/shm made by `place`, or none
        QStringList extraBundles; // hostile bundles named on the command line, besides the extra
        QString extra = builtCombinedExtra();
        QString word = QStringLiteral("combined");
        // The CPU time the start may take beyond a clean one. CPU time hardly moves with the
        // machine's load, but a busy machine's shared caches stretch a long run by half: a case
        // that has real work to do gets room above what it takes on a quiet machine.
        double budget = 2.0;
    };
    auto inShm = [](const ScopedHome& home) {
        return QStringLiteral("/dev/shm/oxt-") + QFileInfo(home.home()).dir().dirName();
    };
    std::vector<Case> cases;
    for (const HostileFile& file : hostilePropertyListFiles()) {
        cases.push_back(
            {QStringLiteral("list and preferences: ") + QLatin1String(file.name),
             [file, preferences](const ScopedHome&) {
                 ASSERT_TRUE(placeHostileFile(resolvePath(kDomain), file));
                 ASSERT_TRUE(placeHostileFile(resolvePath(preferences), file));
             },
             {QStringLiteral("com.apple.systemuiserver.plist was damaged and has been set aside as"),
              QStringLiteral("com.tolvane.oxtalmenus.extras.plist was damaged and has been set aside as")},
             {},
             {}});
    }
    for (const HostileFile& file : hostilePropertyListFiles()) {
        if (file.place != HostilePlace::Contents)
            continue;
        const QString bundle =
            QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/Hostile%1.menu")
                .arg(cases.size());
        cases.push_back({QStringLiteral("an extra's Info.plist: ") + QLatin1String(file.name),
                         [file, bundle](const ScopedHome&) {
                             ASSERT_TRUE(placeHostileFile(
                                 resolvePath(bundle + QStringLiteral("/Contents/Info.plist")), file));
                         },
                         {QStringLiteral("has no readable Info.plist")},
                         {},
                         {bundle}});
    }
    cases.push_back(
        {QStringLiteral("a display list of 5 million entries"),
         [preferences](const ScopedHome& home) {
             writeExtrasPreferences(home, {{"CombinedMenubarDisplayMode", QString("1,").repeated(5'000'000)},
                                           {"CPUDisplayMode", QString("1,").repeated(5'000'000)}});
         },
         {QStringLiteral("The preference list CombinedMenubarDisplayMode holds more than 16 entries"),
          QStringLiteral("The preference list of menu-bar items holds more than 16 entries")},
         {},
         {}});
    cases.push_back({QStringLiteral("meminfo at 2^64-1"),
                     [inShm](const ScopedHome& home) {
                         writeExtrasPreferences(home, {{"CombinedMenubarDisplayMode", "2"}});
                         const QByteArray top = "18446744073709551615";
                         QDir().mkpath(inShm(home) + "/proc");
                         QFile meminfo(inShm(home) + "/proc/meminfo");
                         ASSERT_TRUE(meminfo.open(QIODevice::WriteOnly));
                         meminfo.write(
                             "MemTotal: 16384000 kB\nMemFree: " + top + " kB\nCached: " + top +
                             " kB\nActive: 100 kB\nInactive: 100 kB\nSwapTotal: 1000 kB\nSwapFree: " + top +
                             " kB\n");
                     },
                     {QStringLiteral("/proc/meminfo gives no memory reading")},
                     QStringLiteral("shm"),
                     {}});
    cases.push_back(
        {QStringLiteral("10,000 network interfaces"),
         [inShm](const ScopedHome& home) {
             // On a memory file system: thirty thousand small files.
             const QString root = inShm(home);
             QByteArray dev = "Inter-|   Receive  |  Transmit\n face |bytes    packets|bytes\n";
             for (int i = 0; i < 10000; ++i) {
                 const QString base = root + QString("/sys/class/net/veth%1/").arg(i);
                 QDir().mkpath(base);
                 for (const auto& [name, text] :
                      {std::pair{"ifindex", QByteArray::number(i + 2)},
                       std::pair{"flags", QByteArray("0x1003")}, std::pair{"device", QByteArray()}}) {
                     QFile attribute(base + name);
                     ASSERT_TRUE(attribute.open(QIODevice::WriteOnly));
                     attribute.write(text);
                 }
                 dev += QString("veth%1: %2 1 0 0 0 0 0 0 %2 1 0 0 0 0 0 0\n").arg(i).arg(1000 + i).toUtf8();
             }
             QDir().mkpath(root + "/proc/net");
             QFile counters(root + "/proc/net/dev");
             ASSERT_TRUE(counters.open(QIODevice::WriteOnly));
             counters.write(dev);
         },
         {QStringLiteral("The network menu lists 16 of the 10000 services")},
         QStringLiteral("shm"),
         {},
         QFileInfo(builtCombinedExtra()).path() + QStringLiteral("/OxtalMenusNetwork.menu"),
         QStringLiteral("network"),
         // About 1.3 s on a quiet machine: reading thirty thousand files.
         6.0});

    // The same start with sound files, to measure against.
    double baseline = 0;
    {
        ScopedHome home;
        stageResourceBundle(home);
        const QString combined = stageExtra(home, builtCombinedExtra());
        const SnapshotRun clean = snapshotRun(home, home.home() + QStringLiteral("/pictures"), {combined});
        ASSERT_EQ(clean.exitCode, 0) << clean.output.toStdString();
        baseline = clean.seconds;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ScopedHome home;
        stageResourceBundle(home);
        const QString extra = stageExtra(home, c.extra);
        c.place(home);
        const QString root = c.machine.isEmpty() ? QString() : inShm(home);
        const QString folder = home.home() + QStringLiteral("/pictures");
        const SnapshotRun run = snapshotRun(home, folder, QStringList{extra} + c.extraBundles, root);
        if (!root.isEmpty())
            QDir(root).removeRecursively();
        EXPECT_EQ(run.exitCode, 0) << run.output.right(3000).toStdString();
        EXPECT_FALSE(QImage(folder + QStringLiteral("/bar.png")).isNull()) << "no bar";
        EXPECT_FALSE(QImage(folder + "/" + c.word + ".png").isNull()) << "no extra in the bar";
        for (const QString& said : c.said)
            EXPECT_TRUE(run.output.contains(said)) << said.toStdString() << "\n"
                                                   << run.output.right(3000).toStdString();
        EXPECT_LT(run.seconds, baseline + c.budget) << "a clean start took " << baseline << " s";
    }
}

TEST(MenuBarServer, AnswersTheExtraLoadingCalls) {
    ScopedHome home;
    const QString a = stageExtra(home, builtTestExtra(QStringLiteral("A")));
    const QString b = stageExtra(home, builtTestExtra(QStringLiteral("B")));
    home.writeFile(kDomain, propertyListData(QVariantMap{{QStringLiteral("menuExtras"), QVariantList{b}},
                                                         {QStringLiteral("other"), QStringLiteral("kept")}}));

    QProcess server;
    ASSERT_TRUE(startServerOnTheBus(server, home, QProcess::ForwardedChannels));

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

// The date and time extra over a calendar whose rules never end, one of them with its UID before
// its rule: the server sets the extra up (it answers for it on the bus), says once per event that
// the event was cut, and quits on SIGTERM.
TEST(MenuBarServer, TheTimeExtraWithEndlessRulesStartsAndQuits) {
    ScopedHome home;
    stageResourceBundle(home);
    const QString time =
        stageExtra(home, QFileInfo(builtCombinedExtra()).path() + "/OxtalMenusDateAndTimes.menu");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString today = now.toString(QStringLiteral("yyyyMMdd'T'000000'Z'"));
    QStringList lines;
    for (const char* rule : {"FREQ=SECONDLY", "FREQ=MINUTELY", "FREQ=HOURLY", "FREQ=SECONDLY;COUNT=90000"})
        lines << "BEGIN:VEVENT" << QStringLiteral("UID:%1@oxtal.test").arg(QLatin1String(rule))
              << "SUMMARY:Endless"
              << "DTSTART:" + today << QStringLiteral("RRULE:%1").arg(QLatin1String(rule)) << "END:VEVENT";
    lines << "BEGIN:VEVENT"
          << "UID:1700@oxtal.test"
          << "SUMMARY:Old"
          << "DTSTART:17000101T090000Z"
          << "RRULE:FREQ=DAILY"
          << "END:VEVENT";
    home.writeFile(
        QStringLiteral("~/Library/Calendars/endless.ics"),
        ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + lines.join("\r\n") + "\r\nEND:VCALENDAR\r\n").toUtf8());

    QProcess server;
    ASSERT_TRUE(startServerOnTheBus(server, home, QProcess::MergedChannels, {time}));
    CoreMenuExtraRef ref;
    ASSERT_TRUE(waitUntil(
        [&] {
            return CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusDateAndTimes"), &ref) ==
                   kCoreMenuExtraSuccess;
        },
        kPatientWaitMs));

    // The calendar is read in the background; once it is in, the month has been fetched.
    QString log;
    EXPECT_TRUE(waitUntil(
        [&] {
            log += QString::fromUtf8(server.readAll());
            return log.contains(QStringLiteral("Calendar event FREQ=SECONDLY@"));
        },
        kPatientWaitMs))
        << log.toStdString();

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kPatientWaitMs));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Whatever the month shown, no event is said to be cut more than once.
    log += QString::fromUtf8(server.readAll());
    for (const char* uid : {"FREQ=SECONDLY@", "FREQ=MINUTELY@", "FREQ=HOURLY@", "COUNT=90000@", "1700@"})
        EXPECT_LE(log.count(QStringLiteral("Calendar event %1").arg(QLatin1String(uid))), 1)
            << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Calendar event FREQ=SECONDLY@")), 1) << log.toStdString();
}

// An extra added for good whose list cannot be written is loaded for the run, and the call
// says that the list was not written.
TEST(MenuBarServer, AnAddWhoseListCannotBeWrittenSaysSo) {
    ScopedHome home;
    const QString a = stageExtra(home, builtTestExtra(QStringLiteral("A")));
    // The list's folder cannot be made: a plain file sits where it belongs.
    home.writeFile(QStringLiteral("~/Library"), "not a folder");
    QProcess server;
    ASSERT_TRUE(startServerOnTheBus(server, home, QProcess::ForwardedChannels));
    qint32 result = -1;
    EXPECT_EQ(CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(a), &result), kCoreMenuExtraListNotWritten);
    EXPECT_EQ(result, kCoreMenuExtraListNotWritten);
    CoreMenuExtraRef ref;
    EXPECT_EQ(CoreMenuExtraGetMenuExtra(QStringLiteral("com.tolvane.OxtalMenusTestA"), &ref),
              kCoreMenuExtraSuccess)
        << "loaded for this run";
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(kPatientWaitMs));
}

} // namespace
