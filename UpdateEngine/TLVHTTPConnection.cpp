/*
 * Runs one GET and turns its outcome into one queued report. start sends the request,
 * readAvailable counts the bytes and passes them to the subclass's takeData, and both
 * replyFinished and fail end in closeSoon, which stops the timers, lets go of the reply and queues
 * report. _closing is set once an outcome is known and turns later signals into no-ops; _closed
 * marks the report as made or no longer wanted. abandon sets both at once, which is how cancelling
 * silences a load.
 */
#include "TLVHTTPConnection.h"

#include "UpdateRules.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace OXT_NS {

UpdateTransfer::UpdateTransfer(qint64 limit, double timeout, double deadline, QObject* parent)
    : QObject(parent), _limit(limit), _timeoutSeconds(timeout), _deadlineSeconds(deadline) {}

// abandon calls no virtual method, so it can run here, where the subclass part is already gone.
UpdateTransfer::~UpdateTransfer() {
    abandon();
}

void UpdateTransfer::start(const QUrl& url) {
    _url = url;
    // No reply or timer exists yet; closeSoon tests each pointer, so failing this early still
    // leads to a queued report.
    if (!isAllowedUpdateAddress(url)) {
        fail();
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.1.4322)"));
    request.setRawHeader("Accept-Language", "en");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect arrives as its own 3xx status, which the test for 200 below turns into a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    _reply = _manager.get(request);
    // Bounds what Qt buffers unread, so the size limit takes effect while the body is arriving.
    _reply->setReadBufferSize(64 * 1024);
    connect(_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // fail clears _reply, so each failure in this handler has to return before _reply is used
        // again.
        if (status.isValid() && status.toInt() != 200) {
            fail();
            return;
        }
        const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
        // A reply that announces no length passes here; the running count in readAvailable is then
        // what limits it.
        if (length.isValid()) {
            if (length.toLongLong() > _limit) {
                fail();
                return;
            }
            expectedLength(length.toLongLong());
        }
    });
    connect(_reply, &QNetworkReply::readyRead, this, &UpdateTransfer::readAvailable);
    connect(_reply, &QNetworkReply::downloadProgress, this, [this] { armTimeout(); });
    connect(_reply, &QNetworkReply::finished, this, &UpdateTransfer::replyFinished);
    armTimeout();
    // Set once: a server that sends a little now and then cannot hold the load open.
    _deadline = Clock::sharedClock()->scheduleOnce(_deadlineSeconds, [this] { fail(); });
}

// Restarts the one timer on each sign of progress. Without the _closing test, a late call could
// revive a timer that closeSoon has invalidated.
void UpdateTransfer::armTimeout() {
    if (_closing)
        return;
    if (_timeout)
        _timeout->restart(_timeoutSeconds);
    else
        _timeout = Clock::sharedClock()->scheduleOnce(_timeoutSeconds, [this] { fail(); });
}

// _reply is cleared first, so handlers that still run see that there is none. The queued call has
// the reply itself as its context: if the reply is destroyed earlier, Qt discards the call and the
// captured pointer is never used.
void UpdateTransfer::dropReply() {
    QNetworkReply* reply = _reply;
    _reply = nullptr;
    reply->disconnect(this);
    // Aborted on the next turn: a reply must not be aborted from inside its own signals.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

void UpdateTransfer::readAvailable() {
    if (_closing || !_reply)
        return;
    const QByteArray data = _reply->readAll();
    _received += data.size();
    // The limit is tested before takeData, so bytes beyond it are not handed on. With a limit of
    // 65536, a total of 65536 passes and 65537 fails.
    if (_received > _limit || !takeData(data))
        fail();
}

void UpdateTransfer::replyFinished() {
    if (_closing || !_reply)
        return;
    // Takes what is still buffered at the end. This can itself fail the load and clear _reply,
    // hence the second test of _closing.
    readAvailable();
    if (_closing)
        return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status converts to 0 and so counts as a failure too.
    if (_reply->error() != QNetworkReply::NoError || status.toInt() != 200) {
        fail();
        return;
    }
    closeSoon();
}

void UpdateTransfer::fail() {
    if (_closing)
        return;
    _error = true;
    closeSoon();
}

void UpdateTransfer::closeSoon() {
    _closing = true;
    // Invalidated, not destroyed: this may run inside a timer's own callback.
    if (_timeout)
        _timeout->invalidate();
    if (_deadline)
        _deadline->invalidate();
    if (_reply) {
        dropReply();
    }
    // Reported on the next turn, so a delegate may drop this object from its callback.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // True when abandon ran between the queuing and this turn.
            if (_closed)
                return;
            _closed = true;
            report();
        },
        Qt::QueuedConnection);
}

void UpdateTransfer::abandon() {
    _closing = true;
    _closed = true;
    if (_timeout)
        _timeout->invalidate();
    if (_deadline)
        _deadline->invalidate();
    if (_reply) {
        // Not called from the reply's own signals: it can stop at once.
        QNetworkReply* reply = std::exchange(_reply, nullptr);
        // abort emits finished itself; disconnecting first keeps that from calling back into this
        // object.
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

TLVHTTPConnection::TLVHTTPConnection(TLVHTTPConnectionDelegate* delegate, qint64 limit, double timeout,
                                     double deadline, QObject* parent)
    : UpdateTransfer(limit, timeout, deadline, parent), _delegate(delegate) {}

void TLVHTTPConnection::cancel() {
    _delegate = nullptr;
    abandon();
}

bool TLVHTTPConnection::takeData(const QByteArray& data) {
    _body += data;
    return true;
}

void TLVHTTPConnection::report() {
    // Clearing the member first means a delegate is used for one report only.
    TLVHTTPConnectionDelegate* delegate = std::exchange(_delegate, nullptr);
    if (!delegate)
        return;
    if (error()) {
        delegate->connectionFailed(this);
        return;
    }
    // _body is passed by reference and this object is used again on the next line, so a delegate
    // must not destroy the connection inside connectionReadData.
    delegate->connectionReadData(this, _body);
    delegate->connectionFinished(this);
}

FileDownloader::FileDownloader(FileDownloaderDelegate* delegate, qint64 limit, double timeout,
                               double deadline, QObject* parent)
    : UpdateTransfer(limit, timeout, deadline, parent), _delegate(delegate) {}

void FileDownloader::downloadURL(const QUrl& url, const QString& path) {
    _file.setFileName(path);
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail();
        return;
    }
    start(url);
}

void FileDownloader::cancel() {
    _delegate = nullptr;
    abandon();
    _file.close();
}

void FileDownloader::expectedLength(qint64 length) {
    _fileLength = length;
}

bool FileDownloader::takeData(const QByteArray& data) {
    // A short write, as on a full disk, stops the load. received() already includes this piece,
    // because readAvailable adds it before calling.
    if (_file.write(data) != data.size())
        return false;
    if (_delegate)
        _delegate->fileDownloadProgress(this, received(), _fileLength);
    return true;
}

void FileDownloader::report() {
    // Flushing brings out write errors that buffering had held back. The file is not open when
    // downloadURL could not create it, and that also ends as a failure.
    const bool flushed = _file.isOpen() && _file.flush();
    _file.close();
    FileDownloaderDelegate* delegate = std::exchange(_delegate, nullptr);
    if (!delegate)
        return;
    // A body shorter than its announced length is a cut-off download.
    if (error() || !flushed || (_fileLength >= 0 && received() != _fileLength))
        delegate->fileDownloadFailed(this);
    else
        delegate->fileDownloadFinished(this);
}

} // namespace OXT_NS
