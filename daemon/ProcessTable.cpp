/*
 * Serves process and socket figures out of a /proc tree whose root is set at construction. Folder
 * listings give the process ids and descriptors, whole-file reads go to the ProcStat parsers, and
 * readlink gives executable paths and socket links. A process can end between the listing and a
 * later read, so callers must accept an empty result for an id they were just given. taskInfo
 * reuses member buffers, so one object must not run it on two threads at once.
 */
#include "ProcessTable.h"

#include "KernelFile.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

std::optional<QByteArray> readWhole(const QString& path) {
    // The socket tables grow with the connections; no machine's come near this.
    constexpr qsizetype kLongestTable = 64 << 20;
    QByteArray text;
    if (!readKernelFile(QFile::encodeName(path).constData(), text, kLongestTable))
        return std::nullopt;
    return text;
}

QByteArray readLink(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded.constData(), target.data(), static_cast<size_t>(target.size()));
    // readlink gives -1 on failure; that and an empty target both come back as an empty array. It
    // writes no terminating NUL, so the returned length alone marks the end.
    if (length <= 0)
        return {};
    target.truncate(length);
    return target;
}

} // namespace

// _encodedRoot is built from the member _root, not the moved-from parameter, which relies on _root
// being declared first.
LinuxProcessTable::LinuxProcessTable(QString root)
    : _root(std::move(root)), _encodedRoot(QFile::encodeName(_root)), _ticksPerSecond(::sysconf(_SC_CLK_TCK)),
      _pageSize(::sysconf(_SC_PAGESIZE)) {}

std::optional<std::vector<int>> LinuxProcessTable::processIDs() {
    DIR* dir = ::opendir(QFile::encodeName(_root).constData());
    if (!dir)
        return std::nullopt;
    std::vector<int> pids;
    while (const dirent* entry = ::readdir(dir)) {
        bool ok = false;
        const int pid = QByteArray(entry->d_name).toInt(&ok);
        // Names such as "self" or "net" fail the conversion, which leaves the numeric folders, one
        // per process.
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

std::optional<ProcTaskInfo> LinuxProcessTable::taskInfo(int pid) {
    // Once a second for every process: the path and the text go into buffers kept between calls.
    // A stat line is one short line; a longer file is no process's.
    constexpr qsizetype kLongestStat = 64 * 1024;
    _path = _encodedRoot;
    _path += '/';
    _path += QByteArray::number(pid);
    _path += "/stat";
    if (!readKernelFile(_path.constData(), _text, kLongestStat))
        return std::nullopt;
    auto info = parseProcStat(_text, _ticksPerSecond, _pageSize);
    // A line whose pid is not the folder's is not this process's.
    if (info && info->pid != pid)
        return std::nullopt;
    return info;
}

QByteArray LinuxProcessTable::executablePath(int pid) {
    return readLink(_root + QStringLiteral("/%1/exe").arg(pid));
}

std::optional<std::vector<quint64>> LinuxProcessTable::socketInodes(int pid) {
    const QString folder = _root + QStringLiteral("/%1/fd").arg(pid);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::vector<quint64> inodes;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // A descriptor closed since the listing yields an empty link; one without a socket inode
        // is left out.
        const auto inode =
            socketInodeFromLink(readLink(folder + QLatin1Char('/') + QFile::decodeName(entry->d_name)));
        if (inode)
            inodes.push_back(*inode);
    }
    ::closedir(dir);
    return inodes;
}

std::vector<ProcSocketInfo> LinuxProcessTable::internetSockets() {
    std::vector<ProcSocketInfo> sockets;
    for (const char* table : {"tcp", "udp", "tcp6", "udp6"}) {
        const auto text = readWhole(_root + QStringLiteral("/net/") + QLatin1String(table));
        // A table that cannot be read, such as the IPv6 pair on a kernel without IPv6, costs just
        // its own sockets.
        if (!text)
            continue;
        const std::vector<ProcSocketInfo> found = parseProcSockets(*text);
        sockets.insert(sockets.end(), found.begin(), found.end());
    }
    return sockets;
}

} // namespace OXT_NS
