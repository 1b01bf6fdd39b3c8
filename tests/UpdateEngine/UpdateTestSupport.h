#pragma once

// What the update tests share: an HTTP server on 127.0.0.1 serving fixed replies, an Ed25519
// key pair made for the test, and archives built entry by entry (including the hostile ones).

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace oxt::test {

// Answers GETs by path. A route that hangs accepts the request and never answers; one that drips
// sends its head and then one byte of the body at each drip().
class UpdateServer : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hang = false;
        qint64 announcedLength = -1; // a Content-Length other than the body's, then the connection closes
        bool drip = false;
    };

    UpdateServer() {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    QString url(const QString& path) const { return base() + path; }
    void route(const QString& path, Reply reply) { _routes.insert(path, std::move(reply)); }
    // Every request line's target ("/oxtalmenus4/version.xml?v=4.00&p=12.0"), in order.
    const QStringList& requests() const { return _requests; }
    // The next byte to every dripping reply; the bytes dripped so far.
    qint64 drip() {
        for (auto it = _dripping.begin(); it != _dripping.end(); ++it)
            if (!it.value().isEmpty()) {
                it.key()->write(it.value().left(1));
                it.value().remove(0, 1);
                ++_dripped;
            }
        return _dripped;
    }

private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QString target = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
        _requests.append(target);
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const auto found = _routes.constFind(path);
        const Reply reply = found == _routes.constEnd() ? Reply{404, "missing"} : *found;
        if (reply.hang)
            return;
        const qint64 length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) +
                          " X\r\nContent-Length: " + QByteArray::number(length) +
                          "\r\nConnection: close\r\n\r\n";
        if (reply.drip) {
            socket->write(head);
            _dripping.insert(socket, reply.body);
            return;
        }
        socket->write(head + reply.body);
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QHash<QString, Reply> _routes;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QHash<QTcpSocket*, QByteArray> _dripping;
    qint64 _dripped = 0;
    QStringList _requests;
};

class SigningKey {
public:
    SigningKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &key);
        _key.reset(key);
    }
    QByteArray publicKey() const {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }
    // The update signature: over the archive's bytes and the build as decimal text.
    QByteArray sign(const QByteArray& archive, int build) const {
        const QByteArray message = archive + QByteArray::number(build);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, _key.get());
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> _key{nullptr, &EVP_PKEY_free};
};

struct ArchiveEntry {
    enum Kind { File, Folder, Link, HardLink } kind = File;
    QByteArray path;
    QByteArray data;   // a file's contents
    QByteArray target; // a link's target
    int mode = 0644;
};

// An archive of the entries: zip, or with `tar` a pax tar (which can hold hard links).
inline QByteArray makeArchive(const std::vector<ArchiveEntry>& entries, bool tar = false) {
    QByteArray result;
    archive* out = archive_write_new();
    if (tar)
        archive_write_set_format_pax_restricted(out);
    else
        archive_write_set_format_zip(out);
    static constexpr size_t kCapacity = 16 * 1024 * 1024;
    std::vector<char> buffer(kCapacity);
    size_t used = 0;
    archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case ArchiveEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.data.size());
            break;
        case ArchiveEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.target.constData());
            break;
        case ArchiveEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.target.constData());
            break;
        }
        archive_write_header(out, entry);
        if (item.kind == ArchiveEntry::File && !item.data.isEmpty())
            archive_write_data(out, item.data.constData(), size_t(item.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    result = QByteArray(buffer.data(), qsizetype(used));
    return result;
}

// A small application bundle as an update holds it.
inline std::vector<ArchiveEntry> applicationEntries(const QByteArray& marker) {
    return {{ArchiveEntry::Folder, "Oxtal Menus.app/", {}, {}, 0755},
            {ArchiveEntry::Folder, "Oxtal Menus.app/Contents/", {}, {}, 0755},
            {ArchiveEntry::File, "Oxtal Menus.app/Contents/marker", marker, {}, 0644},
            {ArchiveEntry::File, "Oxtal Menus.app/Contents/MacOS/OxtalMenus", "#!/bin/true\n", {}, 04755},
            {ArchiveEntry::Link, "Oxtal Menus.app/Contents/current", {}, "MacOS", 0777}};
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace oxt::test
