#include "ProcessorStats.h"

#include "KernelFile.h"
#include "Paths.h"
#include "TextScan.h"

#include <QMutex>
#include <QMutexLocker>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace OXT_NS {

// ---- computing

namespace {

// A counter that stepped back gives no step rather than a huge unsigned one.
quint64 step(quint64 previous, quint64 current) {
    return current >= previous ? current - previous : 0;
}

} // namespace

ProcessorLoad processorLoad(const ProcessorTicks& previous, const ProcessorTicks& current) {
    const quint64 user = step(previous.user, current.user);
    const quint64 nice = step(previous.nice, current.nice);
    const quint64 system =
        saturatingAdd(step(previous.system, current.system), step(previous.irq, current.irq),
                      step(previous.softirq, current.softirq));
    const quint64 idle =
        saturatingAdd(step(previous.idle, current.idle), step(previous.iowait, current.iowait),
                      step(previous.steal, current.steal));
    // In floating point: the shares of even the largest counts add up to 100.
    const double total = double(user) + double(nice) + double(system) + double(idle);
    ProcessorLoad load;
    if (total == 0)
        return load;
    const double scale = 100.0 / total;
    load.user = static_cast<float>(double(user) * scale);
    load.system = static_cast<float>(double(system) * scale);
    load.nice = static_cast<float>(double(nice) * scale);
    load.idle = static_cast<float>(double(idle) * scale);
    return load;
}

quint64 totalTicks(const ProcessorTicks& t) {
    return saturatingAdd(t.user, t.nice, t.system, t.idle, t.iowait, t.irq, t.softirq, t.steal);
}

long ticksPerSecond() {
    static const long ticks = [] {
        const long value = sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100L;
    }();
    return ticks;
}

// ---- parsing

namespace {

// The line cursor with the readers of /proc/stat, loadavg and uptime.
struct Cursor : TextLineCursor {
    using TextLineCursor::TextLineCursor;

    bool startsWith(const char* word) const {
        const char* q = p;
        for (; *word; ++word, ++q) {
            if (q >= end || *q != *word)
                return false;
        }
        return true;
    }
    // Decimal digits; saturates rather than wrapping.
    std::optional<quint64> number() {
        skipBlanks();
        if (p >= end || *p < '0' || *p > '9')
            return std::nullopt;
        quint64 value = 0;
        // Nineteen digits always fit in 64 bits: only a longer number needs the check.
        const char* unchecked = end - p > 19 ? p + 19 : end;
        for (; p < unchecked && quint8(*p - '0') < 10; ++p)
            value = value * 10 + quint64(*p - '0');
        constexpr quint64 limit = std::numeric_limits<quint64>::max();
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            const quint64 digit = quint64(*p - '0');
            value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        }
        return value;
    }
    std::optional<double> decimal() {
        skipBlanks();
        const char* start = p;
        while (p < end && ((*p >= '0' && *p <= '9') || *p == '.'))
            ++p;
        if (p == start)
            return std::nullopt;
        // The kernel writes plain decimals; parse them without the locale.
        double whole = 0;
        const char* q = start;
        for (; q < p && *q != '.'; ++q)
            whole = whole * 10 + (*q - '0');
        double fraction = 0, scale = 1;
        if (q < p && *q == '.') {
            for (++q; q < p; ++q) {
                if (*q == '.')
                    return std::nullopt;
                fraction = fraction * 10 + (*q - '0');
                scale *= 10;
            }
        }
        return whole + fraction / scale;
    }
};

Cursor cursorOver(QByteArrayView text) {
    return Cursor(text);
}

// Whether one of the first `count` processors of `out` has that id. The kernel lists them in
// rising order, so the last one tells almost always.
bool listed(const std::vector<ProcessorTicks>& out, size_t count, int id) {
    if (count == 0 || out[count - 1].id < id)
        return false;
    const auto first = out.begin();
    return std::any_of(first, first + qsizetype(count), [id](const ProcessorTicks& t) { return t.id == id; });
}

// The readers of a processor line that a newline surely ends: the newline stops every loop
// (it is neither a blank nor a digit), so no character is compared with the text's end. The
// file is read every second, and these loops are most of its cost.
const char* skipLineBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A number read and the character after its digits.
struct Digits {
    quint64 value;
    const char* end;
};

// Decimal digits, one at a time; saturates rather than wrapping. `p` is at a digit.
Digits digitsOneByOne(const char* p) {
    const char* const start = p;
    quint64 v = 0;
    unsigned digit = unsigned(quint8(*p)) - '0';
    do {
        v = v * 10 + digit;
        digit = unsigned(quint8(*++p)) - '0';
    } while (digit < 10);
    // Nineteen digits always fit in 64 bits: only a longer number is read again with the check.
    if (p - start > 19) {
        Cursor exact(QByteArrayView(start, p - start));
        v = *exact.number();
    }
    return {v, p};
}

// Eight at a time: the characters at `p` as one word less '0' in every byte, the first
// character in the lowest byte (as the text lies in memory on a little-endian machine).
Q_ALWAYS_INLINE quint64 digitValues(const char* p) {
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word - 0x3030303030303030ULL;
}

