// The application's update checker against an update server on 127.0.0.1: the check, the offer,
// the download of a signed archive and its installation, and every refusal, which leaves the
// installed application as it was and shows its alert.

#include "WindowedUpdateChecker.h"

#include "Bundle.h"
#include "Clock.h"
#include "PropertyList.h"
#include "UpdateTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// The tests compare alert texts whole, so a change to the checker's wording has to be repeated
// here. The retrieval text belongs to the version file, the download text to everything after the
// user accepts an offer: the archive, its signature and the installation.
const QString kRetrievalError = "An error occurred in retrieving update information. Please try again later.";
const QString kDownloadError = "An error occurred while downloading the update. Please try again later.";

// Counts instead of flags, so that an outcome reported twice for one check shows up as a wrong
// number.
struct Outcomes : UpdateCheckerDelegate {
    int succeeded = 0, failed = 0;
    void updateCheckerSucceded() override { ++succeeded; }
    void updateCheckerFailed() override { ++failed; }
};

// Writes each relaunch as "path pid" into a list owned by the fixture, since the relauncher itself
// is handed over to the checker. The list must outlive the checker.
struct RecordingRelauncher : Relauncher {
    QStringList* calls;
    explicit RecordingRelauncher(QStringList* calls) : calls(calls) {}
    bool relaunch(const QString& path, qint64 pid) override {
        calls->append(path + " " + QString::number(pid));
        // Reports success without starting a process.
        return true;
    }
};

class WindowedUpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared clock takes ownership; `clock` only keeps a way to call advance() and must
        // not be used once TearDown has reset the shared clock. It is set before the checker
        // exists, so the checker never meets the real one.
        Clock::setSharedClock(std::unique_ptr<Clock>(clock = new ManualClock(1000)));
        // Sends the checker's download folders into `temp`, where the tests look for them by full
        // path.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // The installed application is no more than a marker file holding "old". The archives
        // carry another marker text, so reading this one file tells which application is in place.
        installed = home.root() + "/Applications/Oxtal Menus.app";
        QDir().mkpath(installed + "/Contents");
        QFile marker(installed + "/Contents/marker");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("old");
        marker.close();

        checker = std::make_unique<WindowedUpdateChecker>();
        checker->delegate = &outcomes;
        // The tests stand for a user's check unless they clear this; an automatic check stays
        // silent in cases where a user's check shows an alert.
        checker->userInitiated = true;
        // The server listens on whatever port the system gives it, so the address is known only at
        // run time.
        checker->settings.server = QUrl(server.base());
        // The key pair is new for each test, so only what `key` signs can pass verification here.
        checker->settings.signingKey = key.publicKey();
        checker->setRelauncher(std::make_unique<RecordingRelauncher>(&relaunches));
        // Counted instead of carried out: a real quit would end the test program.
        checker->quitApplication = [this] { ++quits; };
        checker->openURL = [this](const QUrl& url) { opened.append(url.toString()); };
    }
    void TearDown() override {
        // The checker goes first, while the clock it was timed by is still in place.
        checker.reset();
        Clock::resetSharedClock();
        qunsetenv("TMPDIR");
    }

    // Describes an offer whose archive and notes lie on this server, but serves the version file
    // alone: without routes of their own, /update.zip and /notes answer 404. `extra` is pasted
    // into the element as it stands, so it has to be well-formed attributes.
    void serveVersion(int build, const char* version = "4.1", const QByteArray& extra = {}) {
        serveVersionFile("<?xml version=\"1.0\"?><version version=\"" + QByteArray(version) + "\" build=\"" +
                         QByteArray::number(build) + "\" url=\"" + server.url("/update.zip").toLatin1() +
                         "\" releasenotes=\"" + server.url("/notes").toLatin1() + "\" date=\"1700000000\" " +
                         extra + "/>");
    }
    // A later call replaces the earlier reply, so a test can change the server's answer between
    // two checks.
    void serveVersionFile(const QByteArray& body) { server.route("/oxtalmenus4/version.xml", {200, body}); }
    // The archive and its signature as the server holds them.
    void serveUpdate(const QByteArray& archive, const QByteArray& signature) {
        // The signature is found at the archive's address with ".sig" added.
        server.route("/update.zip", {200, archive});
        server.route("/update.zip.sig", {200, signature});
    }
    // The build is part of the signed message: for 410 the signature covers the archive's bytes
    // followed by the text "410". It therefore has to match the build in the offer.
    void serveSignedUpdate(const QByteArray& archive, int build = 410) {
        serveUpdate(archive, key.sign(archive, build));
    }

    bool waitForAlert() {
        return waitUntil([&] { return checker->currentAlert().has_value(); });
    }
    // Gives an empty array when the file is missing, so a test expecting "old" also fails if the
    // application was removed.
    QByteArray installedMarker() const { return readAll(installed + "/Contents/marker"); }

    // Runs a user's check to the offer, downloads, and installs when the install window comes.
    void checkDownloadAndInstall() {
        checker->checkForUpdates();
        // A failed ASSERT leaves only this helper, not the test that called it, so callers still
        // check the result they need.
        ASSERT_TRUE(waitUntil([&] { return checker->updateWindow->isVisible(); }));
        checker->updateWindowDownloadButton->click();
        // A bad update may be refused before the install window comes, so an alert ends the wait
        // as well.
        ASSERT_TRUE(
            waitUntil([&] { return checker->installWindow->isVisible() || checker->currentAlert(); }));
        if (checker->installWindow->isVisible())
            checker->installWindowInstallButton->click();
    }

    ScopedHome home;
    QTemporaryDir temp;
    ManualClock* clock = nullptr;
    UpdateServer server;
    SigningKey key;
    Outcomes outcomes;
    QStringList relaunches, opened;
    int quits = 0;
    QString installed;
    // Declared last and so destroyed first: it holds pointers to `outcomes` and `relaunches`.
    std::unique_ptr<WindowedUpdateChecker> checker;
};

} // namespace

