// The application's pictures (`OxtalMenus --snapshot DIR`) change nothing of the user: the
// preference files are byte for byte as they were, whether the user has settings or none yet,
// although building the window chooses the startup volume, the model's sensors and the first fan
// speed sets. The standard output lists the pictures and nothing else; log lines go to the log.

#include "support/TestEnvironment.h"

#include "PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kLog = QStringLiteral("Library/Logs/OxtalMenus.log");

// Every file below `folder` by its path there, with its bytes (the application's log aside).
QMap<QString, QByteArray> filesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative == kLog)
            continue;
        QFile file(path);
        files.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

QString changes(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
    QStringList lines;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            lines << QStringLiteral("made ") + it.key();
        else if (before.value(it.key()) != *it)
            lines << QStringLiteral("changed ") + it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            lines << QStringLiteral("removed ") + it.key();
    return lines.join(QLatin1Char('\n'));
}

struct User {
    const char* name;
    bool hasSettings;
};

class SnapshotTest : public ::testing::TestWithParam<User> {};

} // namespace

TEST_P(SnapshotTest, LeavesTheUsersFilesAsTheyWereAndPrintsOnlyThePictures) {
    ScopedHome home;
    if (GetParam().hasSettings) {
        // Settings of a user who chose some items, and none of the keys the window fills in.
        home.writeFile(
            QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"),
            propertyListData(QVariantMap{{QStringLiteral("DiskDisplayMode"), QStringLiteral("100,1")},
                                         {QStringLiteral("TempType"), 1},
                                         {QStringLiteral("migrated4.0"), true}}));
        home.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist"),
                       propertyListData(QVariantMap{{QStringLiteral("firstrun"), true},
                                                    {QStringLiteral("updateCheckerEnabled"), false}}));
    }
    const QMap<QString, QByteArray> homeBefore = filesBelow(home.home());
    const QMap<QString, QByteArray> rootBefore = filesBelow(home.root());
    QTemporaryDir pictures;

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.home());
    environment.insert(QStringLiteral("OXTAL_ROOT"), home.root());
    // The laptop's SMC names sensors and fans: the window chooses sensors and makes fan sets.
    environment.insert(QStringLiteral("OXTAL_SYSROOT"), fixturePath(QStringLiteral("machines/laptop")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(OXT_PREFERENCES_APP), {QStringLiteral("--snapshot"), pictures.path()});
    ASSERT_TRUE(app.waitForFinished(kPatientWaitMs * 3));
    ASSERT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_EQ(changes(homeBefore, filesBelow(home.home())).toStdString(), "");
    EXPECT_EQ(changes(rootBefore, filesBelow(home.root())).toStdString(), "");

    // One line per picture written, and nothing else.
    QStringList lines =
        QString::fromLocal8Bit(app.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList written;
    for (const QString& name : QDir(pictures.path()).entryList({QStringLiteral("*.png")}, QDir::Files))
        written << QDir(pictures.path()).filePath(name);
    EXPECT_GE(written.size(), 20);
    lines.sort();
    written.sort();
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), written.join(QLatin1Char('\n')).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Users, SnapshotTest,
                         ::testing::Values(User{"FirstRun", false}, User{"WithSettings", true}),
                         [](const ::testing::TestParamInfo<User>& info) {
                             return std::string(info.param.name);
                         });
