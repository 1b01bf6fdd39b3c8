/*
 * Gathers facts about the machine into a dictionary, frames them as one byte block and writes that
 * block to the diagnostics server. Two uploaders share this path: one silent, one run from a sheet
 * that adds log files and contact details. Both read the SMC on the main thread first, wait for
 * the daemon's SMART answer, gather in the background and return to the main thread to open a
 * socket. Objects can go away between those hops, so the callbacks hold guarded pointers and test
 * them on the main thread before use.
 */
#include "Diagnostics.h"

#include "AppSettings.h"
#include "Chrome.h"
#include "Classes/Sensors/SensorSMCController.h"
#include "Classes/Sensors/SensorStatCollectorItem.h"
#include "Classes/StatCollectors/GPUStatCollector.h"
#include "Classes/platforms/PlatformController.h"
#include "Classes/platforms/PlatformMac.h"
#include "Clock.h"
#include "DLog.h"
#include "KernelFile.h"
#include "KeyedArchive.h"
#include "OXTDaemonConnection.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PreferenceControls.h"
#include "PropertyList.h"
#include "Queues.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTcpSocket>

namespace OXT_NS {

namespace {

// Bounds the wait for a daemon that is connected but does not answer. When it runs out the upload
// goes on without the SMART entry.
constexpr double kDaemonAnswerTimeout = 10;

// The daemon's SMART answer, asked through the client's queue when the daemon is there.
class SmartRequest : public QObject, public DaemonConnectionClient {
public:
    // Instances are made with new and delete themselves in finish, so one must not be placed on
    // the stack or owned elsewhere.
    explicit SmartRequest(std::function<void(const QVariant&)> done) : _done(std::move(done)) {}

    // Without a connection the callback runs before start returns, so callers must have their
    // state ready before they ask.
    void start() {
        OXTDaemonConnection* daemon = OXTDaemonConnection::sharedServerConnection();
        if (!daemon->isConnected()) {
            finish({});
            return;
        }
        // Armed before joining the queue, so that finish finds the timer to cancel however soon
        // the answer comes.
        _timeout = Clock::sharedClock()->scheduleOnce(kDaemonAnswerTimeout, [this] { finish({}); });
        daemon->addItemToQueue(this);
    }

    void deamonConnectionReady() override {
        OXTDaemonConnection::sharedServerConnection()->resultForSelector(
            QStringLiteral("smartStatus"), this, [this](const QVariant& result) { finish(result); });
    }

private:
    // The answer and the timeout both end here. The first to arrive takes the callback out of the
    // member, and a later one finds it empty and returns, so the upload is not started twice.
    void finish(const QVariant& result) {
        if (!_done)
            return;
        auto done = std::move(_done);
        _done = nullptr;
        _timeout.reset();
        // A list is wrapped as a dictionary under "items". Anything else, the timeout's empty
        // value included, becomes an invalid variant, which gatherStats takes as a sign to leave
        // "smart" out.
        done(result.typeId() == QMetaType::QVariantList
                 ? QVariant(QVariantMap{{QStringLiteral("items"), result}})
                 : QVariant());
        deleteLater();
    }

    // Doubles as the pending flag: empty means the request has been answered.
    std::function<void(const QVariant&)> _done;
    std::unique_ptr<ClockTimer> _timeout;
};

void askDaemonForSmart(std::function<void(const QVariant&)> done) {
    (new SmartRequest(std::move(done)))->start();
}

// {"data", "name"} for every readable regular file below `folder` whose name passes `accept`.
QVariantList filesOf(const QString& folder, const std::function<bool(const QString&)>& accept) {
    // A missing folder gives an empty list, so the caller's key is still present in the
    // dictionary.
    QVariantList files;
    const QDir base(folder);
    // Links are not followed: only what is really in the folder goes out.
    QDirIterator it(folder, QDir::Files | QDir::Readable | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink() || !accept(it.fileName()))
            continue;
        QFile file(path);
        // A file that can no longer be opened, for instance one removed since it was listed, is
        // skipped and the rest still go.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Names are relative to the folder, so files of the same name in different subfolders stay
        // distinct: "old/a.log" beside "a.log".
        files.append(QVariantMap{{QStringLiteral("data"), file.readAll()},
                                 {QStringLiteral("name"), base.relativeFilePath(path)}});
    }
    return files;
}

// Returns the holder by reference so that the accessor can fill it and the reset function can
// empty it. After a reset the next access makes a new uploader.
std::unique_ptr<StatUploader>& sharedStats() {
    static std::unique_ptr<StatUploader> instance;
    return instance;
}

std::unique_ptr<LogUploader>& sharedLogs() {
    static std::unique_ptr<LogUploader> instance;
    return instance;
}

} // namespace

