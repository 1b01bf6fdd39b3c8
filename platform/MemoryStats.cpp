#include "MemoryStats.h"

#include "DLog.h"
#include "KernelFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace OXT_NS {

namespace {

constexpr quint64 kMax = std::numeric_limits<quint64>::max();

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

// The fields the figures are made of, as a reading finds them.
struct MemInfoFields {
    std::optional<quint64> memTotal, memFree, cached, active, inactive, inactiveAnon, inactiveFile, swapTotal,
        swapFree;
    // Every field above was found.
    bool complete = false;
};

struct VMStatFields {
    std::optional<quint64> pgpgin, pgpgout;
    // Where the scan stopped: after the later of the two lines, else at the end.
    qsizetype end = 0;
};

// One "name value" line of either file, read in place: the name up to `separator` (':' for
// meminfo, a blank for vmstat), then blanks, an unsigned number and, for meminfo, an optional
// " kB". The name is found first and the value read only for a name that is wanted: most lines
// are not, and the files are read every second.
struct Line {
    QByteArrayView name;
    const char* value; // after the separator
    const char* end;   // the line's end (its newline, or the text's end)
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next line from `p` on, and `p` past it. False for a line without a name and separator.
bool nextLine(const char*& p, const char* end, char separator, Line& line) {
    const char* start = p;
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!lineEnd)
        lineEnd = end;
    p = lineEnd < end ? lineEnd + 1 : end;

    const char* q = static_cast<const char*>(std::memchr(start, separator, size_t(lineEnd - start)));
    if (!q || q == start)
        return false;
    line.name = QByteArrayView(start, q - start);
    // The kernel's names have no blanks around them: trimmed only when an end is a space.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (separator == ':' && (isSpace(line.name.front()) || isSpace(line.name.back())))
        line.name = line.name.trimmed();
    line.value = q + 1;
    line.end = lineEnd;
    return true;
}

// The line's number; nothing when the rest of the line is not one (or one too large to be a
// count).
std::optional<quint64> lineValue(const Line& line, bool unit) {
    const char* q = line.value;
    const char* const lineEnd = line.end;
    // meminfo lines up its numbers with runs of spaces.
    while (q < lineEnd && *q == ' ')
        ++q;
    while (q < lineEnd && isBlank(*q))
        ++q;
    const char* const digits = q;
    quint64 value = 0;
    for (unsigned digit; q < lineEnd && (digit = unsigned(quint8(*q)) - '0') < 10; ++q)
        value = value * 10 + digit;
    if (q == digits)
        return std::nullopt;
    // Nineteen digits always fit in 64 bits; a longer number is read again with the check.
    if (q - digits > 19) {
        value = 0;
        for (const char* d = digits; d < q; ++d) {
            const quint64 digit = quint64(*d - '0');
            if (value > (kMax - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    while (q < lineEnd && isBlank(*q))
        ++q;
    if (unit && lineEnd - q >= 2 && q[0] == 'k' && q[1] == 'B') {
        q += 2;
        while (q < lineEnd && isBlank(*q))
            ++q;
    }
    if (q != lineEnd)
        return std::nullopt;
    return value;
}

// The field a meminfo name stands for, when it is one of the fields read: told apart by the
// name's length first: most of the file's lines are other fields.
std::optional<quint64> MemInfoFields::*memInfoField(QByteArrayView name) {
    const char* n = name.data();
    switch (name.size()) {
    case 6:
        return std::memcmp(n, "Active", 6) == 0   ? &MemInfoFields::active
               : std::memcmp(n, "Cached", 6) == 0 ? &MemInfoFields::cached
                                                  : nullptr;
    case 7:
        return std::memcmp(n, "MemFree", 7) == 0 ? &MemInfoFields::memFree : nullptr;
    case 8:
        return std::memcmp(n, "MemTotal", 8) == 0   ? &MemInfoFields::memTotal
               : std::memcmp(n, "Inactive", 8) == 0 ? &MemInfoFields::inactive
               : std::memcmp(n, "SwapFree", 8) == 0 ? &MemInfoFields::swapFree
                                                    : nullptr;
    case 9:
        return std::memcmp(n, "SwapTotal", 9) == 0 ? &MemInfoFields::swapTotal : nullptr;
    case 14:
        return std::memcmp(n, "Inactive(anon)", 14) == 0   ? &MemInfoFields::inactiveAnon
               : std::memcmp(n, "Inactive(file)", 14) == 0 ? &MemInfoFields::inactiveFile
                                                           : nullptr;
    default:
        return nullptr;
    }
}

constexpr int kMemInfoFieldsRead = 9;

// Only the lines it needs, and only until it has them all (the first of a name counts).
MemInfoFields scanMemInfo(QByteArrayView text) {
    MemInfoFields f;
    int missing = kMemInfoFieldsRead;
    const char* p = text.data();
    const char* end = p + text.size();
    Line line;
    while (p < end && missing > 0) {
        if (!nextLine(p, end, ':', line))
            continue;
        const auto field = memInfoField(line.name);
        if (field && !(f.*field) && (f.*field = lineValue(line, true)))
            --missing;
    }
    f.complete = missing == 0;
    return f;
}

// The start of the next line after `p` that starts with "pgpg", or `end`.
// Most of vmstat's lines come before the two counters; rather than going from line end to line
// end, the text is looked at sixteen characters at a time for a line end followed by a 'p'.
const char* nextPagingLine(const char* p, const char* end) {
    const auto isPagingLine = [end](const char* line) {
        return end - line >= 4 && std::memcmp(line, "pgpg", 4) == 0;
    };
#if defined(__SSE2__)
    const __m128i newlines = _mm_set1_epi8('\n');
    const __m128i ps = _mm_set1_epi8('p');
    // A block's line ends and the characters one after them: 17 characters must be there.
    for (; end - p >= 17; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, newlines)) &
                                  _mm_movemask_epi8(_mm_cmpeq_epi8(next, ps)));
        for (; found; found &= found - 1) {
            const char* line = p + std::countr_zero(found) + 1;
            if (isPagingLine(line))
                return line;
        }
    }
#endif
    for (;;) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!newline)
            return end;
        p = newline + 1;
        if (isPagingLine(p))
            return p;
    }
}

