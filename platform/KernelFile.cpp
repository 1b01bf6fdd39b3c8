#include "KernelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace OXT_NS {

bool readKernelFile(const char* path, QByteArray& buffer, qsizetype limit) {
    buffer.resize(0);
    // Non-blocking, so that a FIFO in the file's place cannot hold the caller at the open.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The kernel makes these texts whole on the first read, so one large read takes most of
    // them; one byte more than the limit tells a file that is too long.
    constexpr qsizetype kFirstRead = 16384;
    if (buffer.capacity() < kFirstRead)
        buffer.reserve(kFirstRead);
    qsizetype used = 0;
    bool ok = true;
    for (;;) {
        if (used > limit) {
            ok = false;
            break;
        }
        if (used == buffer.capacity())
            buffer.reserve(std::min(buffer.capacity() * 2, limit + 1));
        buffer.resize(buffer.capacity());
        const ssize_t n = ::read(fd, buffer.data() + used, size_t(buffer.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    buffer.resize(ok ? used : 0);
    return ok;
}

} // namespace OXT_NS