QByteArray diagnosticsFrame(const QVariantMap& stats) {
    // The end mark is appended as a C string, which adds its six characters and no null byte.
    QByteArray frame = archiveObject(stats, QStringLiteral("stats"));
    frame += kFrameEnd;
    return frame;
}

QVariantList sensorRecords() {
    QVariantList records;
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    const bool emulated = PlatformController::isFauxMac();
    for (const QString& key : smc->allKeys()) {
        SMCKeyValue value;
        smc->dataForKey(key, value);
        // On a real machine values that are not exactly two bytes long are passed over. An
        // emulated one skips this test and the validity test below.
        if (!emulated && value.dataSize != 2)
            continue;
        const QString lower = key.toLower();
        const QChar first = lower.isEmpty() ? QChar() : lower.front();
        // The key's first letter, in either case, picks the conversion: "TC0P" starts with t and
        // gets mode 1, "FNum" starts with f and gets mode 0. A key such as "#KEY" matches no
        // letter, stays at -1 and is left out.
        int mode = -1;
        for (const char letter : {'i', 'p', 'v', 't', 'a', 'f', 'c'})
            if (first == QLatin1Char(letter)) {
                mode = letter == 't' ? 1 : 0;
                break;
            }
        if (mode < 0)
            continue;
        if (!emulated && !SensorStatCollectorItem::isDataValid(value, mode))
            continue;
        QVariantList bytes;
        // Bounded by the buffer as well as by the reported size, so a size larger than the array
        // cannot read past it. Bytes are written as two hex digits, 10 as "0a".
        for (quint32 i = 0; i < std::min<quint32>(value.dataSize, sizeof(value.bytes)); ++i)
            bytes.append(QString::asprintf("%02x", value.bytes[i]));
        records.append(QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("type"), QString::fromLatin1(value.dataType)},
            {QStringLiteral("value"),
             QString::asprintf("%.2f", double(SensorStatCollectorItem::convertData(value, mode)))},
            {QStringLiteral("bytes"), bytes},
        });
    }
    return records;
}

QVariantList prepareSources() {
    // The shared instances are made on the main thread, and the SMC is read there: its client
    // is used by one thread at a time, and the sensors pane uses it on this one. The other slow
    // reads happen in the gathering.
    PlatformController::currentPlatform();
    GPUStatCollector::sharedGPUCollector();
    return sensorRecords();
}

QVariantMap gatherStats(const QVariant& smart, const QVariantList& sensors) {
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    // Refreshed here so that the overview read further down describes the present state.
    gpu->_updateStats();
    const PlatformMac* model = PlatformController::currentPlatform();
    QVariantMap stats;
    stats.insert(QStringLiteral("os"), model->osVersion());
    stats.insert(QStringLiteral("cpu"), model->cpu());
    stats.insert(QStringLiteral("memory"), model->memory());
    stats.insert(QStringLiteral("model"), model->identifier());
    stats.insert(QStringLiteral("variation"), model->variation());
    stats.insert(QStringLiteral("sensors"), sensors);
    // Optional parts are left out when there is nothing to report, so a reader of the dictionary
    // must test for "gpu", "smart" and "prefs".
    if (const auto overview = gpu->overview())
        stats.insert(QStringLiteral("gpu"), *overview);
    if (smart.isValid())
        stats.insert(QStringLiteral("smart"), smart);
    bool readable = false;
    // Read from the stored file rather than through the shared preferences object, since this runs
    // off the main thread during an upload.
    const QVariantMap prefs = readPropertyListDictionary(OXTPreferences::storedFilePath(), &readable);
    if (readable)
        stats.insert(QStringLiteral("prefs"), prefs);
    return stats;
}

