/*
 * Turns small system text files into optional values in two layers: parse functions that see only
 * text, and read functions that fetch a file and pass its text on. File access goes through
 * readSmallFile, which pairs the text with an errno value, and the "name, separator, value"
 * formats share field(). An unreadable file and an unusable text both end as an empty optional,
 * except for the system version, which keeps the error number. No state is held here between
 * calls.
 */
#include "MachineFacts.h"

#include "Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <limits>

namespace OXT_NS {

namespace {

// The value of "name<separator>value" on the first line that starts with `name`.
std::optional<QByteArray> field(QByteArrayView text, QByteArrayView name, char separator) {
    for (const QByteArray& line : QByteArray(text.data(), text.size()).split('\n')) {
        const qsizetype at = line.indexOf(separator);
        // The whole trimmed name must be equal, so a "model : 42" line is passed over when "model
        // name" is wanted. Only the first separator splits; later ones stay in the value.
        if (at < 0 || line.left(at).trimmed() != name)
            continue;
        return line.mid(at + 1).trimmed();
    }
    return std::nullopt;
}

// An error of 0 means the file was read, even if its text is empty.
struct FileText {
    QByteArray text;
    long error = 0;
};

// Kernel and configuration files are small; cpuinfo of many processors is the longest.
FileText readSmallFile(const QString& systemPath) {
    const QString path = resolveSystemPath(systemPath);
    if (auto text = readSystemFile(path, 1 << 20))
        return {std::move(*text), 0};
    // The failed read gives no reason, so one is derived: a path that exists counts as EACCES,
    // whatever stopped the read.
    return {{}, QFileInfo(path).exists() ? EACCES : ENOENT};
}

} // namespace

std::optional<std::array<int, 3>> parseOSReleaseVersion(QByteArrayView osRelease) {
    auto value = field(osRelease, "VERSION_ID", '=');
    if (!value)
        return std::nullopt;
    // Two characters at least, so that a lone quote is not taken for both ends of a pair.
    if (value->size() >= 2 && (value->startsWith('"') || value->startsWith('\'')) &&
        value->endsWith(value->at(0)))
        *value = value->mid(1, value->size() - 2);
    const QList<QByteArray> parts = value->split('.');
    std::array<int, 3> numbers = {0, 0, 0};
    // "22.04" gives {22, 4, 0}. A fourth part is ignored, while an empty or non-numeric one among
    // the first three rejects the whole version.
    for (int i = 0; i < int(parts.size()) && i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok || numbers[i] < 0)
            return std::nullopt;
    }
    return numbers;
}

std::optional<QString> parseProcessorBrand(QByteArrayView cpuinfo) {
    const auto value = field(cpuinfo, "model name", ':');
    if (!value || value->isEmpty())
        return std::nullopt;
    return QString::fromUtf8(*value);
}

std::optional<qint64> parsePhysicalMemory(QByteArrayView meminfo) {
    const auto value = field(meminfo, "MemTotal", ':');
    if (!value)
        return std::nullopt;
    QByteArray number = *value;
    if (number.endsWith("kB"))
        number.chop(2);
    bool ok = false;
    const qint64 kilobytes = number.trimmed().toLongLong(&ok);
    // Checked before multiplying, because signed overflow is undefined; 16384 kB passes and gives
    // 16777216 bytes.
    if (!ok || kilobytes < 0 || kilobytes > std::numeric_limits<qint64>::max() / 1024)
        return std::nullopt;
    return kilobytes * 1024;
}

std::optional<QString> readModelIdentifier() {
    const FileText read = readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name"));
    const QString identifier = QString::fromLatin1(read.text.trimmed());
    // As the system control value holds it: up to 127 characters.
    if (read.error || identifier.isEmpty() || identifier.size() >= 128)
        return std::nullopt;
    return identifier;
}

SystemVersion readSystemVersion() {
    FileText read = readSmallFile(QStringLiteral("/etc/os-release"));
    // The second place is tried only when the first cannot be read, not when it lacks a version;
    // the error reported is then the second's.
    if (read.error)
        read = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    if (read.error)
        return {{0, 0, 0}, read.error};
    if (const auto numbers = parseOSReleaseVersion(read.text))
        return {*numbers, 0};
    return {{0, 0, 0}, EINVAL};
}

std::optional<QString> readProcessorBrand() {
    const FileText read = readSmallFile(QStringLiteral("/proc/cpuinfo"));
    return read.error ? std::nullopt : parseProcessorBrand(read.text);
}

std::optional<qint64> readPhysicalMemory() {
    const FileText read = readSmallFile(QStringLiteral("/proc/meminfo"));
    return read.error ? std::nullopt : parsePhysicalMemory(read.text);
}

std::optional<QString> readSerialNumber() {
    const FileText read = readSmallFile(QStringLiteral("/sys/class/dmi/id/product_serial"));
    const QString serial = QString::fromLatin1(read.text.trimmed());
    if (read.error || serial.isEmpty())
        return std::nullopt;
    return serial;
}

QVariantList readMemorySlots() {
    return {};
}

} // namespace OXT_NS