TEST_F(WindowedUpdateCheckerTest, NewerBuildIsOfferedDownloadedVerifiedAndInstalled) {
    // The plain C locale names no language: the notes are asked in English.
    setUserLanguagesOverride(QStringList{"C"});
    // The running build is 403, so 410 counts as newer.
    serveVersion(410);
    server.route("/notes", {200, "<h1>What's new</h1><p>Fixes</p><img src=\"http://10.0.0.1/track.png\">"});
    serveSignedUpdate(makeArchive(applicationEntries("new")));

    checker->checkForUpdates();
    EXPECT_TRUE(checker->downloadingWindow->isVisible()); // the checking window
    ASSERT_TRUE(waitUntil([&] { return checker->updateWindow->isVisible(); }));
    EXPECT_FALSE(checker->downloadingWindow->isVisible());
    // Versions are shown with two decimals: "4.1" in the file becomes 4.10.
    EXPECT_EQ(checker->updateWindowLine2->text(),
              "Oxtal Menus 4.10 is now available--you have 4.00. Would you like to download it now?");
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(server.requests().first().startsWith("/oxtalmenus4/version.xml?v=4.00&p="))
        << server.requests().first().toStdString();
    ASSERT_TRUE(waitUntil([&] { return checker->webview->toPlainText().contains("Fixes"); }));
    // The notes are asked for with the running build, 403, whereas the version file was asked for
    // with the version, 4.00.
    EXPECT_TRUE(server.requests().contains(QString("/notes?v=403&p=%1&lang=en").arg(systemVersion())))
        << server.requests().join(",").toStdString();
    setUserLanguagesOverride(std::nullopt);

    checker->updateWindowDownloadButton->click();
    ASSERT_TRUE(waitUntil([&] { return checker->installWindow->isVisible(); }));
    EXPECT_EQ(checker->_archivePath, temp.path() + "/Oxtal Menus 4.10 Update/update.zip");
    EXPECT_EQ(installedMarker(), "old"); // nothing replaced before the user installs
    checker->installWindowInstallButton->click();

    // Checked without waiting: the installation is finished by the time the click returns.
    EXPECT_EQ(installedMarker(), "new");
    // Nothing of the update is left in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/Oxtal Menus 4.10 Update"));
    EXPECT_EQ(relaunches, QStringList{installed + " " + QString::number(::getpid())});
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(outcomes.succeeded, 1);
    EXPECT_EQ(outcomes.failed, 0);
    // The release notes fetched nothing but their own page.
    EXPECT_FALSE(server.requests().join(",").contains("track"));
}

TEST_F(WindowedUpdateCheckerTest, SameOrOlderBuildIsUpToDate) {
    // 403 equals the running build and 400 is below it; neither may be offered.
    for (int build : {403, 400}) {
        serveVersion(build, "4.0");
        checker->checkForUpdates();
        ASSERT_TRUE(waitForAlert()) << build;
        EXPECT_EQ(checker->currentAlert()->title, "You're up to date!");
        EXPECT_EQ(checker->currentAlert()->text, "You already have the newest version of Oxtal Menus.");
        EXPECT_FALSE(checker->updateWindow->isVisible());
        EXPECT_FALSE(checker->active);
        // Without an answer, the next round's waitForAlert would be satisfied by this round's
        // alert.
        checker->answerAlert(0);
    }
    // Being up to date is a success, reported once for each of the two rounds.
    ASSERT_TRUE(waitUntil([&] { return outcomes.succeeded == 2; }));
    EXPECT_EQ(outcomes.failed, 0);
}

