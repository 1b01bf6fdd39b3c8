#include "KernelFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

namespace OXT_NS {

namespace {

// Non-blocking, so that a FIFO in the file's place cannot hold the caller at the open; and
// only a regular file is kept. *error (when given) says why not.
int openRegular(const char* path, PlacedFileError* error = nullptr, struct stat* info = nullptr) {
    const auto fail = [error](PlacedFileError why) {
        if (error)
            *error = why;
        return -1;
    };
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? PlacedFileError::Absent
                                                        : PlacedFileError::Unreadable);
    struct stat own {};
    struct stat& status = info ? *info : own;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return fail(PlacedFileError::Unreadable);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(PlacedFileError::NotRegular);
    }
    if (error)
        *error = PlacedFileError::None;
    return fd;
}

// Reads from the start of `fd` to its end, or with `enough` until it holds the lines wanted
// (see the header); false when it is longer than `limit` first.
bool readFromStart(int fd, QByteArray& buffer, qsizetype limit, qsizetype piece = 0,
                   const KernelFileEnough* enough = nullptr, bool* tooLong = nullptr) {
    // The kernel makes these texts whole on the first read, so one large read takes most of
    // them; one byte more than the limit tells a file that is too long.
    constexpr qsizetype kFirstRead = 16384;
    if (buffer.capacity() < kFirstRead)
        buffer.reserve(kFirstRead);
    qsizetype used = 0;
    qsizetype scanned = 0; // up to here the text was looked at for line ends
    qsizetype lines = 0;   // the end of the last whole line
    bool ok = true;
    bool found = false;
    for (;;) {
        if (used > limit) {
            ok = false;
            if (tooLong)
                *tooLong = true;
            break;
        }
        if (used == buffer.capacity())
            buffer.reserve(std::min(buffer.capacity() * 2, limit + 1));
        buffer.resize(buffer.capacity());
        qsizetype ask = buffer.size() - used;
        if (enough && piece > 0) {
            ask = std::min(ask, piece);
            piece = std::min(piece * 2, kFirstRead);
        }
        const ssize_t n = ::pread(fd, buffer.data() + used, size_t(ask), off_t(used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        used += n;
        if (enough && used <= limit) {
            for (qsizetype i = used; i > scanned; --i) {
                if (buffer[i - 1] == '\n') {
                    lines = i;
                    break;
                }
            }
            scanned = used;
            if (lines > 0 && (*enough)(QByteArrayView(buffer.constData(), lines))) {
                found = true;
                break;
            }
        }
    }
    buffer.resize(!ok ? 0 : found ? lines : used);
    return ok;
}

struct LiveFiles {
    std::mutex mutex;
    std::unordered_map<std::string, int> open;
};

LiveFiles& liveFiles() {
    static LiveFiles* files = new LiveFiles; // kept to the end: readers may run at exit
    return *files;
}

} // namespace

bool readKernelFile(const char* path, QByteArray& buffer, qsizetype limit) {
    return readKernelFile(path, buffer, limit, 0, {});
}

bool readKernelFile(const char* path, QByteArray& buffer, qsizetype limit, qsizetype piece,
                    const KernelFileEnough& enough) {
    buffer.resize(0);
    const int fd = openRegular(path);
    if (fd < 0)
        return false;
    const bool ok = readFromStart(fd, buffer, limit, piece, enough ? &enough : nullptr);
    ::close(fd);
    return ok;
}

QString placedFileErrorText(PlacedFileError error) {
    switch (error) {
    case PlacedFileError::None:
        return QString();
    case PlacedFileError::Absent:
        return QStringLiteral("there is no such file");
    case PlacedFileError::Unreadable:
        return QStringLiteral("it cannot be read");
    case PlacedFileError::NotRegular:
        return QStringLiteral("it is not a regular file");
    case PlacedFileError::TooLarge:
        return QStringLiteral("it is larger than such a file can be");
    }
    return QString();
}

std::optional<QByteArray> readPlacedFile(const QString& path, qsizetype limit, PlacedFileError* error,
                                         PlacedFileIdentity* identity) {
    PlacedFileError why = PlacedFileError::None;
    struct stat info {};
    const int fd = openRegular(QFile::encodeName(path).constData(), &why, &info);
    if (identity)
        *identity = fd >= 0 || why == PlacedFileError::NotRegular
                        ? PlacedFileIdentity{quint64(info.st_dev), quint64(info.st_ino), true}
                        : PlacedFileIdentity{};
    std::optional<QByteArray> result;
    if (fd >= 0) {
        // A file that says it is too long is not read at all.
        if (info.st_size > limit) {
            why = PlacedFileError::TooLarge;
        } else {
            QByteArray bytes;
            bytes.reserve(qsizetype(info.st_size) + 1);
            bool tooLong = false;
            if (readFromStart(fd, bytes, limit, 0, nullptr, &tooLong))
                result = std::move(bytes);
            else
                why = tooLong ? PlacedFileError::TooLarge : PlacedFileError::Unreadable;
        }
        ::close(fd);
    }
    if (error)
        *error = result ? PlacedFileError::None : why;
    return result;
}

PlacedFileError checkPlacedFile(const QString& path, qint64 limit) {
    PlacedFileError why = PlacedFileError::None;
    struct stat info {};
    const int fd = openRegular(QFile::encodeName(path).constData(), &why, &info);
    if (fd < 0)
        return why;
    ::close(fd);
    return info.st_size > limit ? PlacedFileError::TooLarge : PlacedFileError::None;
}

bool readLiveKernelFile(const char* path, QByteArray& buffer, qsizetype limit) {
    return readLiveKernelFile(path, buffer, limit, 0, {});
}

bool readLiveKernelFile(const char* path, QByteArray& buffer, qsizetype limit, qsizetype piece,
                        const KernelFileEnough& enough) {
    buffer.resize(0);
    LiveFiles& files = liveFiles();
    std::lock_guard lock(files.mutex);
    auto it = files.open.find(path);
    if (it == files.open.end()) {
        const int fd = openRegular(path);
        if (fd < 0)
            return false;
        it = files.open.emplace(path, fd).first;
    }
    if (readFromStart(it->second, buffer, limit, piece, enough ? &enough : nullptr))
        return true;
    // Opened afresh next time.
    ::close(it->second);
    files.open.erase(it);
    return false;
}

} // namespace OXT_NS
