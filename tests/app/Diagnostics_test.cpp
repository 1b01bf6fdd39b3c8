// The diagnostics: the statistics go to the collection server only after the user agreed and
// hold what the frame promises; the SMC records; the log upload with its files, its progress and
// its error alert; a failed statistics upload that shows nothing and keeps every setting.

#include "AppTestSupport.h"

#include "Chrome.h"
#include "Classes/Sensors/SensorSMCController.h"
#include "Classes/StatCollectors/GPUStatCollector.h"
#include "Classes/platforms/PlatformController.h"
#include "GraphicsInfo.h"
#include "KeyedArchive.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// A collection server on 127.0.0.1: every connection's bytes, kept once it closes.
class CollectionServer : public QObject {
public:
    // Without a port argument listen() takes any free one, which address() reports afterwards. The
    // check is an EXPECT because gtest's ASSERT macros return from the function and can't be used
    // in a constructor.
    CollectionServer() {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // The buffer is shared by the two handlers below and has to outlive this call. The
                // disconnected handler is the one that frees it, after copying it into frames.
                auto* bytes = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, socket,
                        [socket, bytes] { *bytes += socket->readAll(); });
                // Data can arrive together with the close, so what is left in the socket is read
                // once more before the frame is stored.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket, bytes] {
                    *bytes += socket->readAll();
                    frames.append(*bytes);
                    delete bytes;
                    // The socket is still emitting its signal here, so it is deleted later from
                    // the event loop.
                    socket->deleteLater();
                });
                // Counted on accepting, whereas frames grows on closing. A count of 0 therefore
                // proves that nobody even connected, and a non-empty frames means a complete
                // upload.
                ++connections;
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(_server.serverPort()); }

    QList<QByteArray> frames;
    int connections = 0;

private:
    QTcpServer _server;
};

// A port nothing listens on.
QString refusingAddress() {
    // Listening makes the system pick a free port. Once the probe is closed the number is still
    // known but nobody answers there, so a connection is refused quickly instead of timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

QVariantMap statsOf(const QByteArray& frame) {
    EXPECT_TRUE(frame.endsWith(kFrameEnd));
    // A frame is a keyed archive followed by kFrameEnd. The end mark is cut off before
    // unarchiving, and the map is found under the root key "stats".
    return unarchiveObject(frame.chopped(int(qstrlen(kFrameEnd))), QStringLiteral("stats")).toMap();
}

// The machine described is the laptop fixture, not the one running the tests: the system root
// points to the fixture, and the graphics sources to the fixture's home with no PCI list.
class DiagnosticsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        qputenv("OXTAL_SYSROOT", fixturePath(QStringLiteral("machines/laptop")).toLocal8Bit());
        GraphicsSources none;
        none.sys = home.root() + QStringLiteral("/sys");
        none.pciIDs = {};
        setGraphicsSources(none);
        // Comes last, so that shared controllers left from an earlier test are dropped and the
        // next ones are created with the sources set above.
        resetSources();
    }
    void TearDown() override {
        // The shared objects go while the fixture's system root is still set, before the variables
        // and graphics sources they were created with are taken back.
        resetSources();
        setGraphicsSources(GraphicsSources{});
        qunsetenv("OXTAL_SYSROOT");
        qunsetenv("OXTAL_DIAGNOSTICS_SERVER");
        AppTest::TearDown();
    }
    static void resetSources() {
        // Tasks in the thread pool may still be using the shared collectors, so they have to
        // finish before those are released.
        QThreadPool::globalInstance()->waitForDone();
        GPUStatCollector::cleanupShared();
        SensorSMCController::cleanup();
        PlatformController::resetSharedPlatformController();
    }
    void serveAt(const QString& address) { qputenv("OXTAL_DIAGNOSTICS_SERVER", address.toLatin1()); }

    static QStringList keysOf(const QVariantList& records) {
        QStringList keys;
        for (const QVariant& record : records)
            keys << record.toMap().value(QStringLiteral("key")).toString();
        return keys;
    }
};

TEST_F(DiagnosticsTest, StatisticsGoOnlyAfterTheUserAgreed) {
    CollectionServer server;
    serveAt(server.address());
    OXTPreferences::sharedPrefs()->setInteger(3, QStringLiteral("skinColor"));
    StatUploader* uploader = StatUploader::sharedStatUploader();

    uploader->fetchAndUpload(); // no consent stored
    // Gives a connection that should not happen the time to show up; checking at once would pass
    // whatever the uploader did.
    settle();
    EXPECT_EQ(server.connections, 0);
    // Without consent the data is not even collected, let alone sent.
    EXPECT_TRUE(uploader->uploadData().isEmpty());

    OXTPreferences::sharedPrefs()->setBool(true, QStringLiteral("sendDiagnostics"));
    uploader->fetchAndUpload();
    ASSERT_TRUE(waitUntil([&] { return !server.frames.isEmpty(); }));
    EXPECT_EQ(server.frames.size(), 1);
    const QVariantMap stats = statsOf(server.frames.front());
    EXPECT_EQ(stats.value(QStringLiteral("model")).toString(), QStringLiteral("MacBookPro8,2"));
    for (const char* key : {"os", "cpu", "memory", "variation"})
        EXPECT_TRUE(stats.contains(QLatin1String(key))) << key;
    EXPECT_FALSE(stats.value(QStringLiteral("sensors")).toList().isEmpty());
    EXPECT_EQ(stats.value(QStringLiteral("prefs")).toMap().value(QStringLiteral("skinColor")).toLongLong(),
              3);
    EXPECT_FALSE(stats.contains(QStringLiteral("smart"))); // no daemon here
    EXPECT_FALSE(stats.contains(QStringLiteral("isLogs")));
}