TEST_F(WindowedUpdateCheckerTest, SkippedVersionIsOfferedOnlyWhenTheUserAsks) {
    serveVersion(410, "4.1");
    server.route("/notes", {200, "notes"});
    // Set by hand in place of an offer, because skip() stores the version held here.
    checker->newVersion = 4.1f;
    checker->skip();
    // 4.1 has no exact binary form, so the value read back is compared as a float with tolerance.
    EXPECT_FLOAT_EQ(
        readPropertyListDictionary(UpdateDefaults::domainPath()).value("update_checker_skip").toFloat(),
        4.1f);

    checker->userInitiated = false;
    checker->checkForUpdates();
    // A skipped version gives an automatic check nothing to show, so the reported outcome is what
    // the test can wait for.
    ASSERT_TRUE(waitUntil([&] { return outcomes.succeeded == 1; }));
    EXPECT_FALSE(checker->updateWindow->isVisible());
    EXPECT_FALSE(checker->currentAlert());
    EXPECT_FALSE(checker->active);

    checker->userInitiated = true;
    checker->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return checker->updateWindow->isVisible(); }));
}

TEST_F(WindowedUpdateCheckerTest, AlphaUpdatesOfferTheLastChildElement) {
    // Three builds compete: 404 on the outer element, then 405 and 406 on its children. Only the
    // last child has an address, so the check of `_url` also shows that it came from that child.
    serveVersionFile("<version version=\"4.1\" build=\"404\"><a version=\"4.2\" build=\"405\"/>"
                     "<a version=\"4.3\" build=\"406\" url=\"" +
                     server.url("/update.zip").toLatin1() + "\"/></version>");
    ASSERT_TRUE(writePropertyList(UpdateDefaults::domainPath(), QVariantMap{{"_alpha_updates", true}}));
    checker->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return checker->updateWindow->isVisible(); }));
    EXPECT_EQ(checker->newVersionBuild, 406);
    EXPECT_TRUE(checker->updateWindowLine2->text().contains("4.30"));
    EXPECT_EQ(checker->_url, server.url("/update.zip"));
}

TEST_F(WindowedUpdateCheckerTest, RefusedUpdatesLeaveTheApplicationAndShowTheDownloadAlert) {
    const QByteArray good = makeArchive(applicationEntries("new"));
    SigningKey other;
    // Adds one bad entry at the end of an otherwise good bundle. The archives are then signed with
    // the right key, so the refusal has to come from the entry and not from the signature.
    auto hostile = [](ArchiveEntry entry) {
        std::vector<ArchiveEntry> entries = applicationEntries("new");
        entries.push_back(std::move(entry));
        return makeArchive(entries);
    };
    const QByteArray dotDot = hostile({ArchiveEntry::File, "../escaped", "x", {}});
    const QByteArray absolute =
        hostile({ArchiveEntry::File, QFile::encodeName(home.root() + "/escaped"), "x", {}});
    // Seen from inside "Oxtal Menus.app", the first ".." reaches the folder being unpacked into
    // and the second its parent, so the link points outside.
    const QByteArray linkOut = hostile({ArchiveEntry::Link, "Oxtal Menus.app/out", {}, "../../escaped"});
    struct Case {
        const char* name;
        UpdateServer::Reply archive;
        QByteArray signature;
    };
    // The two halved archives fail differently. "truncated archive" arrives complete by its
    // Content-Length but no longer matches the signature made over the whole; "cut off in
    // transfer" announces the full size and closes halfway, so the transfer itself fails. An empty
    // signature makes the loop serve a 404 in its place.
    const Case cases[] = {
        {"bad signature", {200, good}, QByteArray(64, 'x')},
        {"signature of another key", {200, good}, other.sign(good, 410)},
        {"truncated archive", {200, good.left(good.size() / 2)}, key.sign(good, 410)},
        {"cut off in transfer", {200, good.left(good.size() / 2), false, good.size()}, key.sign(good, 410)},
        {"dot-dot entry", {200, dotDot}, key.sign(dotDot, 410)},
        {"absolute entry", {200, absolute}, key.sign(absolute, 410)},
        {"link out", {200, linkOut}, key.sign(linkOut, 410)},
        {"archive missing", {404, "gone"}, key.sign(good, 410)},
        {"signature missing", {200, good}, QByteArray()},
    };
    serveVersion(410);
    for (const Case& c : cases) {
        server.route("/update.zip", c.archive);
        if (c.signature.isEmpty())
            server.route("/update.zip.sig", {404, "none"});
        else
            server.route("/update.zip.sig", {200, c.signature});
        checkDownloadAndInstall();
        ASSERT_TRUE(waitForAlert()) << c.name;
        EXPECT_EQ(checker->currentAlert()->title, "Update Error!") << c.name;
        EXPECT_EQ(checker->currentAlert()->text, kDownloadError) << c.name;
        EXPECT_EQ(installedMarker(), "old") << c.name;
        EXPECT_FALSE(QFileInfo::exists(home.root() + "/escaped")) << c.name;
        EXPECT_FALSE(checker->active) << c.name;
        // After a failure the download stays where it was saved.
        if (c.archive.status == 200 && !c.signature.isEmpty() && c.archive.announcedLength < 0) {
            // Six of the nine cases get here, those in which both files arrived in full. The two
            // missing files and the broken transfer are left out.
            EXPECT_TRUE(QFileInfo::exists(checker->_archivePath)) << c.name;
        }
        // A leftover alert would end the next round's wait for the install window too early.
        checker->answerAlert(0);
    }
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(relaunches.isEmpty());
}

