/*
 * Reads the PCI display controllers from sysfs with their DRM cards and connectors, and shapes
 * them into two reports. Data runs one way: readGraphicsDevices builds the device values from the
 * files, then systemProfilerDisplays or acceleratorEntries maps them without touching a file. The
 * source paths are the shared state; a mutex guards them, and each reading works on its own copy.
 * The parsers answer malformed text with nothing or an empty string, so a bad optional attribute
 * costs one value and not the whole device.
 */
#include "GraphicsInfo.h"

#include "Paths.h"
#include "PropertyList.h"
#include "TextScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QVariantList>

#include <algorithm>
#include <cctype>
#include <limits>

namespace OXT_NS {

// ---- parsing

namespace {

// Narrows the view without copying, so the result points into the caller's buffer and must not
// outlive it. The casts are needed because isspace is undefined for negative char values.
QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && std::isspace(static_cast<unsigned char>(text.front())))
        text = text.sliced(1);
    while (!text.isEmpty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.chop(1);
    return text;
}

// Eight digits fill 32 bits exactly, so the length check is what keeps the loop from overflowing.
// Empty text is no number, not zero.
std::optional<quint32> hexNumber(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint32(digit);
    }
    return value;
}

// Shown in menus: printable characters only (a monitor's or a database's text is not ours).
QString displayText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        if (c.isPrint())
            clean.append(c);
    }
    return clean.trimmed();
}

// Lowest byte first, padded with zeros: 0x10de in 4 bytes becomes de 10 00 00. `bytes` must not
// exceed 8, or the shift would reach the width of the value.
QByteArray littleEndian(quint64 value, int bytes) {
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = char((value >> (8 * i)) & 0xff);
    return data;
}

} // namespace

// The prefix is optional and the trailing line feed is trimmed first: "0x030000\n" gives 0x030000.
// A lone "0x" leaves an empty text and so gives nothing.
std::optional<quint32> parseSysfsHex(QByteArrayView text) {
    text = trimmed(text);
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.sliced(2);
    return hexNumber(text);
}

std::optional<quint64> parseSysfsNumber(QByteArrayView text) {
    text = trimmed(text);
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    constexpr quint64 limit = std::numeric_limits<quint64>::max();
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a next digit 5
        // still fits and gives the largest quint64, while 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QMap<QString, QString> parseUevent(QByteArrayView text) {
    QMap<QString, QString> values;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // or with nothing before it, are dropped; of a repeated key the last value stays.
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        values.insert(QString::fromUtf8(line.left(equals)),
                      QString::fromUtf8(line.mid(equals + 1)).trimmed());
    }
    return values;
}

// Only the first line counts: "1920x1080\n1280x720" gives "1920 x 1080". Text after the height,
// such as the "i" of an interlaced mode, is kept. The result is empty when either side of the "x"
// is missing.
QString preferredResolution(QByteArrayView modesText) {
    const qsizetype end = modesText.indexOf('\n');
    const QByteArrayView first = trimmed(end < 0 ? modesText : modesText.first(end));
    const qsizetype x = first.indexOf('x');
    if (x <= 0 || x == first.size() - 1)
        return QString();
    return displayText(QString::fromLatin1(first.first(x)) + QStringLiteral(" x ") +
                       QString::fromLatin1(first.sliced(x + 1)));
}

// Looks at the 128-byte base block only, where the descriptors start at 54, 72, 90 and 108;
// extension blocks are ignored. The size test has to come first, as the header comparison and the
// loop read without a bound of their own. The first name descriptor decides, even if its cleaned
// text is empty.
QString edidDisplayName(QByteArrayView edid) {
    static constexpr unsigned char header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    if (edid.size() < 128 ||
        !std::equal(header, header + 8, reinterpret_cast<const unsigned char*>(edid.data())))
        return QString();
    const auto* bytes = reinterpret_cast<const unsigned char*>(edid.data());
    // Four 18-byte descriptors; a display descriptor starts with two zero bytes, and tag 0xFC
    // holds the monitor's name in up to 13 characters, ended by a line feed.
    for (int offset = 54; offset + 18 <= 126; offset += 18) {
        const unsigned char* d = bytes + offset;
        if (d[0] != 0 || d[1] != 0 || d[3] != 0xfc)
            continue;
        QString name;
        for (int i = 5; i < 18 && d[i] != 0x0a; ++i)
            name.append(QChar::fromLatin1(char(d[i])));
        return displayText(name);
    }
    return QString();
}