TEST_F(DiagnosticsTest, SensorRecordsTakeTwoByteKeysOfTheKnownKinds) {
    const QVariantList records = sensorRecords();
    const QStringList keys = keysOf(records);
    ASSERT_FALSE(keys.isEmpty());
    // The first letter, in lower case, has to be one of these seven: "F0Ac" passes as f.
    for (const QString& key : keys)
        EXPECT_TRUE(QStringLiteral("ipvtafc").contains(key.toLower().front())) << key.toStdString();
    EXPECT_FALSE(keys.contains(QStringLiteral("FNum"))); // one byte
    for (const QVariant& record : records) {
        const QVariantMap r = record.toMap();
        EXPECT_EQ(r.value(QStringLiteral("bytes")).toList().size(), 2);
        // The type fpe2 has two fraction bits: 0x1f40 is 8000, and 8000 / 4 = 2000 revolutions.
        // Decoded as an 8.8 temperature the same bytes would give 31.25, so the limit of 1000
        // tells the two apart.
        if (r.value(QStringLiteral("key")) == QStringLiteral("F0Ac")) {
            // A fan key, decoded by its type (mode 0), not as a temperature.
            EXPECT_GT(r.value(QStringLiteral("value")).toDouble(), 1000);
            EXPECT_EQ(r.value(QStringLiteral("bytes")).toList(),
                      (QVariantList{QStringLiteral("1f"), QStringLiteral("40")}));
            EXPECT_EQ(r.value(QStringLiteral("type")).toString(), QStringLiteral("fpe2"));
        }
    }
    EXPECT_TRUE(keys.contains(QStringLiteral("F0Ac")));
    // Temperatures decode in mode 1: a signed 8.8 number of degrees.
    const auto temperature = std::find_if(records.begin(), records.end(), [](const QVariant& r) {
        return r.toMap().value(QStringLiteral("key")).toString().startsWith(QLatin1Char('T'));
    });
    ASSERT_NE(temperature, records.end());
    const QVariantList bytes = temperature->toMap().value(QStringLiteral("bytes")).toList();
    // The bytes are hexadecimal text, high byte first: "2d" and "80" give 0x2d80 = 11648, and
    // 11648 / 256 = 45.5, shown as "45.50". The cast to qint16 keeps values below zero: 0xff80
    // becomes -128 and so -0.5.
    const double expected =
        qint16((bytes[0].toString().toInt(nullptr, 16) << 8) | bytes[1].toString().toInt(nullptr, 16)) /
        256.0;
    EXPECT_EQ(temperature->toMap().value(QStringLiteral("value")).toString(),
              QString::asprintf("%.2f", expected));
}

