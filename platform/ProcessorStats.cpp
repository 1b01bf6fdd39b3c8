#include "ProcessorStats.h"

#include "KernelFile.h"
#include "Paths.h"
#include "TextScan.h"

#include <QMutex>
#include <QMutexLocker>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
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

// The kernel lists processors in rising order, so the last one tells almost always.
bool listed(const std::vector<ProcessorTicks>& out, int id) {
    if (out.empty() || out.back().id < id)
        return false;
    return std::any_of(out.begin(), out.end(), [id](const ProcessorTicks& t) { return t.id == id; });
}

// The readers of a processor line that a newline surely ends: the newline stops every loop
// (it is neither a blank nor a digit), so no character is compared with the text's end. The
// file is read every second, and these loops are most of its cost.
const char* skipLineBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Decimal digits after blanks; saturates rather than wrapping. Nothing when no digit follows.
// Inlined: it runs for every number of every processor line, every second.
Q_ALWAYS_INLINE bool lineNumber(const char*& p, quint64& value) {
    // In locals: through the references every step would be written back.
    const char* const start = skipLineBlanks(p);
    const char* q = start;
    unsigned digit = unsigned(quint8(*q)) - '0';
    if (digit >= 10) {
        p = start;
        return false;
    }
    quint64 v = 0;
    do {
        v = v * 10 + digit;
        digit = unsigned(quint8(*++q)) - '0';
    } while (digit < 10);
    // Nineteen digits always fit in 64 bits: only a longer number is read again with the check.
    if (q - start > 19) {
        Cursor exact(QByteArrayView(start, q - start));
        v = *exact.number();
    }
    p = q;
    value = v;
    return true;
}

// One line after its "cpu", up to and with its newline: a processor's ticks, or nothing for
// the whole machine's line or a damaged one.
bool processorLine(const char* p, ProcessorTicks& t) {
    if (unsigned(quint8(*p)) - '0' >= 10)
        return false; // the whole machine's line ("cpu  ...")
    quint64 id = 0;
    lineNumber(p, id);
    quint64* fields[] = {&t.user, &t.nice,    &t.system, &t.idle,  &t.iowait,
                         &t.irq,  &t.softirq, &t.steal,  &t.guest, &t.guestNice};
    int read = 0;
    for (quint64* field : fields) {
        if (!lineNumber(p, *field))
            break;
        ++read;
    }
    // Kernels since 2.6 give at least user, nice, system and idle; a shorter line is damaged.
    // An id past any processor a kernel can have is no processor (and never a size).
    if (id >= quint64(kMostProcessors) || read < 4 || *p != '\n')
        return false;
    t.id = int(id);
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
        if (!newline) {
            lastLine = QByteArray(line, end - line) + '\n';
            line = lastLine.constData();
        }
        // A processor listed twice keeps its first line.
        ProcessorTicks t;
        if (processorLine(line, t) && !listed(out, t.id))
            out.push_back(t);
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