void addLogEntries(QVariantMap& stats, const QString& name, const QString& email) {
    const QString logs = resolvePath(QStringLiteral("~/Library/Logs/"));
    stats.insert(QStringLiteral("oxtal"),
                 filesOf(logs + QStringLiteral("Oxtal Menus"), [](const QString&) { return true; }));
    // The prefix is compared in lower case against the bare file name, so "SystemUIServer_x.crash"
    // matches, in a subfolder too.
    stats.insert(QStringLiteral("crash"),
                 filesOf(logs + QStringLiteral("DiagnosticReports"), [](const QString& file) {
                     return file.toLower().startsWith(QLatin1String("systemuiserver"));
                 }));
    if (const auto list = readPlacedFile(
            resolvePath(QStringLiteral("~/Library/Preferences/com.apple.systemuiserver.plist")),
            kMaxPlacedFileSize))
        stats.insert(QStringLiteral("systemuiserver"), *list);
    stats.insert(QStringLiteral("isLogs"), true);
    stats.insert(QStringLiteral("name"), name);
    stats.insert(QStringLiteral("email"), email);
}

// ---- Statistics ----

StatUploader* StatUploader::sharedStatUploader() {
    if (!sharedStats())
        sharedStats() = std::make_unique<StatUploader>();
    return sharedStats().get();
}

void StatUploader::resetSharedStatUploader() {
    sharedStats().reset();
}

QVariantMap StatUploader::stats() {
    // Gathers at once on the calling thread, with no SMART entry, and sends nothing. It must be
    // called on the main thread because it reads the SMC.
    return gatherStats({}, prepareSources());
}

void StatUploader::fetchAndUpload() {
    // Consent is tested before the first read, so a refusal costs no gathering at all.
    if (!OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("sendDiagnostics"))) {
        DLog(QStringLiteral("Diagnostics not sent: the user has not agreed"));
        return;
    }
    const QVariantList sensors = prepareSources();
    QPointer<StatUploader> self(this);
    askDaemonForSmart([self, sensors](const QVariant& smart) {
        if (!self)
            return;
        // The background step carries the guarded pointer along without using it. The uploader
        // lives on the main thread, so it is tested again there before its members are touched.
        runInBackground([self, smart, sensors] {
            const QByteArray frame = diagnosticsFrame(gatherStats(smart, sensors));
            runOnMainThread([self, frame] {
                if (!self)
                    return;
                self->_uploadData = frame;
                self->send();
            });
        });
    });
}

void StatUploader::send() {
    // With no server configured the upload still counts as finished, so code waiting on the
    // counter is released.
    const auto server = diagnosticsServer();
    if (!server) {
        ++_finished;
        return;
    }
    // Every upload has a connection of its own; it goes once its one write is done.
    auto* socket = new QTcpSocket(this);
    _socket = socket;
    // The socket's callback keeps its own copy of the frame, so a later upload that replaces
    // _uploadData does not alter what this connection writes.
    const QByteArray frame = _uploadData;
    // Written bytes are reported in pieces, so they are summed per connection: a frame of 100000
    // may arrive as 65536 and then 34464, and the second report completes it.
    auto written = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::connected, socket, [socket, frame] { socket->write(frame); });
    connect(socket, &QTcpSocket::bytesWritten, socket,
            [this, socket, written, size = frame.size()](qint64 bytes) {
                *written += bytes;
                if (*written < size)
                    return;
                socket->disconnect(this);
                // Gone once the last bytes have left.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The deletion is hooked up before this call because disconnected can be emitted
                // before it returns.
                socket->disconnectFromHost();
                ++_finished;
            });
    connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket] {
        // Lost, as the statistics upload reports nothing.
        socket->disconnect(this);
        socket->deleteLater();
        ++_finished;
    });
    socket->connectToHost(server->host, server->port);
}

// ---- Logs ----

LogUploader* LogUploader::sharedLogUploader() {
    if (!sharedLogs())
        sharedLogs() = std::make_unique<LogUploader>();
    return sharedLogs().get();
}

void LogUploader::resetSharedLogUploader() {
    sharedLogs().reset();
}

LogUploader::LogUploader() = default;

LogUploader::~LogUploader() {
    // The socket goes first, with its signals cut, so closing it cannot raise an alert during
    // destruction. The window may already have gone with its parent; the guarded pointer is then
    // null and the delete does nothing.
    dropSocket();
    delete _alert.data();
    delete _window.data();
}

