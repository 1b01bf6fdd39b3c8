#pragma once

// The daemon's SMART reader. It finds the drives that answer ATA SMART (platform/ATASmart.h),
// keeps per drive its model, serial number, firmware, device name, verdict and attributes,
// and reads them again when asked. Attribute names and value formats come from SMARTTables.h.
// Reading never changes a drive: only read commands are sent. Main thread only; each read opens
// and closes the drive around its commands.

#include "ATASmart.h"
#include "OXTNamespace.h"
#include "SMARTTables.h"
#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

// A drive's facts from its 512-byte identify data.
struct SMARTIdentity {
    QString model;    // word-swapped as ATA stores text, whitespace trimmed
    QString serial;   // as its bytes stand in the identify data, whitespace trimmed
    QString firmware; // word-swapped; empty when it is no valid text
};
// Nothing when the block is not valid identify data (signature 0xA5 in byte 510 and all bytes
// adding up to 0), the drive has no SMART feature set, or its model or serial is no valid text.
std::optional<SMARTIdentity> smartIdentity(const QByteArray& identify);
// The checksum of a 512-byte SMART data, thresholds or identify block: all its bytes add up
// to 0 modulo 256. A block of 0xFF bytes only (what a bridge that passes no command on hands
// back) adds up too, but holds nothing read from the drive: it fails.
bool smartValidateReadData(const QByteArray& block);

struct SMARTCurrentValue {
    int flag = 0; // 16 bits
    double current = 0;
    double worst = 0;
    double threshold = 0;
    double time = 0; // never set
};

class SMARTStatCollectorAttribute {
public:
    explicit SMARTStatCollectorAttribute(int attributeID) : attributeID(attributeID) {}

    int attributeID;
    QString name;
    std::optional<QString> value; // the formatted raw value
    int format = kSMARTDefaultFormat;
    SMARTCurrentValue currentValue;

    int defaultFormat() const { return smartDefaultFormat(attributeID); }
    // Name and, when the definition has an entry for the id, format.
    void loadNameWithDefinition(const SMARTDriveDefinition* definition);
    // One 12-byte entry of the SMART data and the thresholds entry of the same position.
    void updateWithAttribute(const uint8_t* entry, const uint8_t* threshold);
};

class SMARTStatCollectorItem : public StatCollectorItem {
public:
    std::map<int, SMARTStatCollectorAttribute> attributes; // by attribute id
    QString firmware;
    QString serial;
    QString model;
    QString bsd;                // the whole disk's device name, such as sda; empty when unknown
    QString key;                // model "-" serial
    bool overallStatus = false; // the last status call reported an exceeded threshold
    // A status call has answered with a verdict. Until then `overallStatus` says nothing: the
    // drive is neither passing nor failing.
    bool verdictRead = false;
    const SMARTDriveDefinition* definition = nullptr;
    std::unique_ptr<ATASMARTInterface> smartInterface; // open only during a read
    ATASMARTService obj;

    // The value of the first attribute named exactly "Temperature" that has one.
    std::optional<QString> temperature() const;
    void loadModelDefinition();
    void loadAttributeNames();
    // The attribute of `id`, created (named from the definition) when the drive had none.
    SMARTStatCollectorAttribute& attributeWithID(int id);
};

class SMARTStatCollector : public StatCollector {
public:
    // The drives of `backing`; without one, those of the machine (or of $OXTAL_SYSROOT).
    explicit SMARTStatCollector(std::unique_ptr<ATASMARTBacking> backing = nullptr);
    ~SMARTStatCollector() override;

    // Builds the drive list, reading each drive once as it is found. Drives that appear later
    // are not found.
    virtual void loadDisks();
    // Reads every known drive again.
    void updateStats() override;

    const std::vector<std::unique_ptr<SMARTStatCollectorItem>>& items() const { return _items; }
    // {"items": [{"model", "status" (only when exceeded), "firmware", "serial", "attributes":
    // [{"id", "value", "name"}]}]}.
    std::optional<QVariantMap> overview() override;
    // The drive's row of the daemon's "smartStatus": {"key": its device name, "status": the
    // exceeded-threshold verdict, present only once a status call answered, "attributes": one
    // {"f", "c", "w", "th", "t", "value" (when set)} per attribute}.
    static QVariantMap statusRow(const SMARTStatCollectorItem& item);

    bool createPlugin(SMARTStatCollectorItem& item);
    void destroyPlugin(SMARTStatCollectorItem& item);
    // Reads the identify data of an open drive and takes its model, serial, firmware and key.
    bool isSupported(SMARTStatCollectorItem& item);
    // Reads the verdict, data and thresholds of an open drive.
    void update(SMARTStatCollectorItem& item);

protected:
    std::vector<std::unique_ptr<SMARTStatCollectorItem>> _items;

private:
    ATASMARTBacking& backing();

    std::unique_ptr<ATASMARTBacking> _backing;
};

} // namespace OXT_NS
