#pragma once

// One-shot HTTP GETs of the update engine, through Qt Network.
//
// TLVHTTPConnection fetches a small document into memory (the version file, a signature, the
// release notes); FileDownloader streams an archive into a file. Both refuse addresses other
// than HTTPS or plain HTTP to a loopback address, follow no redirects, take only status 200,
// stop at a size limit, and give up after the time-out without an answer and at the deadline of
// the whole load, however the bytes come (both on the shared clock).
// Results come on a later turn of the event loop, exactly one per load: read data (connections
// only) then finished, or failed. `cancel` drops the delegate; nothing is reported after it.

#include "OXTNamespace.h"

#include "Clock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace OXT_NS {

class TLVHTTPConnection;

class TLVHTTPConnectionDelegate {
public:
    virtual ~TLVHTTPConnectionDelegate() = default;
    virtual void connectionReadData(TLVHTTPConnection* connection, const QByteArray& data) = 0;
    virtual void connectionFinished(TLVHTTPConnection* connection) = 0;
    virtual void connectionFailed(TLVHTTPConnection* connection) = 0;
};

// What a load shares: the reply, the time-out, the deadline and the single report.
class UpdateTransfer : public QObject {
    Q_OBJECT
public:
    // `timeout`: the longest wait for the next bytes; `deadline`: the longest the whole load takes.
    UpdateTransfer(qint64 limit, double timeout, double deadline, QObject* parent = nullptr);
    ~UpdateTransfer() override;

    bool error() const { return _error; }
    QUrl url() const { return _url; }
    qint64 received() const { return _received; }

protected:
    // Starts the GET; false (and a failure reported later) when the address is not allowed.
    void start(const QUrl& url);
    void abandon();
    // Subclasses take the arriving bytes; false stops the load as failed.
    virtual bool takeData(const QByteArray& data) = 0;
    virtual void expectedLength(qint64) {}
    virtual void report() = 0;

    void fail();

private:
    void readAvailable();
    void replyFinished();
    void closeSoon();
    void armTimeout();
    void dropReply();

    QNetworkAccessManager _manager;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<ClockTimer> _timeout;
    std::unique_ptr<ClockTimer> _deadline;
    QUrl _url;
    qint64 _limit;
    double _timeoutSeconds;
    double _deadlineSeconds;
    qint64 _received = 0;
    bool _error = false;
    bool _closing = false;
    bool _closed = false;
};

class TLVHTTPConnection : public UpdateTransfer {
    Q_OBJECT
public:
    explicit TLVHTTPConnection(TLVHTTPConnectionDelegate* delegate, qint64 limit = 64 * 1024,
                               double timeout = 60, double deadline = 120, QObject* parent = nullptr);
    void loadURL(const QUrl& url) { start(url); }
    void cancel();

protected:
    bool takeData(const QByteArray& data) override;
    void report() override;

private:
    TLVHTTPConnectionDelegate* _delegate;
    QByteArray _body;
};

class FileDownloader;

class FileDownloaderDelegate {
public:
    virtual ~FileDownloaderDelegate() = default;
    virtual void fileDownloadProgress(FileDownloader* downloader, qint64 downloadedBytes,
                                      qint64 totalSize) = 0;
    virtual void fileDownloadFinished(FileDownloader* downloader) = 0;
    virtual void fileDownloadFailed(FileDownloader* downloader) = 0;
};

class FileDownloader : public UpdateTransfer {
    Q_OBJECT
public:
    FileDownloader(FileDownloaderDelegate* delegate, qint64 limit, double timeout = 60,
                   double deadline = 3600, QObject* parent = nullptr);
    // Streams the body into `path`, a new file (an existing one fails the download).
    void downloadURL(const QUrl& url, const QString& path);
    void cancel();
    qint64 fileLength() const { return _fileLength; }
    QString path() const { return _file.fileName(); }

protected:
    bool takeData(const QByteArray& data) override;
    void expectedLength(qint64 length) override;
    void report() override;

private:
    FileDownloaderDelegate* _delegate;
    QFile _file;
    qint64 _fileLength = -1;
};

} // namespace OXT_NS