TEST_F(WindowedUpdateCheckerTest, AnOfferHandedOverCannotRollBack) {
    // The agent's UpdateInfo claims a running build below the offered one; the archive is validly
    // signed for build 402, which is older than this application's 403.
    const QByteArray old = makeArchive(applicationEntries("older"));
    serveSignedUpdate(old, 402);
    // Hands the offer over directly, with no version file involved. By its own figures it looks
    // newer, 402 against 401, so the window opens; only a comparison with the real running build,
    // 403, shows it to be a step back.
    checker->updateAvailable({{"version", 3.9},
                              {"currentVersion", 3.8},
                              {"build", 402.0},
                              {"versionBuild", 402.0},
                              {"currentVersionBuild", 401.0},
                              {"url", server.url("/update.zip")}});
    ASSERT_TRUE(checker->updateWindow->isVisible());
    EXPECT_EQ(checker->updateWindowLine2->text(),
              "Oxtal Menus 3.90 is now available--you have 3.80. Would you like to download it now?");
    checker->updateWindowDownloadButton->click();
    // The download goes through, since the signature fits build 402. The refusal comes with the
    // click on install, and its alert is there when the click returns.
    ASSERT_TRUE(waitUntil([&] { return checker->installWindow->isVisible(); }));
    checker->installWindowInstallButton->click();
    ASSERT_TRUE(checker->currentAlert());
    EXPECT_EQ(checker->currentAlert()->text, kDownloadError);
    EXPECT_EQ(installedMarker(), "old");
}

TEST_F(WindowedUpdateCheckerTest, VersionFileFailuresReportFailedOnceWithTheRetrievalAlert) {
    struct Case {
        const char* name;
        UpdateServer::Reply reply;
    };
    // The 404 reply carries a well-formed file with a high build, so it fails only if the status
    // is heeded before the body. The last body leaves its elements open and so is not well-formed
    // XML.
    const Case cases[] = {
        {"10 MB version file", {200, QByteArray(10 * 1024 * 1024, ' ')}},
        {"status 404", {404, "<version build=\"999\"/>"}},
        {"not XML", {200, "<html><body>maintenance"}},
    };
    int expectedFailures = 0;
    for (const Case& c : cases) {
        server.route("/oxtalmenus4/version.xml", c.reply);
        checker->checkForUpdates();
        ASSERT_TRUE(waitForAlert()) << c.name;
        EXPECT_EQ(checker->currentAlert()->title, "Update Error!") << c.name;
        EXPECT_EQ(checker->currentAlert()->text, kRetrievalError) << c.name;
        EXPECT_FALSE(checker->active);
        checker->answerAlert(0);
        ++expectedFailures;
        ASSERT_TRUE(waitUntil([&] { return outcomes.failed == expectedFailures; })) << c.name;
    }
    // Let any stray report arrive: there is none.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(outcomes.failed, 3);
    EXPECT_EQ(outcomes.succeeded, 0);
}

TEST_F(WindowedUpdateCheckerTest, UnreadableFileShowsItsAlertEvenForAnAutomaticCheck) {
    // Sent with status 200: the connection worked and only the content is bad, which is what sets
    // this apart from the silent failure below.
    serveVersionFile("garbage");
    checker->userInitiated = false;
    checker->checkForUpdates();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(checker->currentAlert()->text, kRetrievalError);
    // A failed connection of an automatic check is silent.
    checker->answerAlert(0);
    server.route("/oxtalmenus4/version.xml", {500, "oops"});
    checker->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return outcomes.failed == 2; }));
    EXPECT_FALSE(checker->currentAlert());
}

