// The application's file commands as root runs them: only on the application's place, owners
// only the asking user, moves only into that user's trash, and never through a link.

#include "FileCommands.h"
#include "InstallerFixture.h"
#include "LaunchJobs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

class FileCommands : public ::testing::Test {
protected:
    ScopedHome scoped;
    QString place = installed(QLatin1String(kApplicationPath));
    QString download = scoped.home() + QStringLiteral("/Downloads/Oxtal Menus.app");
    QString trash = scoped.home() + QStringLiteral("/.Trash");
    uid_t me = ::getuid();

    void SetUp() override {
        writeFixtureFile(download + QStringLiteral("/Contents/MacOS/OxtalMenus"), "new");
        QDir().mkpath(QFileInfo(place).absolutePath());
        QDir().mkpath(trash);
    }
    int run(const QStringList& arguments, QString* error = nullptr) {
        QString ignored;
        return runFileCommand(arguments, me, error ? error : &ignored);
    }
};

TEST_F(FileCommands, CopyReplacesTheInstalledApplication) {
    writeFixtureFile(place + QStringLiteral("/Contents/stale"), "old");
    QString error;
    ASSERT_EQ(run({QStringLiteral("--copy"), download, place}, &error), 0) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(place + QStringLiteral("/Contents/stale")));
    EXPECT_TRUE(QFileInfo::exists(place + QStringLiteral("/Contents/MacOS/OxtalMenus")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(place).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(FileCommands, OwnerAndMoveGoToTheAskingUserOnly) {
    ASSERT_EQ(run({QStringLiteral("--copy"), download, place}), 0);
    const QString owner = QStringLiteral("%1:%2").arg(me).arg(::getgid());
    ASSERT_EQ(run({QStringLiteral("--chown"), place, owner}), 0);
    EXPECT_TRUE(recordedActions().contains(QStringLiteral("chown -R %1 %2").arg(owner, place)));

    const QString target = trash + QStringLiteral("/Oxtal Menus (old).app");
    ASSERT_EQ(run({QStringLiteral("--move"), place, target}), 0);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Contents/MacOS/OxtalMenus")));
    EXPECT_FALSE(QFileInfo::exists(place));
}

struct Refusal {
    const char* name;
    std::function<QStringList(const QString& place, const QString& download, const QString& trash)> arguments;
    std::function<void(const QString& download, const QString& trash)> prepare = {};
};

class FileCommandRefusals : public FileCommands, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FileCommandRefusals, TouchNothing) {
    writeFixtureFile(place + QStringLiteral("/Contents/kept"), "installed");
    if (GetParam().prepare)
        GetParam().prepare(download, trash);
    QString error;
    EXPECT_EQ(run(GetParam().arguments(place, download, trash), &error), 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(place + QStringLiteral("/Contents/kept")));
    EXPECT_FALSE(QFileInfo::exists(scoped.home() + QStringLiteral("/victim")));
    EXPECT_TRUE(recordedActions().filter(QStringLiteral("chown")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileCommandRefusals,
    ::testing::Values(
        Refusal{"copy_elsewhere",
                [](auto&, auto& download, auto& trash) {
                    return QStringList{"--copy", download, QFileInfo(trash).absolutePath() + "/victim"};
                }},
        Refusal{"copy_no_application",
                [](auto& place, auto&, auto& trash) {
                    return QStringList{"--copy", trash, place};
                }},
        Refusal{"copy_through_a_link",
                [](auto& place, auto& download, auto&) {
                    return QStringList{"--copy", download, place};
                },
                [](auto& download, auto&) { QFile::link("/etc", download + "/Contents/etc"); }},
        Refusal{"chown_to_another_user",
                [](auto& place, auto&, auto&) {
                    return QStringList{"--chown", place, QStringLiteral("%1:0").arg(::getuid() + 1)};
                }},
        Refusal{
            "chown_elsewhere",
            [](auto&, auto&, auto& trash) {
                return QStringList{"--chown", trash, QStringLiteral("%1:%2").arg(::getuid()).arg(::getgid())};
            }},
        Refusal{"chmod_setuid",
                [](auto& place, auto&, auto&) {
                    return QStringList{"--chmod", "4755", place};
                }},
        Refusal{"move_out_of_the_trash",
                [](auto& place, auto&, auto& trash) {
                    return QStringList{"--move", place, QFileInfo(trash).absolutePath() + "/victim"};
                }},
        Refusal{"move_other_than_the_application",
                [](auto&, auto& download, auto& trash) {
                    return QStringList{"--move", download, trash + "/x.app"};
                }},
        Refusal{"move_into_a_linked_trash",
                [](auto& place, auto&, auto& trash) {
                    return QStringList{"--move", place, trash + "/victim"};
                },
                [](auto&, auto& trash) {
                    // The trash replaced by a link to a folder the user must not reach.
                    QDir(trash).removeRecursively();
                    QFile::link(QFileInfo(trash).absolutePath() + "/elsewhere", trash);
                }},
        Refusal{"remove_elsewhere",
                [](auto&, auto& download, auto&) {
                    return QStringList{"--remove", download};
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCommands, WrongArgumentCountsAreUsageErrors) {
    EXPECT_EQ(run({QStringLiteral("--copy"), download}), 2);
    EXPECT_EQ(run({QStringLiteral("--remove"), place, place}), 2);
}

} // namespace
