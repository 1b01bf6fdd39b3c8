/*
 * Turns raw 512-byte ATA blocks into per-drive records and those records into the maps sent to
 * clients. loadDisks opens each candidate drive, identifies it, and either refreshes the record
 * with the same key or reads the new drive and stores it; updateStats later repeats the open,
 * read, close cycle for the stored ones. A record's definition has to be loaded before its
 * attributes are read, because new attributes take their name and format from it. Failed reads
 * leave earlier values in place, so the output maps show the last good reading.
 */
#include "SMARTStatCollector.h"

#include "DLog.h"

#include <QStringDecoder>
#include <QVariantList>

#include <algorithm>
#include <array>

namespace OXT_NS {

namespace {

constexpr int kAttributeEntries = 30;
constexpr int kEntrySize = 12;
// The entries follow a two-byte header. The last one covers bytes 2 + 29 * 12 = 350 to 361, well
// inside the 512-byte block.
constexpr int kFirstEntry = 2;

// `length` bytes from `offset` as text, each 16-bit word's bytes swapped first when `swapped`;
// the text ends at the first NUL. Nothing when it is no valid UTF-8.
std::optional<QString> identifyText(const QByteArray& identify, int offset, int length, bool swapped) {
    QByteArray bytes = identify.mid(offset, length);
    if (swapped) {
        // The bound i + 1 leaves the last byte of an odd-sized piece where it is instead of
        // reaching past the end.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    // The cut has to follow the swap: before it, a NUL may stand ahead of the last character of
    // its word.
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0)
        bytes.truncate(end);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

} // namespace

bool smartValidateReadData(const QByteArray& block) {
    if (block.size() != kATABlockSize)
        return false;
    // Such a block would pass the sum below: 512 * 255 = 130560 = 510 * 256, which is 0 modulo
    // 256.
    if (std::all_of(block.begin(), block.end(), [](char byte) { return static_cast<uint8_t>(byte) == 0xFF; }))
        return false;
    uint8_t sum = 0;
    for (const char byte : block)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(byte));
    return sum == 0;
}

std::optional<SMARTIdentity> smartIdentity(const QByteArray& identify) {
    // The size test comes first because it is what makes the fixed offsets here and below valid.
    if (identify.size() != kATABlockSize || static_cast<uint8_t>(identify[510]) != 0xA5 ||
        !smartValidateReadData(identify))
        return std::nullopt;
    // Word 82 bit 0: the SMART feature set is supported.
    if (!(static_cast<uint8_t>(identify[164]) & 0x01))
        return std::nullopt;
    // Offsets are twice the ATA word number: the model is words 27 to 46, the serial words 10 to
    // 19, the firmware words 23 to 26.
    const auto model = identifyText(identify, 54, 40, true);
    // The serial keeps the byte order it has in the identify data, as drive keys always had.
    const auto serial = identifyText(identify, 20, 20, false);
    if (!model || !serial)
        return std::nullopt;
    const auto firmware = identifyText(identify, 46, 8, true);
    // Unreadable firmware text does not reject the drive, since model and serial alone make up its
    // key.
    return SMARTIdentity{*model, *serial, firmware.value_or(QString())};
}

// ---- attributes

void SMARTStatCollectorAttribute::loadNameWithDefinition(const SMARTDriveDefinition* definition) {
    const SMARTAttributeNaming naming = smartAttributeNaming(attributeID, definition);
    name = naming.name;
    // Without a format from the definition, the one already held stays, at first
    // kSMARTDefaultFormat.
    if (naming.format)
        format = *naming.format;
}

void SMARTStatCollectorAttribute::updateWithAttribute(const uint8_t* entry, const uint8_t* threshold) {
    // The flag is stored low byte first: bytes 0x03 0x01 give 0x0103 = 259.
    currentValue.flag = entry[1] | (entry[2] << 8);
    currentValue.current = entry[3];
    currentValue.worst = entry[4];
    currentValue.threshold = threshold[1];
    std::array<uint8_t, 8> bytes{};
    // Copies the current value, the worst value and the six raw bytes; smartFormatValue counts on
    // this layout and skips the first two for most formats.
    std::copy(entry + 3, entry + 11, bytes.begin());
    // A format without text leaves the previous text in place.
    if (auto text = smartFormatValue(format, attributeID, bytes))
        value = std::move(text);
}

// ---- drives

std::optional<QString> SMARTStatCollectorItem::temperature() const {
    // The map runs in ascending id order, so of several attributes named Temperature the lowest id
    // with a value wins.
    for (const auto& [id, attribute] : attributes) {
        if (attribute.name == QLatin1String("Temperature") && attribute.value)
            return attribute.value;
    }
    return std::nullopt;
}

void SMARTStatCollectorItem::loadModelDefinition() {
    // Points into the static definition table, so the item owns nothing here. Null is a normal
    // result and means general names are used.
    definition = smartDefinitionForModel(model);
    if (!definition)
        DLog(QStringLiteral("SMART Drive is not in database - %1").arg(model));
}

void SMARTStatCollectorItem::loadAttributeNames() {
    for (auto& [id, attribute] : attributes)
        attribute.loadNameWithDefinition(definition);
}

SMARTStatCollectorAttribute& SMARTStatCollectorItem::attributeWithID(int id) {
    auto found = attributes.find(id);
    if (found == attributes.end()) {
        SMARTStatCollectorAttribute attribute(id);
        attribute.loadNameWithDefinition(definition);
        // std::map keeps its elements in place, so the returned reference survives later
        // insertions.
        found = attributes.emplace(id, std::move(attribute)).first;
    }
    return found->second;
}

// ---- the collector

SMARTStatCollector::SMARTStatCollector(std::unique_ptr<ATASMARTBacking> backing)
    : _backing(std::move(backing)) {}

SMARTStatCollector::~SMARTStatCollector() = default;

ATASMARTBacking& SMARTStatCollector::backing() {
    // The machine's backing is made on first use, so constructing a collector touches no drive.
    if (!_backing)
        _backing = ATASMARTBacking::forMachine();
    return *_backing;
}

bool SMARTStatCollector::createPlugin(SMARTStatCollectorItem& item) {
    item.smartInterface = backing().open(item.obj);
    return item.smartInterface != nullptr;
}

void SMARTStatCollector::destroyPlugin(SMARTStatCollectorItem& item) {
    item.smartInterface.reset();
}

bool SMARTStatCollector::isSupported(SMARTStatCollectorItem& item) {
    if (!item.smartInterface)
        return false;
    QByteArray identify;
    const ATAResult result = item.smartInterface->identify(identify);
    if (result != ATAResult::Ok) {
        if (result == ATAResult::TimedOut)
            DLog(QStringLiteral("SMART identify of %1 timed out").arg(item.obj.bsd));
        return false;
    }
    // The item is filled in only after the whole block has been accepted; a rejected drive leaves
    // its fields as they were.
    const auto identity = smartIdentity(identify);
    if (!identity)
        return false;
    item.model = identity->model;
    item.serial = identity->serial;
    item.firmware = identity->firmware;
    // The key ties a record to the drive rather than to its device name, which may change: model
    // "ABC" with serial "123" gives "ABC-123".
    item.key = item.model + QLatin1Char('-') + item.serial;
    item.bsd = item.obj.bsd;
    return true;
}

void SMARTStatCollector::update(SMARTStatCollectorItem& item) {
    ATASMARTInterface* drive = item.smartInterface.get();
    if (!drive)
        return;
    // Only reads: SMART and attribute autosave are left as the drive has them.
    QByteArray data, thresholds;
    bool exceeded = false;
    ATAResult result = drive->returnStatus(exceeded);
    const char* step = "status";
    if (result == ATAResult::Ok) {
        item.overallStatus = exceeded;
        // Set before the data is read, so a verdict counts even when the later commands or the
        // checksums fail.
        item.verdictRead = true;
        step = "data";
        result = drive->readData(data);
    }
    if (result == ATAResult::Ok) {
        step = "thresholds";
        result = drive->readThresholds(thresholds);
    }
    // A failed command ends this read; what was read before stays.
    if (result != ATAResult::Ok) {
        if (result == ATAResult::TimedOut)
            DLog(QStringLiteral("SMART %1 of %2 timed out").arg(QLatin1String(step), item.bsd));
        return;
    }
    // Both blocks are checked before any attribute is touched, so readings and thresholds from a
    // bad block never mix with good ones.
    if (!smartValidateReadData(data) || !smartValidateReadData(thresholds))
        return;
    const auto* dataBytes = reinterpret_cast<const uint8_t*>(data.constData());
    const auto* thresholdBytes = reinterpret_cast<const uint8_t*>(thresholds.constData());
    for (int n = 0; n < kAttributeEntries; ++n) {
        const uint8_t* entry = dataBytes + kFirstEntry + n * kEntrySize;
        // Id 0 marks an unused slot. Attributes are not removed here, so one the drive stops
        // listing keeps its last reading.
        if (entry[0] == 0)
            continue;
        item.attributeWithID(entry[0]).updateWithAttribute(entry,
                                                           thresholdBytes + kFirstEntry + n * kEntrySize);
    }
}

void SMARTStatCollector::loadDisks() {
    for (const ATASMARTService& service : backing().smartCapableServices()) {
        auto item = std::make_unique<SMARTStatCollectorItem>();
        item->obj = service;
        createPlugin(*item);
        // A failed open needs no test of its own: the interface is then null and isSupported
        // returns false.
        if (isSupported(*item)) {
            auto same = std::find_if(_items.begin(), _items.end(),
                                     [&](const auto& known) { return known->key == item->key; });
            if (same != _items.end()) {
                SMARTStatCollectorItem& known = **same;
                known.model = item->model;
                known.serial = item->serial;
                known.bsd = item->bsd;
                known.obj = item->obj;
                known.loadModelDefinition();
                // Attributes read earlier carry names from the previous definition, so they are
                // named again. Their values wait for the next updateStats.
                known.loadAttributeNames();
            } else {
                item->loadModelDefinition();
                update(*item);
                destroyPlugin(*item);
                _items.push_back(std::move(item));
                // The item has been moved into the list and is null now, so it must not reach the
                // destroyPlugin below, which dereferences it.
                continue;
            }
        }
        destroyPlugin(*item);
    }
}

void SMARTStatCollector::updateStats() {
    for (const auto& item : _items) {
        createPlugin(*item);
        // Returns at once when the open failed, leaving the drive's previous readings.
        update(*item);
        destroyPlugin(*item);
    }
}

QVariantMap SMARTStatCollector::statusRow(const SMARTStatCollectorItem& item) {
    QVariantList attributes;
    for (const auto& [id, attribute] : item.attributes) {
        const SMARTCurrentValue& reading = attribute.currentValue;
        // The numbers travel as decimal text without a fraction, so a current value of 100 is sent
        // as "100".
        QVariantMap row{{QStringLiteral("f"), QString::number(reading.flag)},
                        {QStringLiteral("c"), QString::number(reading.current, 'f', 0)},
                        {QStringLiteral("w"), QString::number(reading.worst, 'f', 0)},
                        {QStringLiteral("th"), QString::number(reading.threshold, 'f', 0)},
                        {QStringLiteral("t"), QStringLiteral("0")}};
        if (attribute.value)
            row.insert(QStringLiteral("value"), *attribute.value);
        attributes.append(row);
    }
    QVariantMap row{{QStringLiteral("key"), item.bsd}, {QStringLiteral("attributes"), attributes}};
    // A verdict never read is left out rather than sent as "not exceeded": the menu would show
    // a drive whose status call failed or timed out as passing.
    if (item.verdictRead)
        row.insert(QStringLiteral("status"), item.overallStatus);
    return row;
}

std::optional<QVariantMap> SMARTStatCollector::overview() {
    QVariantList drives;
    for (const auto& item : _items) {
        QVariantMap drive;
        if (!item->model.isEmpty())
            drive.insert(QStringLiteral("model"), item->model);
        // Present only as the text "1", whereas statusRow sends a boolean and also reports a
        // verdict of false.
        if (item->overallStatus)
            drive.insert(QStringLiteral("status"), QStringLiteral("%1").arg(int(item->overallStatus)));
        if (!item->firmware.isEmpty())
            drive.insert(QStringLiteral("firmware"), item->firmware);
        if (!item->serial.isEmpty())
            drive.insert(QStringLiteral("serial"), item->serial);
        QVariantList attributes;
        for (const auto& [id, attribute] : item->attributes) {
            QVariantMap row{{QStringLiteral("id"), QString::number(id)}};
            if (attribute.value)
                row.insert(QStringLiteral("value"), *attribute.value);
            if (!attribute.name.isEmpty())
                row.insert(QStringLiteral("name"), attribute.name);
            attributes.append(row);
        }
        drive.insert(QStringLiteral("attributes"), attributes);
        drives.append(drive);
    }
    // With no drives the result is still a map, holding an empty "items" list.
    return QVariantMap{{QStringLiteral("items"), drives}};
}

} // namespace OXT_NS