VMStatFields scanVMStat(QByteArrayView text) {
    VMStatFields f;
    const char* p = text.data();
    const char* end = p + text.size();
    Line line;
    while (p < end && (!f.pgpgin || !f.pgpgout)) {
        // Most of its ~200 lines are not ours; only "pgpg..." lines are read any further.
        if (end - p < 4 || std::memcmp(p, "pgpg", 4) != 0) {
            p = nextPagingLine(p, end);
            continue;
        }
        if (!nextLine(p, end, ' ', line))
            continue;
        if (line.name == "pgpgin" && !f.pgpgin)
            f.pgpgin = lineValue(line, false);
        else if (line.name == "pgpgout" && !f.pgpgout)
            f.pgpgout = lineValue(line, false);
    }
    f.end = p - text.data();
    return f;
}

// Whether the text claims more of a kind than there is: free, cached or listed memory above the
// memory size, or free swap above the swap space. No kernel (nor a container's view of one)
// writes that; such a text is no reading.
bool impossible(const MemInfoFields& m) {
    if (m.swapFree.value_or(0) > m.swapTotal.value_or(0))
        return true;
    if (!m.memTotal || *m.memTotal == 0)
        return false; // no size: the classes make it up
    for (const auto& field : {m.memFree, m.cached, m.active, m.inactive, m.inactiveAnon, m.inactiveFile})
        if (field.value_or(0) > *m.memTotal)
            return true;
    return false;
}

