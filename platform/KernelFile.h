#pragma once

// Reading the kernel's text files (/proc, /sys, and the fixture trees that stand for them).
// Their text is input like any other: a fixture root or a changed kernel may put a FIFO or a
// device where a file belongs, or a file far longer than any the kernel writes. Such a file is
// not read: opening never blocks, only regular files are read, and a file longer than the
// limit given is refused rather than read on without end.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

#include <limits>

namespace OXT_NS {

// Reads the file at `path` into `buffer`, which keeps its capacity between calls, so that a
// reading once a second allocates nothing. False (and `buffer` empty) when the file cannot be
// opened or read, is not a regular file, or holds more than `limit` bytes.
bool readKernelFile(const char* path, QByteArray& buffer, qsizetype limit);

// The same for a file of the running kernel read again and again (/proc/stat once a second):
// it stays open, and each reading starts again at its beginning, where the kernel writes the
// text afresh. Only for the kernel's own files: a fixture file replaced on disk would still be
// read from the file opened first.
bool readLiveKernelFile(const char* path, QByteArray& buffer, qsizetype limit);

// Reading only as far as a caller needs. The kernel writes a /proc text no further than a read
// asks for, so a reader whose lines come early asks for `piece` bytes, then for pieces twice
// as large, and stops as soon as `enough` is true of the whole lines read so far; else it reads
// to the end as above. `buffer` then holds the text read (whole lines, or all of a shorter
// file). A file that is not regular, or that passes the limit before it has the lines, is
// refused as above.
using KernelFileEnough = std::function<bool(QByteArrayView lines)>;
bool readKernelFile(const char* path, QByteArray& buffer, qsizetype limit, qsizetype piece,
                    const KernelFileEnough& enough);
bool readLiveKernelFile(const char* path, QByteArray& buffer, qsizetype limit, qsizetype piece,
                        const KernelFileEnough& enough);

// Sums of kernel counters saturate: a damaged text may hold counts near the largest number.
inline quint64 saturatingAdd(quint64 a, quint64 b) {
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}
template <typename... More> quint64 saturatingAdd(quint64 a, quint64 b, More... more) {
    return saturatingAdd(saturatingAdd(a, b), more...);
}

} // namespace OXT_NS
