#include "KernelFile.h"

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
// only a regular file is kept.
int openRegular(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from the start of `fd` to its end, or with `enough` until it holds the lines wanted
// (see the header); false when it is longer than `limit` first.
bool readFromStart(int fd, QByteArray& buffer, qsizetype limit, qsizetype piece = 0,
                   const KernelFileEnough* enough = nullptr) {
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