// Walks the list once. Vendor lines are not indented, their device lines have one tab and
// subsystem lines two, so a device line belongs to the last vendor line above it. Device numbers
// are compared only after the wanted vendor was found, because different vendors use the same
// ones. An empty result means the vendor is unknown; a known vendor with an unknown device still
// gives a text such as "Vendor Device 007f".
QString pciModelName(QByteArrayView pciIDs, quint32 vendorID, quint32 deviceID) {
    QString vendor;
    qsizetype start = 0;
    while (start < pciIDs.size()) {
        qsizetype end = pciIDs.indexOf('\n', start);
        if (end < 0)
            end = pciIDs.size();
        const QByteArrayView line = pciIDs.sliced(start, end - start);
        // Moves on before any of the skips below; a `continue` ahead of this would loop forever on
        // the same line.
        start = end + 1;
        if (line.isEmpty() || line.front() == '#')
            continue;
        // Device classes follow the vendors; nothing there names a device.
        if (line.startsWith("C "))
            break;
        const bool device = line.startsWith('\t') && !line.startsWith("\t\t");
        const QByteArrayView entry = device ? line.sliced(1) : line;
        if (!device && line.front() == '\t')
            continue; // a subsystem line
        // An entry is four hex digits, a space and the name. The size test also guards the access
        // to entry[4].
        if (entry.size() < 6 || entry[4] != ' ')
            continue;
        const auto id = hexNumber(entry.first(4));
        if (!id)
            continue;
        const QString name = displayText(QString::fromUtf8(trimmed(entry.sliced(5))));
        if (!device) {
            // A second vendor line after the match means the device is not listed, so the rest of
            // the file need not be read.
            if (!vendor.isEmpty())
                break; // past our vendor's devices
            if (*id == vendorID)
                vendor = name;
        } else if (!vendor.isEmpty() && *id == deviceID) {
            return vendor + QLatin1Char(' ') + name;
        }
    }
    if (vendor.isEmpty())
        return QString();
    return QStringLiteral("%1 Device %2").arg(vendor).arg(deviceID, 4, 16, QLatin1Char('0'));
}

// ---- the two answers

