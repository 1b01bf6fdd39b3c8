#pragma once

// Reading the kernel's text files (/proc, /sys, and the fixture trees that stand for them).
// Their text is input like any other: a fixture root or a changed kernel may put a FIFO or a
// device where a file belongs, or a file far longer than any the kernel writes. Such a file is
// not read: opening never blocks, only regular files are read, and a file longer than the
// limit given is refused rather than read on without end.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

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

// Files a user or another program can put in place (preference and list files, a bundle's
// Info.plist, string tables, the city file, calendar files, history databases) are input of
// the same kind, and are read with the same protections: opened without blocking, read only
// when regular, refused above `limit` bytes.
enum class PlacedFileError {
    None,
    Absent,     // nothing at the path (or a folder on the way is missing)
    Unreadable, // there, but it cannot be opened or read (permissions, an I/O error)
    NotRegular, // a FIFO, a device, a socket or a folder
    TooLarge,   // longer than the limit
};
// The longest such file read: the longest of them (a calendar of many years, the city file, a
// preference file full of colours) is a few megabytes at most.
inline constexpr qsizetype kMaxPlacedFileSize = 32 << 20;
// A short English phrase for the log ("it is not a regular file").
QString placedFileErrorText(PlacedFileError error);
// Which file was opened, so a caller can tell whether the path still names it.
struct PlacedFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false;
};
// The whole file; nothing, with *error set, when it cannot be read as above. *identity is the
// file that was opened (also one refused as not regular or too large).
std::optional<QByteArray> readPlacedFile(const QString& path, qsizetype limit,
                                         PlacedFileError* error = nullptr,
                                         PlacedFileIdentity* identity = nullptr);
// Whether the file could be read so, without reading it (for a file another library opens
// afterwards, as SQLite opens a history database): None, or why not.
PlacedFileError checkPlacedFile(const QString& path, qint64 limit);

// Sums of kernel counters saturate: a damaged text may hold counts near the largest number.
inline quint64 saturatingAdd(quint64 a, quint64 b) {
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}
template <typename... More> quint64 saturatingAdd(quint64 a, quint64 b, More... more) {
    return saturatingAdd(saturatingAdd(a, b), more...);
}

} // namespace OXT_NS