std::optional<MemoryStatistics> mapFields(const MemInfoFields& m, const VMStatFields& v, qint64 pageSize) {
    // The classes must be there; a total alone (or nothing) is no reading, and neither is one
    // that claims the impossible.
    if (!m.memFree || !m.active || !(m.inactive || m.inactiveFile) || impossible(m))
        return std::nullopt;
    const quint64 memTotal = m.memTotal.value_or(0);

    MemoryStatistics stats;
    stats.free = *m.memFree;
    if (m.inactiveFile) {
        // Only page cache is memory the system takes back at once; inactive program memory
        // (anonymous pages) needs swap to go, so it counts with active (see the header).
        const quint64 inactiveAnon =
            m.inactiveAnon.value_or(subtract(m.inactive.value_or(0), *m.inactiveFile));
        stats.inactive = *m.inactiveFile;
        stats.active = saturatingAdd(*m.active, inactiveAnon);
    } else {
        // Kernels before 2.6.28 do not split the lists.
        stats.inactive = *m.inactive;
        stats.active = *m.active;
    }
    // The remainder, so the four classes account for all of the memory (see the header's table).
    stats.wired = subtract(subtract(subtract(memTotal, stats.free), stats.active), stats.inactive);
    // Never less than the classes: total minus used must not go below 0 for any reader.
    stats.total = std::max(memTotal, saturatingAdd(stats.wired, stats.active, stats.inactive, stats.free));

    const quint64 page = pageSize > 0 ? quint64(pageSize) : 4096;
    stats.pageins = multiply(v.pgpgin.value_or(0), 1024) / page;
    stats.pageouts = multiply(v.pgpgout.value_or(0), 1024) / page;

    const quint64 swapTotal = m.swapTotal.value_or(0);
    stats.swapTotal = multiply(swapTotal, 1024);
    stats.swapUsed = multiply(subtract(swapTotal, m.swapFree.value_or(0)), 1024);
    return stats;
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
    const auto field = [](const QHash<QByteArray, quint64>& fields,
                          const char* key) -> std::optional<quint64> {
        const auto it = fields.constFind(key);
        return it == fields.constEnd() ? std::nullopt : std::optional<quint64>(*it);
    };
    MemInfoFields m;
    m.memTotal = field(meminfo, "MemTotal");
    m.memFree = field(meminfo, "MemFree");
    m.cached = field(meminfo, "Cached");
    m.active = field(meminfo, "Active");
    m.inactive = field(meminfo, "Inactive");
    m.inactiveAnon = field(meminfo, "Inactive(anon)");
    m.inactiveFile = field(meminfo, "Inactive(file)");
    m.swapTotal = field(meminfo, "SwapTotal");
    m.swapFree = field(meminfo, "SwapFree");
    VMStatFields v;
    v.pgpgin = field(vmstat, "pgpgin");
    v.pgpgout = field(vmstat, "pgpgout");
    return mapFields(m, v, pageSize);
}

std::optional<MemoryStatistics> memoryStatistics(QByteArrayView meminfo, QByteArrayView vmstat,
                                                 qint64 pageSize) {
    return mapFields(scanMemInfo(meminfo), scanVMStat(vmstat), pageSize);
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

MemoryStats::MemoryStats(QString root, qint64 pageSize)
    : _root(std::move(root)), _pageSize(pageSize),
      _meminfoPath(QFile::encodeName(QDir(_root).filePath(QStringLiteral("proc/meminfo")))),
      _vmstatPath(QFile::encodeName(QDir(_root).filePath(QStringLiteral("proc/vmstat")))) {}

std::optional<MemoryStatistics> MemoryStats::read() const {
    // Both files are a few kilobytes; anything far longer is not one of them.
    constexpr qsizetype kLongestFile = 1 << 20;
    // The kernel writes vmstat only as far as a read asks, and most of it comes after the two
    // counters: ask for as much as held them last time and a little more, as the numbers
    // before them may grow longer.
    constexpr qsizetype kVMStatSlack = 256;
    // The machine's own files stay open between readings; a fixture tree's are opened each time.
    const bool live = _root == QLatin1String("/");
    const auto read = [live](const QByteArray& path, QByteArray& buffer, qsizetype piece,
                             const KernelFileEnough& enough) {
        return live ? readLiveKernelFile(path.constData(), buffer, kLongestFile, piece, enough)
                    : readKernelFile(path.constData(), buffer, kLongestFile, piece, enough);
    };
    // Each reading stops once the text holds the lines; when it never does, the whole text is
    // scanned at the end (its last line may have no line end).
    MemInfoFields m;
    if (!read(_meminfoPath, _meminfo, 0, [&m](QByteArrayView lines) {
            m = scanMemInfo(lines);
            return m.complete;
        })) {
        noteNoReading();
        return std::nullopt;
    }
    if (!m.complete)
        m = scanMemInfo(_meminfo);

    VMStatFields v;
    const auto counters = [&v](QByteArrayView lines) {
        v = scanVMStat(lines);
        return v.pgpgin && v.pgpgout;
    };
    if (!read(_vmstatPath, _vmstat, _vmstatPiece, counters)) {
        _vmstat.clear();
        v = {};
    } else if (!(v.pgpgin && v.pgpgout)) {
        v = scanVMStat(_vmstat);
    }
    _vmstatPiece = v.pgpgin && v.pgpgout ? v.end + kVMStatSlack : kFirstVMStatPiece;
    const std::optional<MemoryStatistics> stats = mapFields(m, v, _pageSize);
    if (!stats)
        noteNoReading();
    else
        _toldNoReading = false;
    return stats;
}

void MemoryStats::noteNoReading() const {
    // Once per spell: a sample a second would repeat it.
    if (_toldNoReading)
        return;
    _toldNoReading = true;
    DLog(QStringLiteral("%1 gives no memory reading (it cannot be read, lacks the figures or claims more "
                        "memory than there is); memory shows no figures until it does."),
         QFile::decodeName(_meminfoPath));
}

} // namespace OXT_NS
