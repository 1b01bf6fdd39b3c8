#include "MemoryStats.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

#include <algorithm>
#include <limits>

namespace OXT_NS {

namespace {

// Both files are a few kilobytes; anything far longer is not one of them.
constexpr qint64 kLongestFile = 1 << 20;
constexpr quint64 kMax = std::numeric_limits<quint64>::max();

quint64 add(quint64 a, quint64 b) {
    return a > kMax - b ? kMax : a + b;
}

quint64 subtract(quint64 a, quint64 b) {
    return a > b ? a - b : 0;
}

quint64 multiply(quint64 a, quint64 b) {
    return b != 0 && a > kMax / b ? kMax : a * b;
}

std::optional<quint64> unsignedNumber(const QByteArray& token) {
    // toULongLong accepts a sign; a count or a size never has one.
    if (token.isEmpty() ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 value = token.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files of /proc report no size; read until the end.
    const QByteArray bytes = file.read(kLongestFile);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

QHash<QByteArray, quint64> parseMemInfo(const QByteArray& text) {
    QHash<QByteArray, quint64> fields;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QList<QByteArray> tokens = line.mid(colon + 1).simplified().split(' ');
        if (name.isEmpty() || tokens.isEmpty() || tokens.size() > 2)
            continue;
        if (tokens.size() == 2 && tokens.at(1) != "kB")
            continue;
        const auto value = unsignedNumber(tokens.at(0));
        if (value && !fields.contains(name))
            fields.insert(name, *value);
    }
    return fields;
}

QHash<QByteArray, quint64> parseVMStat(const QByteArray& text) {
    QHash<QByteArray, quint64> counters;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> tokens = line.simplified().split(' ');
        if (tokens.size() != 2 || tokens.at(0).isEmpty())
            continue;
        const auto value = unsignedNumber(tokens.at(1));
        if (value && !counters.contains(tokens.at(0)))
            counters.insert(tokens.at(0), *value);
    }
    return counters;
}

std::optional<MemoryStatistics> memoryStatistics(const QHash<QByteArray, quint64>& meminfo,
                                                 const QHash<QByteArray, quint64>& vmstat, qint64 pageSize) {
    static const QByteArray sizes[] = {"MemTotal", "MemFree", "Active", "Inactive"};
    if (std::none_of(std::begin(sizes), std::end(sizes),
                     [&](const QByteArray& key) { return meminfo.contains(key); }))
        return std::nullopt;
    const auto field = [&](const char* key) { return meminfo.value(key, 0); };
    const quint64 memTotal = field("MemTotal");

    MemoryStatistics stats;
    stats.free = field("MemFree");
    stats.active = field("Active");
    stats.inactive = field("Inactive");
    // The remainder, so the four classes account for all of the memory (see the header's table).
    stats.wired = subtract(subtract(subtract(memTotal, stats.free), stats.active), stats.inactive);
    // Never less than the classes: total minus used must not go below 0 for any reader.
    stats.total = std::max(memTotal, add(add(add(stats.wired, stats.active), stats.inactive), stats.free));

    const quint64 page = pageSize > 0 ? quint64(pageSize) : 4096;
    stats.pageins = multiply(vmstat.value("pgpgin", 0), 1024) / page;
    stats.pageouts = multiply(vmstat.value("pgpgout", 0), 1024) / page;

    const quint64 swapTotal = field("SwapTotal");
    stats.swapTotal = multiply(swapTotal, 1024);
    stats.swapUsed = multiply(subtract(swapTotal, field("SwapFree")), 1024);
    return stats;
}

std::optional<MemoryStatistics> memoryStatistics(const QByteArray& meminfo, const QByteArray& vmstat,
                                                 qint64 pageSize) {
    return memoryStatistics(parseMemInfo(meminfo), parseVMStat(vmstat), pageSize);
}

qint64 systemPageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size : 4096;
}

// ---- reading

namespace {

std::unique_ptr<MemoryStats>& sharedStats() {
    static std::unique_ptr<MemoryStats> stats;
    return stats;
}

} // namespace

MemoryStats* MemoryStats::sharedMemoryStats() {
    auto& stats = sharedStats();
    if (!stats)
        stats = std::make_unique<MemoryStats>(resolveSystemPath(QStringLiteral("/")));
    return stats.get();
}

void MemoryStats::setSharedMemoryStats(std::unique_ptr<MemoryStats> stats) {
    sharedStats() = std::move(stats);
}

MemoryStats::MemoryStats(QString root, qint64 pageSize) : _root(std::move(root)), _pageSize(pageSize) {}

std::optional<MemoryStatistics> MemoryStats::read() const {
    const QDir root(_root);
    const auto meminfo = readFile(root.filePath(QStringLiteral("proc/meminfo")));
    if (!meminfo)
        return std::nullopt;
    const QByteArray vmstat = readFile(root.filePath(QStringLiteral("proc/vmstat"))).value_or(QByteArray());
    return memoryStatistics(*meminfo, vmstat, _pageSize);
}

} // namespace OXT_NS