// Builds the sheet's two pages. The plain pointers set here belong to the window's children and
// are valid only while _window is not null, which is why other methods test _window before using
// them.
void LogUploader::build() {
    _window = new QDialog;
    _window->setWindowTitle(QStringLiteral("Send Logs"));
    _window->setFixedSize(420, 220);
    auto* background = new TabHeader(_window);
    background->setGeometry(0, 0, 420, 220);
    _tabs = new QStackedWidget(_window);
    _tabs->setGeometry(0, 0, 420, 220);

    auto* form = new QWidget;
    auto* intro =
        new QLabel(QStringLiteral("Send the menu extras' logs and crash reports to Tolvane, with a way to "
                                  "reach you about them."),
                   form);
    intro->setWordWrap(true);
    intro->setFont(controlFont(12));
    intro->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    intro->setGeometry(24, 18, 372, 36);
    // Makes one labelled row and returns its edit field. The container spans 104 to 394, which
    // lines its right edge up with the Send button at 304 plus 90.
    auto field = [form](const QString& label, int y) {
        auto* text = new QLabel(label, form);
        text->setFont(controlFont(12));
        text->setStyleSheet(QStringLiteral("color: #4d4f52;"));
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        text->setGeometry(24, y, 70, 23);
        auto* container = new OXTTextFieldContainer(form);
        container->setGeometry(104, y, 290, 23);
        auto* edit = new OXTTextField(container);
        edit->setGeometry(8, 2, 274, 19);
        return edit;
    };
    _name = field(QStringLiteral("Name:"), 70);
    _email = field(QStringLiteral("E-mail:"), 104);
    _cancelButton = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Cancel"), form);
    _cancelButton->setGeometry(204, 170, 90, 23);
    _sendButton = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Send"), form);
    _sendButton->setGeometry(304, 170, 90, 23);
    connect(_sendButton, &QAbstractButton::clicked, this, [this] { send(); });
    connect(_cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    // Page 0. showSheet and send select pages by number, so the order of the two addWidget calls
    // matters.
    _tabs->addWidget(form);

    auto* progress = new QWidget;
    _progressText = new QLabel(progress);
    _progressText->setFont(controlFont(12));
    _progressText->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    _progressText->setGeometry(24, 70, 372, 20);
    _progressIndicator = new QProgressBar(progress);
    _progressIndicator->setRange(0, 100);
    _progressIndicator->setTextVisible(false);
    _progressIndicator->setGeometry(24, 100, 372, 12);
    auto* cancelSending = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Cancel"), progress);
    cancelSending->setGeometry(304, 170, 90, 23);
    connect(cancelSending, &QAbstractButton::clicked, this, [this] { cancel(); });
    _tabs->addWidget(progress);
}

void LogUploader::showSheet(QWidget* parent) {
    // Also true after the window was destroyed along with its parent, in which case a new one is
    // built.
    if (!_window)
        build();
    // The flags must be passed again: setParent without them would turn the dialog into a plain
    // child widget inside the parent.
    if (parent && _window->parentWidget() != parent)
        _window->setParent(parent, Qt::Sheet | Qt::Dialog);
    // Undoes what an earlier send left behind: the progress page, the disabled fields and the
    // button's text. The name and address typed before are kept.
    _tabs->setCurrentIndex(0);
    _name->setEnabled(true);
    _email->setEnabled(true);
    _sendButton->setEnabled(true);
    _sendButton->setText(QStringLiteral("Send"));
    _window->setWindowModality(Qt::WindowModal);
    _window->open();
}

void LogUploader::send() {
    if (!_window)
        return;
    // Marks this send. If the first send takes 1 and the user cancels, the counter moves to 2, and
    // the gathered result still carrying 1 is dropped when it comes back.
    const int generation = ++_generation;
    const QVariantList sensors = prepareSources();
    // Copied now, since the sheet and its fields may be gone when the gathering ends.
    const QString name = _name->text();
    const QString email = _email->text();
    _name->setEnabled(false);
    _email->setEnabled(false);
    _sendButton->setEnabled(false);
    _sendButton->setText(QStringLiteral("Sending..."));
    QPointer<LogUploader> self(this);
    askDaemonForSmart([self, generation, name, email, sensors](const QVariant& smart) {
        if (!self)
            return;
        runInBackground([self, generation, name, email, smart, sensors] {
            QVariantMap stats = gatherStats(smart, sensors);
            runOnMainThread([self, generation, name, email, stats]() mutable {
                if (!self || generation != self->_generation || !self->_window)
                    return;
                // Log files are read after the generation test, so a send cancelled during the
                // gathering does not read them.
                addLogEntries(stats, name, email);
                self->_uploadData = diagnosticsFrame(stats);
                self->_uploadSize = double(self->_uploadData.size());
                self->_bytesSent = 0;
                // Cleared before the server lookup and the connection, because failed does nothing
                // while it is set.
                self->_complete = false;
                self->_progressText->setText(QStringLiteral("Connecting..."));
                self->_progressIndicator->setValue(0);
                self->_tabs->setCurrentIndex(1);
                const auto server = diagnosticsServer();
                if (!server) {
                    self->failed();
                    return;
                }
                auto* socket = new QTcpSocket(self);
                self->_socket = socket;
                // The uploader is the receiver of these connections, which is what lets dropSocket
                // and wrote cut them all with disconnect(this).
                connect(socket, &QTcpSocket::connected, self, [self] { self->connected(); });
                connect(socket, &QTcpSocket::bytesWritten, self,
                        [self](qint64 bytes) { self->wrote(bytes); });
                connect(socket, &QTcpSocket::errorOccurred, self, [self] { self->failed(); });
                connect(socket, &QTcpSocket::disconnected, self, [self] {
                    if (!self->_complete)
                        self->failed();
                });
                socket->connectToHost(server->host, server->port);
            });
        });
    });
}

void LogUploader::connected() {
    if (!_socket || !_window)
        return;
    // The frame is handed over in one call. The socket buffers it and reports progress to wrote as
    // the bytes leave.
    _socket->write(_uploadData);
    _progressText->setText(QStringLiteral("Connected"));
}

void LogUploader::wrote(qint64 bytes) {
    if (!_window || !_socket)
        return;
    _bytesSent += double(bytes);
    // Both sizes are doubles, so the division keeps its fraction: 50000 of 200000 gives 25. The
    // size is never zero, as a frame holds at least its end mark.
    _progressIndicator->setValue(int(_bytesSent / _uploadSize * 100));
    _progressText->setText(
        QStringLiteral("%1 of %2").arg(formattedBandwidth(_bytesSent), formattedBandwidth(_uploadSize)));
    if (_bytesSent < _uploadSize)
        return;
    // From here on a closing connection is the expected end and must not reach the user as an
    // error.
    _complete = true;
    endSheet();
    QTcpSocket* socket = _socket;
    // Detached from the uploader, the socket finishes closing by itself and is deleted once
    // disconnected. A later cancel no longer finds it and so cannot abort it.
    _socket = nullptr;
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

// Reached when no server is set, on a socket error and on an early disconnect. One broken
// connection can signal both of the latter.
void LogUploader::failed() {
    if (_complete)
        return;
    _complete = true; // one alert per failed send
    if (_window && _window->isVisible())
        endSheet();
    dropSocket();
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"),
                        QStringLiteral("An error occured while sending the logs. Please try again later."));
    alert->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    _alert = alert;
    // Returns at once instead of blocking in a nested event loop. The alert deletes itself when
    // closed, which clears _alert.
    alert->open();
}

void LogUploader::cancel() {
    // Covers both stages of a send: the new generation drops a result still being gathered, and
    // dropSocket ends a connection already open.
    ++_generation;
    _complete = true; // a connection that ends now is no failure to report
    endSheet();
    dropSocket();
}

void LogUploader::endSheet() {
    if (_window)
        _window->done(1);
}

void LogUploader::dropSocket() {
    if (!_socket)
        return;
    QTcpSocket* socket = _socket;
    _socket = nullptr;
    // Signals are cut before the abort, which can emit disconnected straight away and would
    // otherwise call failed.
    socket->disconnect(this);
    socket->abort();
    // Deferred because this can run inside one of the socket's own signals, where deleting it
    // directly would destroy the sender while it is still emitting.
    socket->deleteLater();
}

} // namespace OXT_NS