TEST_F(WindowedUpdateCheckerTest, AServerThatNeverAnswersTimesOut) {
    // The third value is `hang`: the request is accepted and never answered.
    server.route("/oxtalmenus4/version.xml", {200, {}, true});
    checker->checkForUpdates();
    // The clock moves only after the request has arrived, so the time runs out on a request
    // already under way.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    // The limit is 60 on the manual clock: at 59 nothing has happened yet, and one more step
    // brings the alert, without any real waiting.
    clock->advance(59);
    EXPECT_FALSE(checker->currentAlert());
    clock->advance(1);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(checker->currentAlert()->text, kRetrievalError);
    EXPECT_EQ(outcomes.failed, 1);
}

TEST_F(WindowedUpdateCheckerTest, ASecondCheckWhileActiveOnlyLogs) {
    // A reply that never comes keeps the first check active while the second is tried.
    server.route("/oxtalmenus4/version.xml", {200, {}, true});
    CapturedLog log;
    checker->checkForUpdates();
    checker->checkForUpdates();
    EXPECT_TRUE(log.contents().contains("updating checker already active"));
    EXPECT_EQ(log.contents().count("updating checker already active"), 1);
    checker->cancelCheck();
    EXPECT_FALSE(checker->active);
    EXPECT_FALSE(checker->downloadingWindow->isVisible());
}

TEST_F(WindowedUpdateCheckerTest, PaidUpdateAsksFirstAndMoreInfoKeepsTheOffer) {
    serveVersion(410, "5.0", "paidUpdateVersion=\"5.0\" paidUpdateInfo=\"https://example.invalid/paid\"");
    serveSignedUpdate(makeArchive(applicationEntries("new")));
    checker->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return checker->updateWindow->isVisible(); }));
    checker->updateWindowDownloadButton->click();
    // The question comes within the click, before any download starts.
    ASSERT_TRUE(checker->currentAlert());
    EXPECT_EQ(checker->currentAlert()->title,
              "Oxtal Menus 5 is a paid update. Are you sure you want to download it?");
    // answerAlert takes an index into this list: 1 is "More Info" and 0 is "Ok".
    EXPECT_EQ(checker->currentAlert()->buttons, (QStringList{"Ok", "More Info", "Cancel"}));
    checker->answerAlert(1);
    EXPECT_EQ(opened, QStringList{"https://example.invalid/paid"});
    EXPECT_TRUE(checker->updateWindow->isVisible());
    // "More Info" did not count as consent, so the second click asks again.
    checker->updateWindowDownloadButton->click();
    checker->answerAlert(0);
    ASSERT_TRUE(waitUntil([&] { return checker->installWindow->isVisible(); }));
}

TEST_F(WindowedUpdateCheckerTest, MoreInfoOpensOnlyWebPages) {
    // Three pages have a scheme other than the web's; the last has the right scheme but no host.
    for (const char* page :
         {"file:///etc/passwd", "ssh://example.invalid/", "javascript:alert(1)", "https:nohost"}) {
        checker->updateAvailable({{"version", 5.0},
                                  {"currentVersion", 4.0},
                                  {"versionBuild", 500.0},
                                  {"currentVersionBuild", 403.0},
                                  {"url", server.url("/update.zip")},
                                  {"paidUpdateVersion", 5.0},
                                  {"paidUpdateInfo", QString::fromLatin1(page)}});
        checker->updateWindowDownloadButton->click();
        ASSERT_TRUE(checker->currentAlert()) << page;
        checker->answerAlert(1);
        // More Info leaves the offer standing, so it is dealt with here before the next round
        // hands over another.
        checker->remind();
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.join(",").toStdString();
}

TEST_F(WindowedUpdateCheckerTest, SaveFoldersAreNumberedAndPrivate) {
    checker->newVersion = 4.1f;
    const QString first = checker->makeSaveFolder();
    // The first folder already exists, so the second call adds a number instead of reusing it.
    const QString second = checker->makeSaveFolder();
    EXPECT_EQ(first, temp.path() + "/Oxtal Menus 4.10 Update");
    EXPECT_EQ(second, temp.path() + "/Oxtal Menus 4.10 Update 1");
    // The mask keeps three bits, reading and writing by others and reading by the group; all of
    // them must be off.
    EXPECT_EQ(QFileInfo(second).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
              QFile::Permissions());
}
