/*
 * Turns the text of the /proc process and socket tables into plain figures, opening no file
 * itself. The two table readers cut a line into views with splitBlanks and convert them through
 * unsignedNumber or parseEndpoint; a piece that fails discards its line. The inode joins the two
 * sides: parseProcSockets reads it from the socket table, socketInodeFromLink from a descriptor
 * link. No state is kept between calls.
 */
#include "ProcStat.h"

#include <arpa/inet.h>

namespace OXT_NS {

namespace {

// The tokens are views into the caller's buffer and must not outlive it. A run of blanks counts as
// one separator and gives no empty token, so field indexes hold in padded tables.
std::vector<QByteArrayView> splitBlanks(QByteArrayView text) {
    std::vector<QByteArrayView> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
            ++i;
        const qsizetype start = i;
        while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            ++i;
        if (i > start)
            tokens.push_back(text.sliced(start, i - start));
    }
    return tokens;
}

std::optional<quint64> unsignedNumber(QByteArrayView token, int base = 10) {
    bool ok = false;
    const quint64 value = token.toByteArray().toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return value;
}

// "0100007F:0016": the address as the kernel's native word, the port in host order.
struct Endpoint {
    quint32 address;
    int port;
};

std::optional<Endpoint> parseEndpoint(QByteArrayView token) {
    const qsizetype colon = token.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView address = token.first(colon);
    const auto port = unsignedNumber(token.sliced(colon + 1), 16);
    if (!port || *port > 0xFFFF)
        return std::nullopt;
    if (address.size() == 8) {
        const auto word = unsignedNumber(address, 16);
        if (!word)
            return std::nullopt;
        return Endpoint{ntohl(static_cast<quint32>(*word)), static_cast<int>(*port)};
    }
    if (address.size() == 32) {
        quint32 words[4];
        for (int i = 0; i < 4; ++i) {
            const auto word = unsignedNumber(address.sliced(i * 8, 8), 16);
            if (!word)
                return std::nullopt;
            // Each group of eight digits is a native word of its own, so the swap is done per
            // word; only then can the mapped prefix be compared as 0, 0, 0xFFFF.
            words[i] = ntohl(static_cast<quint32>(*word));
        }
        // Only ::ffff:a.b.c.d carries IPv4 traffic.
        if (words[0] != 0 || words[1] != 0 || words[2] != 0x0000FFFFu)
            return std::nullopt;
        return Endpoint{words[3], static_cast<int>(*port)};
    }
    return std::nullopt;
}

} // namespace

std::optional<ProcTaskInfo> parseProcStat(QByteArrayView text, qint64 ticksPerSecond, qint64 pageSize) {
    if (ticksPerSecond <= 0 || pageSize <= 0)
        return std::nullopt;
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open <= 0 || close < open)
        return std::nullopt;
    const auto pid = unsignedNumber(text.first(open).trimmed());
    if (!pid || *pid == 0 || *pid > 0x7FFFFFFF)
        return std::nullopt;

    // Fields after the name, counted from the state (the third field of the line).
    const std::vector<QByteArrayView> fields = splitBlanks(text.sliced(close + 1));
    // Index 0 is field 3 of the line, so user time, field 14, is at 11.
    constexpr size_t kUserTime = 11, kSystemTime = 12, kStartTime = 19, kResidentPages = 21;
    if (fields.size() <= kResidentPages)
        return std::nullopt;
    const auto user = unsignedNumber(fields[kUserTime]);
    const auto system = unsignedNumber(fields[kSystemTime]);
    const auto start = unsignedNumber(fields[kStartTime]);
    const auto pages = unsignedNumber(fields[kResidentPages]);
    if (!user || !system || !start || !pages)
        return std::nullopt;

    ProcTaskInfo info;
    info.pid = static_cast<int>(*pid);
    info.shortName = text.sliced(open + 1, close - open - 1).toByteArray();
    const quint64 ticks = *user + *system;
    // Whole seconds and the rest are scaled apart, so a large tick count is not multiplied by a
    // million before the division: 250 ticks at 100 per second give 2000000 + 50 * 1000000 / 100 =
    // 2500000.
    info.cpuMicros = static_cast<qint64>(ticks / static_cast<quint64>(ticksPerSecond) * 1000000 +
                                         ticks % static_cast<quint64>(ticksPerSecond) * 1000000 /
                                             static_cast<quint64>(ticksPerSecond));
    info.residentBytes = static_cast<double>(*pages) * static_cast<double>(pageSize);
    info.startTime = *start;
    return info;
}

std::vector<ProcSocketInfo> parseProcSockets(QByteArrayView text) {
    std::vector<ProcSocketInfo> sockets;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const std::vector<QByteArrayView> fields = splitBlanks(text.sliced(start, end - start));
        // Advanced before the checks below, whose continue would otherwise read the same line
        // forever.
        start = end + 1;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
        constexpr size_t kLocal = 1, kRemote = 2, kInode = 9;
        // The size is tested first because a blank line has no fields[0]; the heading fails on the
        // colon.
        if (fields.size() <= kInode || !fields[0].endsWith(':'))
            continue;
        const auto local = parseEndpoint(fields[kLocal]);
        const auto remote = parseEndpoint(fields[kRemote]);
        const auto inode = unsignedNumber(fields[kInode]);
        if (!local || !remote || !inode)
            continue;
        sockets.push_back({*inode, local->address, local->port, remote->address, remote->port});
    }
    return sockets;
}

std::optional<quint64> socketInodeFromLink(QByteArrayView linkTarget) {
    static constexpr QByteArrayView prefix("socket:[");
    if (!linkTarget.startsWith(prefix) || !linkTarget.endsWith(']'))
        return std::nullopt;
    // For "socket:[12345]" this takes 14 - 8 - 1 = 5 characters; empty brackets fail in the
    // conversion.
    return unsignedNumber(linkTarget.sliced(prefix.size(), linkTarget.size() - prefix.size() - 1));
}

QString executableNameFromPath(QByteArrayView path) {
    static constexpr QByteArrayView deleted(" (deleted)");
    if (path.endsWith(deleted))
        path = path.first(path.size() - deleted.size());
    const qsizetype slash = path.lastIndexOf('/');
    if (slash >= 0)
        path = path.sliced(slash + 1);
    return QString::fromUtf8(path);
}

} // namespace OXT_NS
