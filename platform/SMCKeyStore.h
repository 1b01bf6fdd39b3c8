#pragma once

// The keys an SMC answers, behind the user client of SMC.h. Three backings:
//
//  - FixtureSMCKeyStore: a key store file, one key a line ("TC0D sp78 3a40", value bytes in
//    hexadecimal, most significant first, and optionally the attribute byte), "#" comments.
//    Writes go back into the file, to keys whose attributes allow writing (0x40).
//  - the applesmc driver's sysfs: its temperatures under the keys the driver labels them with,
//    its fans as F<n>Ac/Mn/Mx/ID and FNum; a fan's minimum is written to fan<n>_min.
//  - hwmon: keys synthesised from the sensors (processor package and cores, graphics, memory,
//    chipset and board temperatures, fans, a few named voltages), named as an emulated SMC names
//    them. Nothing is written.
//
// Parsing and synthesis take text and numbers; files are read in SMCKeyStore.cpp only.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

struct SMCKeyInfo {
    quint32 dataSize = 0;
    quint32 dataType = 0;
    quint8 dataAttributes = 0;
};

// SMC key attributes the stores use.
constexpr quint8 kSMCAttributeReadable = 0x80;
constexpr quint8 kSMCAttributeWritable = 0x40;

class SMCKeyStore {
public:
    virtual ~SMCKeyStore() = default;

    virtual int count() const = 0;
    // The key code at an index in 0 ... count() - 1.
    virtual std::optional<quint32> keyAtIndex(int index) const = 0;
    virtual std::optional<SMCKeyInfo> info(quint32 key) const = 0;
    // The value now, dataSize bytes; nothing when it cannot be read now.
    virtual std::optional<QByteArray> value(quint32 key) = 0;
    // kSMCReturnSuccess, or why not (an unknown key, a key that cannot be written, a size that
    // differs from the key's).
    virtual int write(quint32 key, const QByteArray& bytes) = 0;
    // A synthesised SMC, which the system treats as an emulated one ("FakeSMC").
    virtual bool emulated() const { return false; }
};

// Four characters as a key or type code, first character most significant; a shorter text is
// padded with blanks ("ui8" is "ui8 "), as the SMC's own type codes are.
quint32 smcCode(QByteArrayView text);
QByteArray smcCodeText(quint32 code);

// Pairs of characters as bytes, each pair read as a hexadecimal number as far as its characters
// are digits ("1g" is 0x01, "g1" 0); an odd last character is left out. At most `most` bytes.
QByteArray smcHexPairs(QByteArrayView text, qsizetype most);

// A number in an SMC data type of `size` bytes, most significant byte first: the unsigned
// "fpXY" and signed "spXY" fixed-point types (X integer and Y fraction bits, hexadecimal
// digits), "ui8 ", "ui16", "ui32", "si8 ", "si16". Nothing for another type, a size the type
// does not have, or a value it cannot hold (negative for the unsigned types).
std::optional<QByteArray> encodeSMCNumber(double value, quint32 type, quint32 size);
// The inverse, for the same types.
std::optional<double> decodeSMCNumber(const QByteArray& bytes, quint32 type);

// One key of a store kept in memory.
struct SMCStoredKey {
    quint32 key = 0;
    SMCKeyInfo info;
    QByteArray value;
};

// A store of keys in memory, in a fixed order; the base of every backing.
class SMCKeyTable : public SMCKeyStore {
public:
    explicit SMCKeyTable(std::vector<SMCStoredKey> keys = {});
    int count() const override { return int(_keys.size()); }
    std::optional<quint32> keyAtIndex(int index) const override;
    std::optional<SMCKeyInfo> info(quint32 key) const override;
    std::optional<QByteArray> value(quint32 key) override;
    int write(quint32 key, const QByteArray& bytes) override;

protected:
    SMCStoredKey* find(quint32 key);
    const SMCStoredKey* find(quint32 key) const;
    // The write check every store shares: kSMCReturnSuccess when the key takes these bytes.
    int writable(quint32 key, const QByteArray& bytes) const;
    std::vector<SMCStoredKey> _keys;

private:
    QHash<quint32, int> _index;
};

// The lines of a key store file; a malformed line is skipped and named in `problems`.
struct SMCKeyStoreFile {
    std::vector<SMCStoredKey> keys;
    std::vector<int> lines; // the line (from 0) of each key
    QStringList problems;
};
SMCKeyStoreFile parseSMCKeyStore(QByteArrayView text);
QByteArray formatSMCKeyLine(const SMCStoredKey& key);

class FixtureSMCKeyStore : public SMCKeyTable {
public:
    // Reads the file once; nothing when it cannot be read.
    static std::unique_ptr<FixtureSMCKeyStore> open(const QString& path);
    int write(quint32 key, const QByteArray& bytes) override;
    const QString& path() const { return _path; }

private:
    FixtureSMCKeyStore(QString path, QList<QByteArray> lines, SMCKeyStoreFile file);
    QString _path;
    QList<QByteArray> _lines;
    std::vector<int> _keyLines;
};

// ---- keys synthesised from sensor files

// A sensor file the synthesised keys are read from, and how its reading becomes the key's value.
struct SMCSensorSource {
    enum Kind {
        Constant,     // `constant` as it is
        Millidegrees, // hwmon temperature → "sp78"
        Millivolts,   // hwmon voltage → "sp5a"
        Revolutions,  // fan speed in rpm → "fpe2"
    };
    Kind kind = Constant;
    QString path;      // the file read (for every kind but Constant)
    QString writePath; // where a write of the key goes (revolutions), or none
    QByteArray constant;
};

struct SMCSynthesisedKey {
    SMCStoredKey stored; // key, info and (for constants) value
    SMCSensorSource source;
};

// One hwmon chip as the synthesis sees it: its folder, its "name", and its attribute files (name
// → text, for the labels; inputs are named only).
struct HwmonChip {
    QString folder;
    QString name;
    QHash<QString, QString> labels; // "temp1_label" → "Package id 0"
    QStringList inputs;             // "temp1_input", "fan1_input", "in0_input", "fan1_min", ...
};

// The keys an emulated SMC offers for these chips, in chip order.
std::vector<SMCSynthesisedKey> synthesiseHwmonKeys(const std::vector<HwmonChip>& chips);
// The keys of the applesmc driver's folder: temperatures by their labels, fans, FNum.
std::vector<SMCSynthesisedKey> synthesiseAppleSMCKeys(const HwmonChip& device);

// The chips below a folder laid out like /sys/class/hwmon, in name order.
std::vector<HwmonChip> readHwmonChips(const QString& folder);
HwmonChip readSensorFolder(const QString& folder);

// A store of synthesised keys: values are read from their files at each read.
class SensorFileKeyStore : public SMCKeyTable {
public:
    SensorFileKeyStore(std::vector<SMCSynthesisedKey> keys, bool emulated);
    std::optional<QByteArray> value(quint32 key) override;
    int write(quint32 key, const QByteArray& bytes) override;
    bool emulated() const override { return _emulated; }

private:
    QHash<quint32, SMCSensorSource> _sources;
    bool _emulated;
};

// Whether any chip below the folder has sensors the synthesis turns into keys. Cheap: it reads
// chip names and lists folders, never a sensor.
bool hwmonHasSensors(const QString& folder);

} // namespace OXT_NS