// How many of a word's values lead it as digits (0 to 8): bytes of 0 to 9. A byte below '0'
// borrowed from the byte after it, which follows a non-digit and so does not count.
Q_ALWAYS_INLINE int leadingDigits(quint64 values) {
    const quint64 notDigit = (values | (values + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
    return notDigit ? std::countr_zero(notDigit) >> 3 : 8;
}

// Eight digit values as one number, the first the most significant.
Q_ALWAYS_INLINE quint64 eightDigits(quint64 values) {
    values = values * 10 + (values >> 8); // two-digit numbers in bytes 0, 2, 4 and 6
    return (((values & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((values >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

// The first `count` (1 to 7) digit values of a word as one number: shifted to the word's top,
// the bytes below them are zeros in front.
Q_ALWAYS_INLINE quint64 firstDigits(quint64 values, int count) {
    return eightDigits(values << (64 - 8 * count));
}

constexpr quint64 kPowersOfTen[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The digits at `p` (at least one); with `wide` sixteen characters from `p` on may be read,
// and up to fifteen digits are taken eight at a time.
template <bool wide> Q_ALWAYS_INLINE Digits digits(const char* p) {
    if constexpr (wide && std::endian::native == std::endian::little) {
        const quint64 first = digitValues(p);
        const int count = leadingDigits(first);
        if (count < 8)
            return {firstDigits(first, count), p + count};
        const quint64 second = digitValues(p + 8);
        const int more = leadingDigits(second);
        if (more == 0)
            return {eightDigits(first), p + 8};
        if (more < 8)
            return {eightDigits(first) * kPowersOfTen[more] + firstDigits(second, more), p + 8 + more};
        // Sixteen digits or more are read one by one, with the check for a number too large.
    }
    return digitsOneByOne(p);
}

// The numbers after a processor's id, up to ten, into `fields`; `p` is past them (and past the
// blanks after the last when fewer than ten were read). Returns how many were read.
int lineFieldsOneByOne(const char*& p, quint64 (&fields)[10]) {
    int read = 0;
    for (; read < 10; ++read) {
        p = skipLineBlanks(p);
        if (unsigned(quint8(*p)) - '0' >= 10)
            break;
        const Digits field = digitsOneByOne(p);
        fields[read] = field.value;
        p = field.end;
    }
    return read;
}

// The same eight characters at a time, where sixteen characters past the line's newline may
// be read. The word that holds a number also shows the character after it, so the one blank
// the kernel writes between numbers is passed without looking at it again.
Q_ALWAYS_INLINE int lineFieldsWide(const char*& p, quint64 (&fields)[10]) {
    constexpr quint64 kBlankValue = quint8(' ' - '0');
    int read = 0;
    while (read < 10) {
        const quint64 values = digitValues(p);
        const int count = leadingDigits(values);
        if (count == 0) {
            if (*p != ' ' && *p != '\t')
                break;
            p = skipLineBlanks(p);
            continue;
        }
        if (count < 8) {
            fields[read++] = firstDigits(values, count);
            p += count;
            if (read < 10 && ((values >> (8 * count)) & 0xFF) == kBlankValue)
                ++p;
            continue;
        }
        const Digits field = digits<true>(p);
        fields[read++] = field.value;
        p = field.end;
    }
    // Fewer than ten: the blanks before whatever stopped them are passed, as one by one.
    if (read < 10)
        p = skipLineBlanks(p);
    return read;
}

// One line after its "cpu", up to and with its newline: a processor's ticks, or nothing for
// the whole machine's line or a damaged one. `wide`: sixteen characters past the newline may
// be read.
template <bool wide> bool processorLine(const char* p, ProcessorTicks& t) {
    if (unsigned(quint8(*p)) - '0' >= 10)
        return false; // the whole machine's line ("cpu  ...")
    const Digits id = digits<wide>(p);
    p = id.end;
    quint64 fields[10];
    const int read = wide && std::endian::native == std::endian::little ? lineFieldsWide(p, fields)
                                                                        : lineFieldsOneByOne(p, fields);
    // Kernels since 2.6 give at least user, nice, system and idle; a shorter line is damaged.
    // An id past any processor a kernel can have is no processor (and never a size).
    if (id.value >= quint64(kMostProcessors) || read < 4 || *p != '\n')
        return false;
    for (int k = read; k < 10; ++k)
        fields[k] = 0;
    t.id = int(id.value);
    t.user = fields[0];
    t.nice = fields[1];
    t.system = fields[2];
    t.idle = fields[3];
    t.iowait = fields[4];
    t.irq = fields[5];
    t.softirq = fields[6];
    t.steal = fields[7];
    t.guest = fields[8];
    t.guestNice = fields[9];
    return true;
}

} // namespace

bool parseProcessorTicks(QByteArrayView statText, std::vector<ProcessorTicks>& out) {
    out.clear();
    const char* p = statText.data();
    const char* const end = p + statText.size();
    QByteArray lastLine; // the text's last line when no newline ends it, with one added
    bool inProcessors = false;
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* const next = newline ? newline + 1 : end;
        if (end - p < 3 || p[0] != 'c' || p[1] != 'p' || p[2] != 'u') {
            // The processor lines come first and together; nothing after them is ours.
            if (inProcessors)
                break;
            p = next;
            continue;
        }
        inProcessors = true;
        const char* line = p + 3;
        // The last sixteen characters of the text are read one by one.
        bool wide = end - next >= 16;
        if (!newline) {
            lastLine = QByteArray(line, end - line) + '\n';
            line = lastLine.constData();
            wide = false;
        }
        // Read in place (`out` keeps its capacity between readings); a processor listed twice
        // keeps its first line.
        ProcessorTicks& t = out.emplace_back();
        if (!(wide ? processorLine<true>(line, t) : processorLine<false>(line, t)) ||
            listed(out, out.size() - 1, t.id))
            out.pop_back();
        p = next;
    }
    return !out.empty();
}

std::optional<qint64> parseBootTime(QByteArrayView statText) {
    Cursor c = cursorOver(statText);
    while (c.p < c.end) {
        if (c.startsWith("btime ")) {
            c.p += 6;
            const auto value = c.number();
            c.skipBlanks();
            if (!value || !c.atLineEnd() || *value == 0 ||
                *value > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(*value);
        }
        c.skipLine();
    }
    return std::nullopt;
}

std::optional<LoadAverage> parseLoadAverage(QByteArrayView loadavgText) {
    Cursor c = cursorOver(loadavgText);
    LoadAverage load;
    const auto one = c.decimal();
    const auto five = c.decimal();
    const auto fifteen = c.decimal();
    if (!one || !five || !fifteen)
        return std::nullopt;
    load.one = *one;
    load.five = *five;
    load.fifteen = *fifteen;
    // "running/total": older or trimmed texts may end before it.
    if (const auto running = c.number(); running && c.p < c.end && *c.p == '/') {
        ++c.p;
        if (const auto total = c.number()) {
            constexpr quint64 most = quint64(std::numeric_limits<int>::max());
            load.runnable = int(std::min(*running, most));
            load.threads = int(std::min(*total, most));
        }
    }
    return load;
}

std::optional<double> parseUptime(QByteArrayView uptimeText) {
    Cursor c = cursorOver(uptimeText);
    return c.decimal();
}

// ---- reading

namespace {

QMutex& rootMutex() {
    static QMutex mutex;
    return mutex;
}

QString& rootFolder() {
    static QString folder = resolveSystemPath(QStringLiteral("/proc"));
    return folder;
}

// The encoded paths of the files read below the root, made once per root rather than on every
// reading.
struct EncodedPath {
    std::string name;
    QByteArray path;
};

std::vector<EncodedPath>& encodedPaths() {
    static std::vector<EncodedPath> paths;
    return paths;
}

QByteArray rootPath(const char* name) {
    QMutexLocker lock(&rootMutex());
    for (const EncodedPath& known : encodedPaths()) {
        if (known.name == name)
            return known.path;
    }
    QByteArray path = (rootFolder() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit();
    encodedPaths().push_back({name, path});
    return path;
}

} // namespace

QString processorStatsRoot() {
    QMutexLocker lock(&rootMutex());
    return rootFolder();
}

void setProcessorStatsRoot(const QString& folder) {
    QMutexLocker lock(&rootMutex());
    rootFolder() = folder;
    encodedPaths().clear();
}

bool readProcFile(const char* name, QByteArray& buffer) {
    // /proc/stat grows with the processors and interrupts; no machine's comes near this.
    constexpr qsizetype kLongestFile = 8 << 20;
    const QByteArray path = rootPath(name);
    // The machine's own files stay open between readings; a fixture tree's are opened each time.
    if (path.startsWith("/proc/"))
        return readLiveKernelFile(path.constData(), buffer, kLongestFile);
    return readKernelFile(path.constData(), buffer, kLongestFile);
}

bool readProcessorTicks(std::vector<ProcessorTicks>& out, QByteArray& buffer) {
    if (!readProcFile("stat", buffer)) {
        out.clear();
        return false;
    }
    return parseProcessorTicks(buffer, out);
}

std::optional<LoadAverage> readLoadAverage(QByteArray& buffer) {
    if (!readProcFile("loadavg", buffer))
        return std::nullopt;
    return parseLoadAverage(buffer);
}

std::optional<qint64> readBootTime() {
    QByteArray buffer;
    if (!readProcFile("stat", buffer))
        return std::nullopt;
    return parseBootTime(buffer);
}

std::optional<double> readUptime() {
    QByteArray buffer;
    if (!readProcFile("uptime", buffer))
        return std::nullopt;
    return parseUptime(buffer);
}

std::optional<TaskCounts> readTaskCounts() {
    QByteArray buffer;
    const auto load = readLoadAverage(buffer);
    if (!load)
        return std::nullopt;
    const QByteArray folder = processorStatsRoot().toLocal8Bit();
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    int tasks = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        while (*name >= '0' && *name <= '9')
            ++name;
        if (*name == '\0')
            ++tasks;
    }
    ::closedir(dir);
    return TaskCounts{tasks, load->threads};
}

} // namespace OXT_NS