TEST_F(DiagnosticsTest, FormattedBandwidth) {
    // Kilobytes are rounded to whole numbers, so 1536 bytes, 1.5 KB, read "2KB". Exactly 1048576
    // bytes still count as kilobytes; the larger units appear above their limits and take two
    // decimals.
    const std::pair<double, const char*> cases[] = {{0, "0KB"},
                                                    {1536, "2KB"},
                                                    {1048576, "1024KB"},
                                                    {3 * 1048576.0, "3.00MB"},
                                                    {5.5 * 1073741824.0, "5.50GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formattedBandwidth(bytes), QLatin1String(text)) << bytes;
}

TEST_F(DiagnosticsTest, LogUploadSendsTheLogsWithTheSheetsFields) {
    // Everything below the application's own log folder is sent, subfolders included, with names
    // relative to that folder. Of the system's crash reports only the SystemUIServer one goes
    // along, so the Finder report has to be missing from the upload.
    home.writeFile(QStringLiteral("~/Library/Logs/Oxtal Menus/cpu.crash"), "crashed");
    home.writeFile(QStringLiteral("~/Library/Logs/Oxtal Menus/older/memory.crash"), "older");
    home.writeFile(QStringLiteral("~/Library/Logs/DiagnosticReports/SystemUIServer_2026.crash"), "server");
    home.writeFile(QStringLiteral("~/Library/Logs/DiagnosticReports/Finder_2026.crash"), "not ours");
    home.writeFile(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist"), "list");
    CollectionServer server;
    serveAt(server.address());
    QWidget parent;
    LogUploader* logs = LogUploader::sharedLogUploader();
    logs->showSheet(&parent);
    EXPECT_EQ(logs->sendButton()->text(), QStringLiteral("Send"));
    logs->email()->setText(QStringLiteral("user@example.org")); // the name is left empty
    logs->send();
    // send() locks the form and relabels the button at once, before any event is processed.
    EXPECT_FALSE(logs->name()->isEnabled());
    EXPECT_EQ(logs->sendButton()->text(), QStringLiteral("Sending..."));

    ASSERT_TRUE(waitUntil([&] { return !server.frames.isEmpty(); }));
    const QVariantMap stats = statsOf(server.frames.front());
    EXPECT_EQ(stats.value(QStringLiteral("isLogs")), QVariant(true));
    EXPECT_EQ(stats.value(QStringLiteral("name")), QVariant(QString()));
    EXPECT_EQ(stats.value(QStringLiteral("email")).toString(), QStringLiteral("user@example.org"));
    QStringList names;
    for (const QVariant& file : stats.value(QStringLiteral("oxtal")).toList())
        names << file.toMap().value(QStringLiteral("name")).toString();
    // The order in which folders are listed is not part of the contract, so the names are sorted
    // before comparing.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("cpu.crash"), QStringLiteral("older/memory.crash")}));
    const QVariantList crashes = stats.value(QStringLiteral("crash")).toList();
    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(crashes.front().toMap().value(QStringLiteral("data")).toByteArray(), QByteArray("server"));
    EXPECT_EQ(stats.value(QStringLiteral("systemuiserver")).toByteArray(), QByteArray("list"));
    EXPECT_TRUE(stats.contains(QStringLiteral("model")));

    // At the end the bytes sent equal the whole size, so the progress line shows the same
    // formatted amount on both sides of "of".
    EXPECT_EQ(logs->bytesSent(), logs->uploadSize());
    const QString size = formattedBandwidth(logs->uploadSize());
    EXPECT_EQ(logs->progressText()->text(), size + QStringLiteral(" of ") + size);
    EXPECT_FALSE(logs->window()->isVisible());
    EXPECT_FALSE(logs->alert());

    // It can be shown again at once, from the form.
    logs->showSheet(&parent);
    EXPECT_EQ(logs->tabs()->currentIndex(), 0);
    EXPECT_TRUE(logs->sendButton()->isEnabled());
    logs->cancel();
}

TEST_F(DiagnosticsTest, FailedUploadsAlertOnlyForTheLogsAndKeepTheSettings) {
    serveAt(refusingAddress());
    OXTPreferences::sharedPrefs()->setBool(true, QStringLiteral("sendDiagnostics"));
    AppDefaults::standardUserDefaults()->setBool(true, QStringLiteral("sentDiagnostics"));
    AppDefaults::standardUserDefaults()->synchronize();
    // The preference file's raw bytes are taken after the last setting is made, so any later write
    // that changes the file shows in the comparison at the end.
    const QByteArray prefsBefore = [] {
        QFile file(OXTPreferences::storedFilePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    StatUploader* stats = StatUploader::sharedStatUploader();
    stats->fetchAndUpload();
    // Failed uploads are counted as finished too, which is what makes the end of a silent failure
    // observable.
    ASSERT_TRUE(waitUntil([&] { return stats->finishedUploads() == 1; }));
    settle();
    // The statistics upload must fail unseen, so the application's top-level widgets are searched
    // for a visible message box.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) && widget->isVisible());

    QWidget parent;
    LogUploader* logs = LogUploader::sharedLogUploader();
    logs->showSheet(&parent);
    logs->send();
    ASSERT_TRUE(waitUntil([&] { return logs->alert() != nullptr; }));
    EXPECT_EQ(logs->alert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(logs->alert()->text(),
              QStringLiteral("An error occured while sending the logs. Please try again later."));
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(logs->alert()->buttons().size(), 1);
    EXPECT_EQ(logs->alert()->buttons().front()->text(), QStringLiteral("Ok"));
    EXPECT_FALSE(logs->window()->isVisible());
    logs->alert()->close();
    // Closing the alert only schedules its deletion, and Qt may hold such events back until
    // control returns to an outer event loop. Sending them here makes alert() null before the next
    // upload.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(logs->alert());

    // Cancelled before it connects: closed without an alert.
    logs->showSheet(&parent);
    // No events are handled between send() and cancel(), so the refusal can't have been reported
    // yet. The settle() after them gives a late error the chance to raise an alert wrongly.
    logs->send();
    logs->cancel();
    settle();
    EXPECT_FALSE(logs->alert());
    EXPECT_FALSE(logs->window()->isVisible());

    QFile file(OXTPreferences::storedFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), prefsBefore);
    // Dropping the shared defaults forces a fresh load, so the flag is checked as stored: a failed
    // upload must not clear it.
    AppDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(AppDefaults::standardUserDefaults()->boolForKey(QStringLiteral("sentDiagnostics")));
}

} // namespace
