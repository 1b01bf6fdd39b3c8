/*
 * Builds one item per accelerator by joining two sources on the device identifier: the property
 * list printed by the system profiler and the accelerators' registry properties. updateStats
 * copies the collector's state into a Scan, runScan fills that copy, and takeOver merges it back
 * by key before the update is sent. The reset flag travels with the copy: while it is set, a scan
 * also runs the profiler and refreshes models, displays and property maps; once it is cleared,
 * scans refresh memory and utilisation. The parsing helpers turn loosely typed values into
 * numbers, each with a fallback for input it cannot read.
 */
#include "GPUStatCollector.h"

#include "GraphicsInfo.h"
#include "PropertyList.h"
#include "Queues.h"

#include <QCoreApplication>
#include <QMetaType>

namespace OXT_NS {

// ---- GPUStatCollectorItem

GPUStatCollectorItem::GPUStatCollectorItem(const QString& key) : _key(key) {}

std::unique_ptr<GPUStatCollectorItem> GPUStatCollectorItem::createWithUUID(const QString& key) {
    return std::make_unique<GPUStatCollectorItem>(key);
}

// Each arg call fills the lowest-numbered markers still open, so the calls must stay in the order
// of the markers.
QString GPUStatCollectorItem::description() const {
    return QStringLiteral(
               "key = %1, model = %2, intergrated = %3, connected = %4, display = %5, resolution = %6")
        .arg(_key, _model)
        .arg(int(_intergrated))
        .arg(int(_connected))
        .arg(_display, _resolution);
}

// ---- reading the sources

namespace {

// Removes these characters inside string values as well as between elements; spaces and carriage
// returns stay.
QString withoutTabsAndNewlines(QString text) {
    text.remove(QLatin1Char('\t'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Tests the stored type, not whether a conversion would work: a string such as "12" or a bool is
// refused.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Up to `most` little-endian bytes of the data, zero-extended; never more than it holds.
quint64 littleEndianValue(const QByteArray& data, int most) {
    quint64 value = 0;
    const int count = int(std::min<qsizetype>(data.size(), most));
    // Byte i lands at bit 8 * i, so 16 01 00 00 (hex) gives 0x0116 = 278. The unsigned cast stops
    // bytes from 0x80 up from being sign-extended over the higher ones, and widening first keeps
    // shifts of 32 bits and more defined.
    for (int i = 0; i < count; ++i)
        value |= quint64(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

// "0x0116" as a number; all 32 bits set when it is not one.
quint32 deviceIDFromText(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // The fallback is the unsigned form of -1, an identifier runScan skips, so a report entry with
    // an unreadable identifier is never joined to an accelerator.
    return ok && !digits.isEmpty() ? value : 0xffffffffu;
}

// Missing values and empty lists, data or maps count as empty. Values of other types do not, not
// even a 0 or an empty string.
bool isEmptyValue(const QVariant& value) {
    if (!value.isValid())
        return true;
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList().isEmpty();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty();
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap().isEmpty();
    return false;
}

} // namespace

std::optional<GPUStatCollector::Profile> GPUStatCollector::profileFromOutput(const QByteArray& output) {
    const QString text = withoutTabsAndNewlines(QString::fromUtf8(output));
    const QVariant parsed = propertyListFromData(text.toUtf8());
    if (parsed.typeId() != QMetaType::QVariantList || parsed.toList().isEmpty())
        return std::nullopt;
    Profile profile;
    // Further reports in the array are ignored. A first report without "_items" yields a profile
    // with empty lists rather than nothing, and runScan then replaces its lists with those.
    const QVariantMap report = parsed.toList().first().toMap();
    for (const QVariant& entry : report.value(QStringLiteral("_items")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap gpu = entry.toMap();
        const QVariant model = gpu.value(QStringLiteral("sppci_model"));
        const bool integrated =
            gpu.value(QStringLiteral("sppci_bus")).toString() == QLatin1String("spdisplays_builtin");
        const quint32 deviceID =
            deviceIDFromText(gpu.value(QStringLiteral("spdisplays_device-id")).toString());
        const double memory = memoryFromText(gpu.value(QStringLiteral("spdisplays_vram")).toString());
        bool connected = false;
        for (const QVariant& output : gpu.value(QStringLiteral("spdisplays_ndrvs")).toList()) {
            const QVariantMap display = output.toMap();
            const QVariant name = display.value(QStringLiteral("_name"));
            if (name.toString() == QLatin1String("spdisplays_display_connector"))
                continue; // a connector with nothing plugged in
            QVariantMap row;
            // An absent name or resolution leaves its key out of the row; reading it back later
            // gives an empty string.
            if (name.isValid())
                row.insert(QStringLiteral("display"), name.toString());
            if (const QVariant resolution = display.value(QStringLiteral("spdisplays_resolution"));
                resolution.isValid())
                row.insert(QStringLiteral("resolution"), resolution.toString());
            // The identifier of the processor is stored in each display row because the displays
            // end up in one flat list; runScan matches on it.
            row.insert(QStringLiteral("gpu"), deviceID);
            profile.displays.append(row);
            connected = true;
        }
        // A processor without a model is left out of the list, though its displays have already
        // been added above.
        if (model.isValid()) {
            profile.gpus.append(QVariantMap{{QStringLiteral("model"), model.toString()},
                                            {QStringLiteral("intergrated"), integrated},
                                            {QStringLiteral("connected"), connected},
                                            {QStringLiteral("deviceID"), deviceID},
                                            {QStringLiteral("memory"), memory}});
        }
    }
    return profile;
}

double GPUStatCollector::memoryFromText(const QString& vram) {
    // The first run of digits followed by " MB".
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // For "8 GB, 256 MB" the run "8" fails on " GB", the search resumes behind it, and "256"
    // matches, giving 268435456 bytes.
    for (qsizetype start = 0; start < vram.size(); ++start) {
        if (!isDigit(vram[start]))
            continue;
        qsizetype end = start;
        while (end < vram.size() && isDigit(vram[end]))
            ++end;
        if (QStringView(vram).sliced(end).startsWith(QLatin1String(" MB")))
            // In double: a count of megabytes times 2^20 overflows 32 bits from 4 GiB on.
            return vram.mid(start, end - start).toDouble() * 1024 * 1024;
        // The character at end is not a digit, or the text is over, so the loop's own increment
        // can step past it without losing a run.
        start = end;
    }
    return 0;
}

std::optional<qint32> GPUStatCollector::deviceIDFromRegistry(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray data = value.toByteArray();
        if (data.isEmpty())
            return std::nullopt;
        // Keeps the 32-bit pattern: bytes ff ff ff ff become -1, and identifiers from 0x80000000
        // up become negative, which is also how they appear in item keys.
        return qint32(quint32(littleEndianValue(data, 4)));
    }
    if (isNumber(value))
        return qint32(value.toLongLong());
    return std::nullopt;
}

// Data 00 00 00 00 01 00 00 00 gives 4294967296, which is 4 GiB. Empty data gives 0, which runScan
// treats as size unknown.
double GPUStatCollector::memorySizeFromRegistry(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray)
        return double(littleEndianValue(value.toByteArray(), 8));
    if (isNumber(value))
        return value.toDouble();
    return 0;
}

// ---- the scan

struct GPUStatCollector::Scan {
    // Deep copies owned by the scan, so changing them does not touch the items the main thread is
    // reading.
    std::vector<std::unique_ptr<GPUStatCollectorItem>> items;
    QVariantList gpus;
    QVariantList displays;
    bool reset = true;
};

namespace {

// The pointer returned is to the heap object, so it stays valid when a later append makes the
// vector move its elements.
GPUStatCollectorItem* itemIn(std::vector<std::unique_ptr<GPUStatCollectorItem>>& items, const QString& key) {
    for (const auto& item : items) {
        if (item->key() == key)
            return item.get();
    }
    items.push_back(GPUStatCollectorItem::createWithUUID(key));
    return items.back().get();
}

void runScan(GPUStatCollector::Scan& scan) {
    if (scan.reset) {
        // An output that cannot be read leaves what the last run found.
        if (const auto output = readSystemProfilerDisplays()) {
            if (const auto profile = GPUStatCollector::profileFromOutput(*output)) {
                scan.gpus = profile->gpus;
                scan.displays = profile->displays;
            }
        }
    }

    for (const AcceleratorEntry& accelerator : readAccelerators()) {
        const QVariantMap& properties = accelerator.properties;
        const QVariantMap& parent = accelerator.parentProperties;
        const auto identifier =
            GPUStatCollector::deviceIDFromRegistry(parent.value(QStringLiteral("device-id")));
        // An accelerator without a usable identifier has no key to be stored under, and -1 is what
        // an unreadable identifier in the report turns into.
        if (!identifier || *identifier == -1)
            continue;
        const double registryTotal =
            GPUStatCollector::memorySizeFromRegistry(parent.value(QStringLiteral("VRAM,totalsize")));

        // These defaults are written to the item below when the accelerator reports no statistics,
        // so old figures do not linger from an earlier scan.
        double used = 0, free = 0, utilisation = -1;
        const QVariant statisticsValue = properties.value(QStringLiteral("PerformanceStatistics"));
        if (statisticsValue.typeId() == QMetaType::QVariantMap) {
            const QVariantMap statistics = statisticsValue.toMap();
            used = statistics.value(QStringLiteral("vramUsedBytes")).toDouble();
            free = statistics.value(QStringLiteral("vramFreeBytes")).toDouble();
            const QVariant core = statistics.value(QStringLiteral("GPU Core Utilization"));
            // Scales the raw figure to percent: 500000000 becomes 50.
            if (core.isValid())
                utilisation = core.toDouble() / 1e7;
        }
        // Taken from the accelerator itself; the "connected" value in the profiler's list is not
        // used for the item.
        const bool connectedNow = !isEmptyValue(properties.value(QStringLiteral("SurfaceList")));

        GPUStatCollectorItem* item = itemIn(scan.items, QString::number(*identifier));
        if (scan.reset) {
            for (const QVariant& entry : scan.gpus) {
                const QVariantMap gpu = entry.toMap();
                // The report holds the identifier unsigned and the registry reader gives it
                // signed, so both are compared as unsigned. Without the cast, identifiers from
                // 0x80000000 up would be compared with mixed signs.
                if (gpu.value(QStringLiteral("deviceID")).toUInt() != quint32(*identifier))
                    continue;
                item->setModel(gpu.value(QStringLiteral("model")).toString());
                item->setIntergrated(gpu.value(QStringLiteral("intergrated")).toBool());
                const double memory = gpu.value(QStringLiteral("memory")).toDouble();
                if (item->totalyMemory() == 0 && memory > 0)
                    item->setTotalyMemory(memory);
            }
            // With several displays on one processor each match overwrites the one before, so the
            // item shows the last one listed.
            for (const QVariant& entry : scan.displays) {
                const QVariantMap display = entry.toMap();
                if (display.value(QStringLiteral("gpu")).toUInt() != quint32(*identifier))
                    continue;
                item->setDisplay(display.value(QStringLiteral("display")).toString());
                item->setResolution(display.value(QStringLiteral("resolution")).toString());
            }
            item->setGpuInfo(properties);
            QVariantMap parentInfo = parent;
            // Removed from a copy, so neither the item nor overview() carries this entry while the
            // scan's source stays unchanged.
            parentInfo.remove(QStringLiteral("ATY,bin_image"));
            item->setParentInfo(parentInfo);
            item->setConnected(connectedNow);
        }
        // Stands outside the reset block so that a later scan can still fill in a size. The
        // profiler's figure wins because it is set first, and a size once known is not replaced.
        if (item->totalyMemory() == 0 && registryTotal > 0)
            item->setTotalyMemory(registryTotal);
        item->setFreeMemory(free);
        item->setUsedMemory(used);
        item->setProcessor(utilisation);
    }
    // Clears the flag in the scan's copy; the collector's own flag follows when takeOver copies it
    // back.
    scan.reset = false;
}

} // namespace

// ---- GPUStatCollector

GPUStatCollector* GPUStatCollector::sharedGPUCollector() {
    return SharedCollector<GPUStatCollector>::instance();
}

void GPUStatCollector::cleanupShared() {
    SharedCollector<GPUStatCollector>::release();
}

GPUStatCollector::GPUStatCollector() : _self(std::make_shared<GPUStatCollector*>(this)) {}

// Closures still under way share this cell and find null in it afterwards. They test it on the
// main thread, so the collector has to be destroyed there too, or it could vanish between the test
// and its use.
GPUStatCollector::~GPUStatCollector() {
    *_self = nullptr;
}

GPUStatCollectorItem* GPUStatCollector::itemWithKey(const QString& key) {
    return itemIn(_items, key);
}

// Does not look at _enabled; updateStats makes that check itself.
bool GPUStatCollector::shouldUpdateStateForSequence(int sequence) {
    return timerFrequencyAllows(sequence);
}

std::unique_ptr<GPUStatCollector::Scan> GPUStatCollector::copyState() const {
    auto scan = std::make_unique<Scan>();
    scan->items.reserve(_items.size());
    for (const auto& item : _items)
        scan->items.push_back(std::make_unique<GPUStatCollectorItem>(*item));
    scan->gpus = _gpus;
    scan->displays = _displays;
    scan->reset = _reset;
    return scan;
}

// Assigns into the existing object instead of replacing it, which keeps pointers handed out
// earlier valid. Items the collector gained during the scan are matched by key or left alone. New
// items are moved out and leave null entries behind, so a scan must not be used again after this.
void GPUStatCollector::takeOver(Scan& scan) {
    for (auto& scanned : scan.items) {
        bool found = false;
        for (const auto& item : _items) {
            if (item->key() == scanned->key()) {
                *item = *scanned;
                found = true;
                break;
            }
        }
        if (!found)
            _items.push_back(std::move(scanned));
    }
    _gpus = scan.gpus;
    _displays = scan.displays;
    _reset = scan.reset;
}

// Checks neither _enabled nor _scanning; the results are in the items when it returns.
void GPUStatCollector::_updateStats() {
    const std::unique_ptr<Scan> scan = copyState();
    runScan(*scan);
    takeOver(*scan);
}

void GPUStatCollector::updateStats() {
    if (!_enabled)
        return;
    // Read before the test for a running scan, so the frame rate stays current on ticks that start
    // no new scan.
    _fps = readFrameRate();
    if (_scanning)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // No event loop to come back to: scan here.
        _updateStats();
        sendUpdate(HistoryStorageLive);
        return;
    }
    _scanning = true;
    // Shared ownership because both closures hold the scan: the worker finishes with it before the
    // main thread is handed it, so it needs no lock.
    std::shared_ptr<Scan> scan = copyState();
    std::shared_ptr<GPUStatCollector*> self = _self;
    runInBackground([scan, self] {
        runScan(*scan);
        // The scan touched only its own copy; the collector is met again on the main thread.
        runOnMainThread([scan, self] {
            GPUStatCollector* collector = *self;
            if (!collector)
                return;
            // Cleared before the clean-up test so that the flag does not stay set on a collector
            // that drops the result.
            collector->_scanning = false;
            if (collector->isCleanedUp())
                return;
            collector->takeOver(*scan);
            collector->sendUpdate(HistoryStorageLive);
        });
    });
}

// Returns a map even without items, then with an empty list. Empty property maps are left out of
// an entry.
std::optional<QVariantMap> GPUStatCollector::overview() {
    QVariantList items;
    for (const auto& item : _items) {
        QVariantMap entry;
        entry.insert(QStringLiteral("description"), item->description());
        if (!item->gpuInfo().isEmpty())
            entry.insert(QStringLiteral("gpu"), item->gpuInfo());
        if (!item->parentInfo().isEmpty())
            entry.insert(QStringLiteral("parent"), item->parentInfo());
        items.append(entry);
    }
    return QVariantMap{{QStringLiteral("items"), items}};
}

} // namespace OXT_NS