namespace {

// Pads to at least four digits and never cuts: 0x2 becomes "0x0002".
QString hexText(quint32 value) {
    return QStringLiteral("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

// Never empty: without a name from the list the two numbers stand in, as in "Device 10de:2204".
QString modelOf(const GraphicsDevice& device, QByteArrayView pciIDs) {
    const QString name = pciModelName(pciIDs, device.vendorID, device.deviceID);
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Device %1:%2")
        .arg(device.vendorID, 4, 16, QLatin1Char('0'))
        .arg(device.deviceID, 4, 16, QLatin1Char('0'));
}

} // namespace

// Gives every device an item, also one without a DRM card, which then has no connectors or memory
// size when it comes from readGraphicsDevices. Values that were not read leave their key out
// instead of showing zero. The report is an array holding one dictionary, whose items list is
// empty when there are no devices.
QByteArray systemProfilerDisplays(const std::vector<GraphicsDevice>& devices, QByteArrayView pciIDs) {
    QVariantList items;
    for (const GraphicsDevice& device : devices) {
        const QString model = modelOf(device, pciIDs);
        QVariantMap item;
        item.insert(QStringLiteral("_name"), model);
        item.insert(QStringLiteral("sppci_model"), model);
        item.insert(QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_gpu"));
        item.insert(QStringLiteral("sppci_bus"), device.builtIn ? QStringLiteral("spdisplays_builtin")
                                                                : QStringLiteral("spdisplays_pcie_device"));
        item.insert(QStringLiteral("spdisplays_vendor-id"), hexText(device.vendorID));
        item.insert(QStringLiteral("spdisplays_device-id"), hexText(device.deviceID));
        item.insert(QStringLiteral("spdisplays_revision-id"), hexText(device.revision));
        // Whole units of 1024 x 1024 bytes, rounded down: 8589934592 bytes give "8192 MB".
        if (device.vramTotal)
            item.insert(QStringLiteral("spdisplays_vram"),
                        QStringLiteral("%1 MB").arg(*device.vramTotal / (1024 * 1024)));
        QVariantList outputs;
        for (const DisplayConnector& connector : device.connectors) {
            QVariantMap output;
            if (connector.connected) {
                output.insert(QStringLiteral("_name"), connector.displayName);
                if (!connector.resolution.isEmpty())
                    output.insert(QStringLiteral("spdisplays_resolution"), connector.resolution);
                output.insert(QStringLiteral("spdisplays_connection_type"), connector.name);
            } else {
                // An unused connector gets this fixed name and no connection type, so the entry
                // does not tell which connector it is.
                output.insert(QStringLiteral("_name"), QStringLiteral("spdisplays_display_connector"));
            }
            outputs.append(output);
        }
        if (!outputs.isEmpty())
            item.insert(QStringLiteral("spdisplays_ndrvs"), outputs);
        items.append(item);
    }
    QVariantMap report;
    report.insert(QStringLiteral("_dataType"), QStringLiteral("SPDisplaysDataType"));
    report.insert(QStringLiteral("_items"), items);
    return propertyListData(QVariantList{report}, PropertyListFormat::XML);
}

// Unlike the display report, this leaves out devices that have no DRM card, so the two lists can
// differ in length and their positions must not be matched.
QList<AcceleratorEntry> acceleratorEntries(const std::vector<GraphicsDevice>& devices) {
    QList<AcceleratorEntry> entries;
    for (const GraphicsDevice& device : devices) {
        if (device.card.isEmpty())
            continue;
        AcceleratorEntry entry;
        entry.properties.insert(QStringLiteral("IOClass"), device.driver);
        QVariantMap statistics;
        if (device.vramUsed) {
            statistics.insert(QStringLiteral("vramUsedBytes"), qint64(*device.vramUsed));
            // The numbers are unsigned: if used exceeded total, the difference would wrap to a
            // huge value, so free memory is then left out.
            if (device.vramTotal && *device.vramTotal >= *device.vramUsed)
                statistics.insert(QStringLiteral("vramFreeBytes"),
                                  qint64(*device.vramTotal - *device.vramUsed));
        }
        // The registry gives the utilisation in units of 1e-7 percent.
        if (device.busyPercent)
            statistics.insert(QStringLiteral("GPU Core Utilization"), qint64(*device.busyPercent) * 10000000);
        // The key exists only if at least one figure was read. SurfaceList below, in contrast, is
        // set even when empty.
        if (!statistics.isEmpty())
            entry.properties.insert(QStringLiteral("PerformanceStatistics"), statistics);
        QVariantList surfaces;
        for (const DisplayConnector& connector : device.connectors) {
            if (connector.connected)
                surfaces.append(connector.name);
        }
        entry.properties.insert(QStringLiteral("SurfaceList"), surfaces);

        QVariantMap& parent = entry.parentProperties;
        parent.insert(QStringLiteral("IOName"), QStringLiteral("display"));
        // These properties are raw bytes, not numbers, each identifier four bytes wide. The memory
        // size further down takes eight, since 4 GiB no longer fits in four.
        parent.insert(QStringLiteral("vendor-id"), littleEndian(device.vendorID, 4));
        parent.insert(QStringLiteral("device-id"), littleEndian(device.deviceID, 4));
        parent.insert(QStringLiteral("revision-id"), littleEndian(device.revision, 4));
        parent.insert(QStringLiteral("class-code"), littleEndian(device.classCode, 4));
        parent.insert(QStringLiteral("subsystem-vendor-id"), littleEndian(device.subsystemVendorID, 4));
        parent.insert(QStringLiteral("subsystem-id"), littleEndian(device.subsystemID, 4));
        if (device.vramTotal)
            parent.insert(QStringLiteral("VRAM,totalsize"), littleEndian(*device.vramTotal, 8));
        entries.append(entry);
    }
    return entries;
}

// ---- reading

namespace {

// A local static is built on first use, in a thread-safe way, so callers do not depend on the
// order in which globals are initialised.
QMutex& sourcesMutex() {
    static QMutex mutex;
    return mutex;
}

// Hands out a reference to the shared value itself, so hold sourcesMutex for as long as it is
// used. The default sys path is resolved once, at the first call.
GraphicsSources& sourcesSlot() {
    static GraphicsSources sources{resolveSystemPath(QStringLiteral("/sys"))};
    return sources;
}

// sysfs attributes fit in a page; an EDID with its extension blocks in 32 KiB.
std::optional<QByteArray> readAttribute(const QString& path, qint64 most = 4096) {
    return readSystemFile(path, most);
}

// A file that cannot be read and one with malformed text both give nothing; the caller cannot tell
// them apart.
std::optional<quint32> hexAttribute(const QString& folder, const char* name) {
    const auto text = readAttribute(folder + QLatin1Char('/') + QLatin1String(name));
    return text ? parseSysfsHex(*text) : std::nullopt;
}

std::optional<quint64> numberAttribute(const QString& folder, const char* name) {
    const auto text = readAttribute(folder + QLatin1Char('/') + QLatin1String(name));
    return text ? parseSysfsNumber(*text) : std::nullopt;
}

DisplayConnector readConnector(const QString& folder, const QString& name) {
    DisplayConnector connector;
    connector.name = name;
    const auto status = readAttribute(folder + QStringLiteral("/status"));
    // The whole text is compared, so "disconnected" and "unknown" both count as not connected.
    // Such a connector returns early with its name alone.
    connector.connected = status && trimmed(*status) == "connected";
    if (!connector.connected)
        return connector;
    if (const auto edid = readAttribute(folder + QStringLiteral("/edid"), 32768))
        connector.displayName = edidDisplayName(*edid);
    // Covers a missing or malformed EDID as well as one without a name, so a connected output has
    // a text to show.
    if (connector.displayName.isEmpty())
        connector.displayName = name;
    if (const auto modes = readAttribute(folder + QStringLiteral("/modes")))
        connector.resolution = preferredResolution(*modes);
    return connector;
}

} // namespace

// The copy is made under the lock and used after it is released, so slow file reads do not hold up
// other threads.
GraphicsSources graphicsSources() {
    QMutexLocker lock(&sourcesMutex());
    return sourcesSlot();
}

// Takes effect for the next reading; one already under way keeps the paths it copied.
void setGraphicsSources(const GraphicsSources& sources) {
    QMutexLocker lock(&sourcesMutex());
    sourcesSlot() = sources;
}

std::vector<GraphicsDevice> readGraphicsDevices() {
    const GraphicsSources sources = graphicsSources();
    const QString drmFolder = sources.sys + QStringLiteral("/class/drm");
    // Matches "card0" but neither a connector such as "card0-DP-1" nor a render node such as
    // "renderD128".
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));

    // The cards by the device they belong to; a device keeps its lowest-numbered card.
    QMap<QString, QString> cardsByDevice;
    QDir drm(drmFolder);
    const QStringList drmEntries = drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList cards;
    for (const QString& entry : drmEntries) {
        if (cardName.match(entry).hasMatch())
            cards.append(entry);
    }
    // Sorted by number, since name order would put card10 before card2 and the loop below keeps
    // the first card it meets for each device.
    std::sort(cards.begin(), cards.end(),
              [](const QString& a, const QString& b) { return a.mid(4).toInt() < b.mid(4).toInt(); });
    for (const QString& card : cards) {
        // The resolved path is the key, and the PCI loop looks cards up by a path resolved the
        // same way; changing only one of the two would leave the devices without cards. A card
        // whose link cannot be resolved is skipped.
        const QString device = QFileInfo(drm.filePath(card) + QStringLiteral("/device")).canonicalFilePath();
        if (!device.isEmpty() && !cardsByDevice.contains(device))
            cardsByDevice.insert(device, card);
    }

    std::vector<GraphicsDevice> devices;
    QDir pci(sources.sys + QStringLiteral("/bus/pci/devices"));
    for (const QString& slot : pci.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = QFileInfo(pci.filePath(slot)).canonicalFilePath();
        if (folder.isEmpty())
            continue;
        // The base class is above the low 16 bits: 0x030200 >> 16 is 3 and passes, 0x020000 gives
        // 2 and does not. This attribute is required, so a device whose class cannot be read is
        // left out.
        const auto classCode = hexAttribute(folder, "class");
        // Base class 0x03: display controllers (VGA, 3D, other).
        if (!classCode || (*classCode >> 16) != 0x03)
            continue;
        GraphicsDevice device;
        device.slot = slot;
        device.classCode = *classCode;
        // The other identifiers are optional: a missing one becomes 0 and the device is still
        // reported.
        device.vendorID = hexAttribute(folder, "vendor").value_or(0);
        device.deviceID = hexAttribute(folder, "device").value_or(0);
        device.subsystemVendorID = hexAttribute(folder, "subsystem_vendor").value_or(0);
        device.subsystemID = hexAttribute(folder, "subsystem_device").value_or(0);
        device.revision = hexAttribute(folder, "revision").value_or(0);
        // A device directly on a root bus has a parent folder such as "pci0000:00" and counts as
        // built in. Behind a bridge the parent is another device, such as "0000:00:01.0", and it
        // does not.
        device.builtIn = QFileInfo(folder).dir().dirName().startsWith(QLatin1String("pci"));
        if (const auto uevent = readAttribute(folder + QStringLiteral("/uevent")))
            device.driver = parseUevent(*uevent).value(QStringLiteral("DRIVER"));
        device.card = cardsByDevice.value(folder);
        if (!device.card.isEmpty()) {
            device.vramTotal = numberAttribute(folder, "mem_info_vram_total");
            device.vramUsed = numberAttribute(folder, "mem_info_vram_used");
            // A percentage above 100 is treated as not read, which also keeps the conversion to
            // int in range.
            if (const auto busy = numberAttribute(folder, "gpu_busy_percent"); busy && *busy <= 100)
                device.busyPercent = int(*busy);
            // The dash matters: without it card1 would also take the connectors of card10.
            // "card1-DP-1" is stored as "DP-1".
            const QString prefix = device.card + QLatin1Char('-');
            for (const QString& entry : drmEntries) {
                if (entry.startsWith(prefix) && entry.size() > prefix.size())
                    device.connectors.append(readConnector(drm.filePath(entry), entry.mid(prefix.size())));
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<QByteArray> readSystemProfilerDisplays() {
    const GraphicsSources sources = graphicsSources();
    QByteArray pciIDs;
    // The first file that opens is used, even if it is empty. If none does, the text stays empty
    // and the models are named by their numbers.
    for (const QString& path : sources.pciIDs) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            pciIDs = file.readAll();
            break;
        }
    }
    const QByteArray report = systemProfilerDisplays(readGraphicsDevices(), pciIDs);
    // Empty data means the property list could not be written. A machine without display
    // controllers still gives a report, with no items in it.
    if (report.isEmpty())
        return std::nullopt;
    return report;
}

// Reads the devices anew on each call, so the memory and load figures are current and nothing is
// cached between calls.
QList<AcceleratorEntry> readAccelerators() {
    return acceleratorEntries(readGraphicsDevices());
}

std::optional<float> readFrameRate() {
    return std::nullopt;
}

} // namespace OXT_NS
