#pragma once

// Diagnostics. With the user's consent the application sends a description of the machine
// (model, processor, memory, system version, the two-byte SMC values, graphics processors, the
// drives' SMART figures as the daemon reports them, and the menu extras' settings) to the
// collection server; from a sheet it can also send the menu extras' crash reports and logs with
// the user's name and e-mail address. Both go in one frame: a keyed archive whose top object
// "stats" is the dictionary, then the six bytes "</kvq>", written once over a TCP connection to
// the server named by the setting OXTAL_DIAGNOSTICS_SERVER (port 5200 unless it names one).
// Gathering runs on the thread pool; everything else on the main thread.

#include "OXTNamespace.h"

#include "UpdateRules.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QProgressBar;
class QStackedWidget;
class QTcpSocket;

namespace OXT_NS {

class OXTButton;

inline constexpr const char* kFrameEnd = "</kvq>";

// The frame of one upload.
QByteArray diagnosticsFrame(const QVariantMap& stats);
// Sizes are written as the update engine writes them (formattedBandwidth, UpdateRules.h).

// The keys of the SMC's sensors, decoded as the collector would, for the statistics. Main thread:
// the process's SMC client is the sensors pane's too.
QVariantList sensorRecords();
// The statistics dictionary; `smart` is the daemon's SMART answer (left out when invalid),
// `sensors` the SMC's records. May take seconds: call it off the main thread, after
// `prepareSources` ran on the main thread.
QVariantMap gatherStats(const QVariant& smart, const QVariantList& sensors);
// Makes the shared instances the gathering uses and reads the SMC's records (`sensorRecords`).
QVariantList prepareSources();
// The log entries of the second upload, added to a statistics dictionary.
void addLogEntries(QVariantMap& stats, const QString& name, const QString& email);

class StatUploader : public QObject {
    Q_OBJECT
public:
    static StatUploader* sharedStatUploader();
    static void resetSharedStatUploader();

    // Gathers and sends in the background; nothing is shown either way. Nothing at all is
    // gathered or sent unless the user agreed ("sendDiagnostics" in the preference store).
    void fetchAndUpload();
    QVariantMap stats();

    QByteArray uploadData() const { return _uploadData; }
    // Set once a frame was written completely or the connection failed (tests wait on it).
    int finishedUploads() const { return _finished; }

private:
    void send();
    QByteArray _uploadData;
    QPointer<QTcpSocket> _socket;
    int _finished = 0;
};

class LogUploader : public QObject {
    Q_OBJECT
public:
    static LogUploader* sharedLogUploader();
    static void resetSharedLogUploader();

    LogUploader();
    ~LogUploader() override;

    void showSheet(QWidget* parent);
    void send();
    void cancel();

    QDialog* window() const { return _window; }
    QLineEdit* name() const { return _name; }
    QLineEdit* email() const { return _email; }
    OXTButton* sendButton() const { return _sendButton; }
    QLabel* progressText() const { return _progressText; }
    QProgressBar* progressIndicator() const { return _progressIndicator; }
    QStackedWidget* tabs() const { return _tabs; }
    // The error alert while it is up.
    QMessageBox* alert() const { return _alert; }
    double uploadSize() const { return _uploadSize; }
    double bytesSent() const { return _bytesSent; }

private:
    void build();
    void connected();
    void wrote(qint64 bytes);
    void failed();
    void endSheet();
    void dropSocket();

    QPointer<QDialog> _window; // goes with the window it was shown on
    QStackedWidget* _tabs = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _email = nullptr;
    OXTButton* _sendButton = nullptr;
    OXTButton* _cancelButton = nullptr;
    QLabel* _progressText = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QPointer<QTcpSocket> _socket;
    QPointer<QMessageBox> _alert;
    QByteArray _uploadData;
    double _uploadSize = 0;
    double _bytesSent = 0;
    bool _complete = false;
    int _generation = 0; // a send whose sheet was cancelled meanwhile is dropped
};

} // namespace OXT_NS
