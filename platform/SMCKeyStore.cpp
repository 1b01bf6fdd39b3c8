/*
 * Turns a key store file or Linux sensor files into tables of SMC keys and answers reads and
 * writes from them. The key store file is parsed into keys whose values stay in memory and are
 * saved back on a write. Sensor folders are first read into chips, the chips are turned into keys
 * with a source each, and a sensor's file is read anew at each request. Both stores build on
 * SMCKeyTable, which finds keys and checks writes. The stores take no lock, so callers must keep
 * calls on one store apart.
 */
#include "SMCKeyStore.h"

#include "DLog.h"
#include "Paths.h"
#include "SMC.h"
#include "TextScan.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace OXT_NS {

// ---- codes and numbers

quint32 smcCode(QByteArrayView text) {
    // Short text is padded with spaces and anything past four characters is ignored: "ui8" gives
    // 0x75693820, the same code as "ui8 ".
    quint32 code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | quint8(i < text.size() ? text[i] : ' ');
    return code;
}

// The reverse of smcCode(), always four bytes long, with the padding spaces still in place.
QByteArray smcCodeText(quint32 code) {
    QByteArray text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (8 * (3 - i))) & 0xFF);
    return text;
}

namespace {

struct NumberFormat {
    bool isSigned = false;
    int size = 0;         // bytes
    int fractionBits = 0; // fixed point
};

// Reads the layout of a number out of its type code; nothing for types that are not numbers, such
// as "{fds". "fpe2" has 14 integer and 2 fraction bits, "sp78" has 7 and 8 beside its sign.
std::optional<NumberFormat> numberFormat(quint32 type) {
    const QByteArray text = smcCodeText(type);
    if (text == "ui8 ")
        return NumberFormat{false, 1, 0};
    if (text == "ui16")
        return NumberFormat{false, 2, 0};
    if (text == "ui32")
        return NumberFormat{false, 4, 0};
    if (text == "si8 ")
        return NumberFormat{true, 1, 0};
    if (text == "si16")
        return NumberFormat{true, 2, 0};
    // fpXY: X integer and Y fraction bits of 16; spXY: a sign bit, then X and Y of 15.
    const bool fp = text.startsWith("fp"), sp = text.startsWith("sp");
    const int whole = hexDigitValue(text[2]), fraction = hexDigitValue(text[3]);
    // The digits must fill the 16 bits exactly: "sp78" passes with 15, "sp88" does not.
    if ((fp || sp) && whole >= 0 && fraction >= 0 && whole + fraction == (fp ? 16 : 15))
        return NumberFormat{sp, 2, fraction};
    return std::nullopt;
}

} // namespace

// Lenient, unlike the parser of the key store file: a pair stops at its first bad digit and keeps
// what it has, and an odd last character is ignored. "1f4z7" gives the bytes 1f and 04.
QByteArray smcHexPairs(QByteArrayView text, qsizetype most) {
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < text.size() && bytes.size() < most; i += 2) {
        int byte = 0;
        for (qsizetype j = i; j < i + 2; ++j) {
            const int digit = hexDigitValue(text[j]);
            if (digit < 0)
                break;
            byte = byte * 16 + digit;
        }
        bytes.append(char(byte));
    }
    return bytes;
}

// Big-endian fixed point, or nothing when the type is no number, the size is not the type's, or
// the value does not fit. Values out of range are refused here, not clamped; a caller that wants
// the end of the range clamps first.
std::optional<QByteArray> encodeSMCNumber(double value, quint32 type, quint32 size) {
    const auto format = numberFormat(type);
    if (!format || quint32(format->size) != size || !std::isfinite(value))
        return std::nullopt;
    // Scaling by the fraction bits makes a whole number: 45.5 as "sp78" is 45.5 * 256 = 11648,
    // stored as 2d 80.
    const double raw = std::round(std::ldexp(value, format->fractionBits));
    const int bits = 8 * format->size;
    const double lowest = format->isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double highest = format->isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    if (raw < lowest || raw > highest)
        return std::nullopt;
    // Going through qint64 gives a negative number its two's complement, and the mask cuts it to
    // the type's width: -1 as "sp78" is -256, stored as ff 00. A shift by 64 would be undefined,
    // hence the separate case.
    const quint64 word = quint64(qint64(raw)) & (bits == 64 ? ~0ull : ((1ull << bits) - 1));
    QByteArray bytes(format->size, '\0');
    for (int i = 0; i < format->size; ++i)
        bytes[i] = char((word >> (8 * (format->size - 1 - i))) & 0xFF);
    return bytes;
}

std::optional<double> decodeSMCNumber(const QByteArray& bytes, quint32 type) {
    const auto format = numberFormat(type);
    if (!format || bytes.size() != format->size)
        return std::nullopt;
    quint64 word = 0;
    for (char byte : bytes)
        word = (word << 8) | quint8(byte);
    const int bits = 8 * format->size;
    // With the sign bit set, the unsigned word is 2^bits too high: ff 00 reads as 65280, less
    // 65536 is -256, and divided by 256 that is -1.
    double raw = double(word);
    if (format->isSigned && (word >> (bits - 1)))
        raw -= std::ldexp(1.0, bits);
    return std::ldexp(raw, -format->fractionBits);
}

// ---- a table in memory

SMCKeyTable::SMCKeyTable(std::vector<SMCStoredKey> keys) : _keys(std::move(keys)) {
    // A repeated key: the first one answers.
    for (int i = 0; i < int(_keys.size()); ++i)
        if (!_index.contains(_keys[i].key))
            _index.insert(_keys[i].key, i);
}

// Goes by the row in the list and not through the index, so a repeated key still has a place of
// its own here.
std::optional<quint32> SMCKeyTable::keyAtIndex(int index) const {
    if (index < 0 || index >= count())
        return std::nullopt;
    return _keys[index].key;
}

// The pointer leads into _keys and holds only while that vector is not resized.
// FixtureSMCKeyStore::write() also derives the row number from it.
SMCStoredKey* SMCKeyTable::find(quint32 key) {
    const auto found = _index.constFind(key);
    return found == _index.cend() ? nullptr : &_keys[*found];
}

const SMCStoredKey* SMCKeyTable::find(quint32 key) const {
    const auto found = _index.constFind(key);
    return found == _index.cend() ? nullptr : &_keys[*found];
}

std::optional<SMCKeyInfo> SMCKeyTable::info(quint32 key) const {
    const SMCStoredKey* stored = find(key);
    if (!stored)
        return std::nullopt;
    return stored->info;
}

// The value held in memory; SensorFileKeyStore has its own value() that reads the sensor instead.
std::optional<QByteArray> SMCKeyTable::value(quint32 key) {
    const SMCStoredKey* stored = find(key);
    if (!stored)
        return std::nullopt;
    return stored->value;
}

// Checks a write without making it, so that both stores can refuse before they touch a file. The
// order fixes the answer: a read-only key given the wrong size reports the missing privilege, not
// the size.
int SMCKeyTable::writable(quint32 key, const QByteArray& bytes) const {
    const SMCStoredKey* stored = find(key);
    if (!stored)
        return kSMCReturnNotFound;
    if (!(stored->info.dataAttributes & kSMCAttributeWritable))
        return kSMCReturnNotPrivileged;
    if (quint32(bytes.size()) != stored->info.dataSize)
        return kSMCReturnBadArgument;
    return kSMCReturnSuccess;
}

int SMCKeyTable::write(quint32 key, const QByteArray& bytes) {
    const int status = writable(key, bytes);
    // find() cannot return null here, since writable() has just found the key.
    if (status == kSMCReturnSuccess)
        find(key)->value = bytes;
    return status;
}

// ---- the key store file

SMCKeyStoreFile parseSMCKeyStore(QByteArrayView text) {
    // A bad line is reported and skipped, and parsing goes on with the next. Line numbers count
    // from 1 in problems but from 0 in lines, where they serve as indexes.
    SMCKeyStoreFile file;
    const QList<QByteArray> lines = QByteArray(text.data(), text.size()).split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // simplified() turns tabs and runs of blanks into single spaces, so splitting yields no
        // empty fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        auto problem = [&](const char* what) {
            file.problems << QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(what));
        };
        if (fields.size() < 3 || fields.size() > 4) {
            problem("not \"key type value [attributes]\"");
            continue;
        }
        if (fields[0].size() > 4 || fields[1].size() > 4) {
            problem("a key or type longer than four characters");
            continue;
        }
        SMCStoredKey key;
        key.key = smcCode(fields[0]);
        key.info.dataType = smcCode(fields[1]);
        // A lone "-" stands for an empty value, which leaves the key with size 0.
        if (fields[2] != "-") {
            key.value = QByteArray::fromHex(fields[2]);
            // fromHex() passes over characters that are not hexadecimal, so the bytes are turned
            // back into text and compared: "zz41" decodes to 41 alone and fails the comparison.
            if (fields[2].size() % 2 != 0 || key.value.toHex() != fields[2].toLower() ||
                key.value.size() > 32) {
                problem("the value is not up to 32 bytes in hexadecimal");
                continue;
            }
        }
        // The file gives no size of its own: the value's length becomes the key's size, and later
        // writes must match it.
        key.info.dataSize = quint32(key.value.size());
        // Without a fourth field the key can be read but not written.
        key.info.dataAttributes = kSMCAttributeReadable;
        if (fields.size() == 4) {
            bool ok = false;
            const uint attributes = fields[3].toUInt(&ok, 16);
            if (!ok || attributes > 0xFF) {
                problem("the attributes are not one byte in hexadecimal");
                continue;
            }
            key.info.dataAttributes = quint8(attributes);
        }
        // Both lists grow together: the key at a position came from the line at the same position,
        // which is how a write finds the line to replace.
        file.keys.push_back(std::move(key));
        file.lines.push_back(n);
    }
    return file;
}

// The reverse of parsing one line. Padding spaces are trimmed from key and type, as smcCode() puts
// them back, and attributes take two digits, so 4 becomes "04".
QByteArray formatSMCKeyLine(const SMCStoredKey& key) {
    const QByteArray value = key.value.isEmpty() ? QByteArray("-") : key.value.toHex();
    return smcCodeText(key.key).trimmed() + ' ' + smcCodeText(key.info.dataType).trimmed() + ' ' + value +
           ' ' + QByteArray::number(key.info.dataAttributes, 16).rightJustified(2, '0');
}

// Null only when the file cannot be opened. A file with bad lines, or with none that count, still
// gives a store.
std::unique_ptr<FixtureSMCKeyStore> FixtureSMCKeyStore::open(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DLog("SMC: cannot read the key store %1", path);
        return nullptr;
    }
    const QByteArray text = file.readAll();
    SMCKeyStoreFile parsed = parseSMCKeyStore(text);
    for (const QString& problem : parsed.problems)
        DLog("SMC: key store %1, %2: skipped", path, problem);
    // The text is split at the same character as in the parser, so the recorded line numbers fit
    // this list.
    return std::unique_ptr<FixtureSMCKeyStore>(
        new FixtureSMCKeyStore(path, text.split('\n'), std::move(parsed)));
}

FixtureSMCKeyStore::FixtureSMCKeyStore(QString path, QList<QByteArray> lines, SMCKeyStoreFile file)
    : SMCKeyTable(std::move(file.keys)), _path(std::move(path)), _lines(std::move(lines)),
      _keyLines(std::move(file.lines)) {}

// Changes the file first and memory after, so that a failed save leaves the store as it was and
// still in step with the file.
int FixtureSMCKeyStore::write(quint32 key, const QByteArray& bytes) {
    const int status = writable(key, bytes);
    if (status != kSMCReturnSuccess)
        return status;
    SMCStoredKey* stored = find(key);
    SMCStoredKey written = *stored;
    written.value = bytes;
    QList<QByteArray> lines = _lines;
    // The distance from the start of _keys is the key's row, and _keyLines turns that into its
    // line. Comments, blank lines and skipped lines are saved back unchanged.
    lines[_keyLines[stored - _keys.data()]] = formatSMCKeyLine(written);
    // The file changes whole or not at all.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines.join('\n')) < 0 || !file.commit())
        return kSMCReturnError;
    _lines = std::move(lines);
    stored->value = bytes;
    return kSMCReturnSuccess;
}

// ---- keys synthesised from sensor files

namespace {

constexpr quint32 kTypeSP78 = 0x73703738; // "sp78"
constexpr quint32 kTypeSP5A = 0x73703561; // "sp5a"
constexpr quint32 kTypeFPE2 = 0x66706532; // "fpe2"
constexpr quint32 kTypeUI8 = 0x75693820;  // "ui8 "
constexpr quint32 kTypeFDS = 0x7b666473;  // "{fds", a fan's description
constexpr int kMostNumbered = 10;         // one digit in a four-character key
constexpr int kMostFans = 36;             // F0 ... F9, FA ... FZ

SMCSynthesisedKey sensorKey(const QByteArray& name, quint32 type, SMCSensorSource::Kind kind,
                            const QString& path, bool writable = false) {
    SMCSynthesisedKey key;
    key.stored.key = smcCode(name);
    // The size is 2 because the types used with sensors, "sp78", "sp5a" and "fpe2", are all 16
    // bits wide. The stored value stays empty; the reading comes from the source.
    key.stored.info = {2, type, quint8(kSMCAttributeReadable | (writable ? kSMCAttributeWritable : 0))};
    key.source.kind = kind;
    key.source.path = path;
    if (writable)
        key.source.writePath = path;
    return key;
}

SMCSynthesisedKey constantKey(const QByteArray& name, quint32 type, const QByteArray& value) {
    SMCSynthesisedKey key;
    key.stored.key = smcCode(name);
    key.stored.info = {quint32(value.size()), type, kSMCAttributeReadable};
    key.stored.value = value;
    key.source.constant = value;
    return key;
}

// "F0" ... "F9", "FA" ... "FZ": the fan's two first key characters, as the client counts fans.
QByteArray fanPrefix(int fan) {
    // Fan 9 is "F9", fan 10 is "FA" and fan 35 is "FZ". Callers must stop there, as appendFans()
    // does with kMostFans.
    return QByteArray("F") + char(fan < 10 ? '0' + fan : 'A' + (fan - 10));
}

// A fan's description: four bytes of kind, zone and place (none here), then its name.
QByteArray fanDescription(const QString& name) {
    // Cut or padded to 12 characters, so a description is always 16 bytes and fits the record's
    // 32.
    QByteArray text = name.toLatin1().left(12);
    return QByteArray(4, '\0') + text.leftJustified(12, ' ');
}

// The numbers N of the files "<prefix>N<suffix>" among the inputs, ascending.
QList<int> numbered(const HwmonChip& chip, const QString& prefix,
                    const QString& suffix = QStringLiteral("_input")) {
    // Sorted as numbers, so that temp2_input comes before temp10_input whatever order the folder
    // listed them in.
    QList<int> numbers;
    for (const QString& input : chip.inputs) {
        if (!input.startsWith(prefix) || !input.endsWith(suffix))
            continue;
        bool ok = false;
        // What lies between prefix and suffix: "temp10_input" has 12 characters, less 4 and 6
        // leaves "10". Text that is no number is dropped.
        const int n = input.mid(prefix.size(), input.size() - prefix.size() - suffix.size()).toInt(&ok);
        if (ok)
            numbers << n;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString attribute(const QString& prefix, int n, const char* suffix) {
    return QStringLiteral("%1%2%3").arg(prefix).arg(n).arg(QLatin1String(suffix));
}

// Adds up to four keys for each fan: speed and description always, minimum and maximum when the
// chip has those files. `fans` runs on from chip to chip, so fan numbers do not repeat, and it
// ends as the count that FNum reports.
void appendFans(const HwmonChip& chip, int& fans, std::vector<SMCSynthesisedKey>& keys,
                bool minimumWritable) {
    for (int n : numbered(chip, QStringLiteral("fan"))) {
        if (fans >= kMostFans)
            return;
        const QByteArray prefix = fanPrefix(fans++);
        const QString base = chip.folder + QLatin1Char('/');
        keys.push_back(sensorKey(prefix + "Ac", kTypeFPE2, SMCSensorSource::Revolutions,
                                 base + attribute(QStringLiteral("fan"), n, "_input")));
        QString label = chip.labels.value(attribute(QStringLiteral("fan"), n, "_label"));
        if (label.isEmpty())
            label = chip.name;
        keys.push_back(constantKey(prefix + "ID", kTypeFDS, fanDescription(label)));
        const QString minimum = attribute(QStringLiteral("fan"), n, "_min");
        if (chip.inputs.contains(minimum))
            keys.push_back(sensorKey(prefix + "Mn", kTypeFPE2, SMCSensorSource::Revolutions, base + minimum,
                                     minimumWritable));
        const QString maximum = attribute(QStringLiteral("fan"), n, "_max");
        if (chip.inputs.contains(maximum))
            keys.push_back(sensorKey(prefix + "Mx", kTypeFPE2, SMCSensorSource::Revolutions, base + maximum));
    }
}

enum class ChipKind { Processor, Graphics, Chipset, Memory, Board, Skipped };

// Sorts a chip by its driver name. A name on none of the lists counts as the board's, so "acpitz"
// gives ambient temperatures; the device pattern is case-sensitive and its "AC" does not catch it.
ChipKind chipKind(const QString& name) {
    static const QStringList processors = {QStringLiteral("coretemp"), QStringLiteral("k10temp"),
                                           QStringLiteral("zenpower"), QStringLiteral("cpu_thermal")};
    static const QStringList graphics = {QStringLiteral("amdgpu"), QStringLiteral("radeon"),
                                         QStringLiteral("nouveau"), QStringLiteral("i915"),
                                         QStringLiteral("xe")};
    static const QStringList memory = {QStringLiteral("jc42"), QStringLiteral("spd5118"),
                                       QStringLiteral("ee1004")};
    // Drives, radios and batteries have hwmon sensors too; none of them is the board's.
    static const QRegularExpression devices(
        QStringLiteral("^(nvme|drivetemp|iwlwifi|ath\\d|mt7|BAT|AC|ADP|ucsi|hidpp|applesmc)"));
    if (processors.contains(name))
        return ChipKind::Processor;
    if (graphics.contains(name))
        return ChipKind::Graphics;
    if (name.startsWith(QLatin1String("pch_")))
        return ChipKind::Chipset;
    if (memory.contains(name))
        return ChipKind::Memory;
    if (devices.match(name).hasMatch())
        return ChipKind::Skipped;
    return ChipKind::Board;
}

// The key of a named voltage, as an emulated SMC names them; nothing for one it does not name.
QByteArray voltageKey(ChipKind kind, const QString& label, int& cores, int graphics) {
    // Brings the spellings together before comparing: "+3.3V" becomes "3.3v" and "CPU Core"
    // becomes "cpucore".
    QString l = label.toLower();
    l.remove(QLatin1Char('+')).remove(QLatin1Char(' '));
    // A graphics chip is settled here whatever its label, so that none of its voltages takes a
    // board key. `graphics` is the number of the current card and is advanced by the caller,
    // whereas `cores` is advanced below.
    if (kind == ChipKind::Graphics)
        return l == QLatin1String("vddgfx") && graphics < kMostNumbered
                   ? "VC" + QByteArray::number(graphics) + "G"
                   : QByteArray();
    if ((l == QLatin1String("vcore") || l == QLatin1String("cpucore") || l == QLatin1String("cpuvcore")) &&
        cores < kMostNumbered)
        return "VC" + QByteArray::number(cores++) + "C";
    if (l == QLatin1String("3.3v") || l == QLatin1String("3v3") || l == QLatin1String("3vcc"))
        return "VV2S";
    if (l == QLatin1String("3vsb"))
        return "VV7S";
    if (l == QLatin1String("5v") || l == QLatin1String("5vcc"))
        return "VV1S";
    if (l == QLatin1String("12v"))
        return "VV9S";
    if (l == QLatin1String("vbat"))
        return "VP0R";
    return {};
}

} // namespace

std::vector<SMCSynthesisedKey> synthesiseHwmonKeys(const std::vector<HwmonChip>& chips) {
    std::vector<SMCSynthesisedKey> keys;
    QSet<quint32> taken;
    // The first sensor to claim a key keeps it. On a machine with two processors both packages ask
    // for TCPC, and the first chip's answers.
    auto add = [&](SMCSynthesisedKey key) {
        if (!taken.contains(key.stored.key)) {
            taken.insert(key.stored.key);
            keys.push_back(std::move(key));
        }
    };
    // The counters outlive each chip, so numbering carries on: two processors of four cores each
    // give TC0D to TC3D and TC4D to TC7D. Voltages count their cores apart, as their keys are a
    // separate series.
    int cores = 0, graphics = 0, dimms = 0, ambient = 0, fans = 0, voltageCores = 0;
    for (const HwmonChip& chip : chips) {
        const ChipKind kind = chipKind(chip.name);
        if (kind == ChipKind::Skipped)
            continue;
        const QString base = chip.folder + QLatin1Char('/');
        bool graphicsDiode = false;
        for (int n : numbered(chip, QStringLiteral("temp"))) {
            const QString input = base + attribute(QStringLiteral("temp"), n, "_input");
            const QString label = chip.labels.value(attribute(QStringLiteral("temp"), n, "_label"));
            QByteArray name;
            switch (kind) {
            case ChipKind::Processor:
                // Labelled cores and dies share one series of ten. Any further one, and any label
                // not named in this case, leaves the name empty, and such a sensor gets no key.
                if (label.startsWith(QLatin1String("Core ")) || label.startsWith(QLatin1String("Tccd")))
                    name = cores < kMostNumbered ? "TC" + QByteArray::number(cores++) + "D" : QByteArray();
                else if (label.isEmpty() || label.startsWith(QLatin1String("Package id")) ||
                         label == QLatin1String("Tctl") || label == QLatin1String("Tdie"))
                    name = "TCPC";
                break;
            case ChipKind::Graphics:
                // Cards past the tenth have no digit left and go without temperature keys.
                if (graphics >= kMostNumbered)
                    break;
                if ((label.isEmpty() || label == QLatin1String("edge")) && !graphicsDiode) {
                    name = "TG" + QByteArray::number(graphics) + "D";
                    graphicsDiode = true;
                } else if (label == QLatin1String("junction") || label == QLatin1String("hotspot")) {
                    name = "TG" + QByteArray::number(graphics) + "H";
                }
                break;
            case ChipKind::Chipset:
                name = "TPCD";
                break;
            case ChipKind::Memory:
                name = dimms < kMostNumbered ? "Tm" + QByteArray::number(dimms++) + "P" : QByteArray();
                break;
            case ChipKind::Board:
                name = ambient < kMostNumbered ? "TA" + QByteArray::number(ambient++) + "P" : QByteArray();
                break;
            case ChipKind::Skipped:
                break;
            }
            if (!name.isEmpty())
                add(sensorKey(name, kTypeSP78, SMCSensorSource::Millidegrees, input));
        }
        for (int n : numbered(chip, QStringLiteral("in"))) {
            const QString label = chip.labels.value(attribute(QStringLiteral("in"), n, "_label"));
            const QByteArray name = voltageKey(kind, label, voltageCores, graphics);
            if (!name.isEmpty())
                add(sensorKey(name, kTypeSP5A, SMCSensorSource::Millivolts,
                              base + attribute(QStringLiteral("in"), n, "_input")));
        }
        std::vector<SMCSynthesisedKey> fanKeys;
        appendFans(chip, fans, fanKeys, false);
        for (auto& key : fanKeys)
            add(std::move(key));
        // Advanced only after the whole chip, so that a card's temperatures and voltage carry the
        // same digit.
        if (kind == ChipKind::Graphics)
            ++graphics;
    }
    // Added only beside other keys: a machine without usable sensors must leave the list empty,
    // since machineSMCKeyStore() takes that as no SMC.
    if (!keys.empty())
        add(constantKey("FNum", kTypeUI8, QByteArray(1, char(fans))));
    return keys;
}

// Fan minimums are writable here, unlike those from hwmon. FNum is added even without fans, so the
// list is never empty.
std::vector<SMCSynthesisedKey> synthesiseAppleSMCKeys(const HwmonChip& device) {
    std::vector<SMCSynthesisedKey> keys;
    int fans = 0;
    appendFans(device, fans, keys, true);
    keys.push_back(constantKey("FNum", kTypeUI8, QByteArray(1, char(fans))));
    // The driver labels each temperature with its SMC key.
    for (int n : numbered(device, QStringLiteral("temp"))) {
        const QString label = device.labels.value(attribute(QStringLiteral("temp"), n, "_label"));
        // Labels of any other length cannot be keys. When a label repeats, the stable sort below
        // keeps the lower-numbered sensor first, and SMCKeyTable answers with that one.
        if (label.size() == 4)
            keys.push_back(
                sensorKey(label.toLatin1(), kTypeSP78, SMCSensorSource::Millidegrees,
                          device.folder + QLatin1Char('/') + attribute(QStringLiteral("temp"), n, "_input")));
    }
    // As the SMC lists them: by key.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.stored.key < b.stored.key; });
    return keys;
}

// ---- reading sensor files

namespace {

// Trimming takes off the newline that ends a sysfs value; with it, labels would fail the
// comparisons and the length test made on them.
std::optional<QByteArray> readSensorFile(const QString& path) {
    auto text = readSystemFile(path);
    if (text)
        *text = text->trimmed();
    return text;
}

// Temperatures and fans count as sensors here, voltages do not.
bool isSensorInput(const QString& name) {
    static const QRegularExpression input(QStringLiteral("^(temp|fan)\\d+_input$"));
    return input.match(name).hasMatch();
}

} // namespace

// Takes in names and labels only, not readings. The inputs also hold the _min and _max files,
// which is where appendFans() looks for them. An unreadable name or label becomes empty text.
HwmonChip readSensorFolder(const QString& folder) {
    HwmonChip chip;
    chip.folder = folder;
    chip.name = QString::fromUtf8(readSensorFile(folder + QStringLiteral("/name")).value_or(QByteArray()));
    static const QRegularExpression attributeName(
        QStringLiteral("^(temp|fan|in)\\d+_(input|label|min|max)$"));
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        if (!attributeName.match(entry).hasMatch())
            continue;
        if (entry.endsWith(QLatin1String("_label")))
            chip.labels.insert(
                entry,
                QString::fromUtf8(readSensorFile(folder + QLatin1Char('/') + entry).value_or(QByteArray())));
        else
            chip.inputs << entry;
    }
    return chip;
}

std::vector<HwmonChip> readHwmonChips(const QString& folder) {
    std::vector<HwmonChip> chips;
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // hwmon2 before hwmon10.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Keys are numbered in this order, so it has to be the same at each open. Shorter names go
        // first, and names of equal length compare as text.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString& name : names)
        chips.push_back(readSensorFolder(dir.filePath(name)));
    return chips;
}

bool hwmonHasSensors(const QString& folder) {
    // Asked at every decoding of some values: plain system calls, no sensor read, and done at
    // the first chip that has one.
    const QByteArray path = QFile::encodeName(folder);
    DIR* chips = ::opendir(path.constData());
    if (!chips)
        return false;
    bool found = false;
    while (!found) {
        const dirent* chip = ::readdir(chips);
        if (!chip)
            break;
        // Passes over "." and ".." as well as hidden entries.
        if (chip->d_name[0] == '.')
            continue;
        const QByteArray chipPath = path + '/' + chip->d_name;
        char name[64] = {};
        const int fd = ::open((chipPath + "/name").constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Reads at most 63 bytes, which usually include the closing newline, hence the trimming
        // below.
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n <= 0 || chipKind(QString::fromUtf8(name, n).trimmed()) == ChipKind::Skipped)
            continue;
        DIR* attributes = ::opendir(chipPath.constData());
        if (!attributes)
            continue;
        while (const dirent* entry = ::readdir(attributes)) {
            const std::string_view file(entry->d_name);
            // The plain text tests come first so that most entries are turned down without
            // building a QString or running the pattern.
            if ((file.starts_with("temp") || file.starts_with("fan")) && file.ends_with("_input") &&
                isSensorInput(QString::fromLatin1(file.data(), qsizetype(file.size())))) {
                // Ends both loops: this one by the break, the outer one by its condition once the
                // folder is closed.
                found = true;
                break;
            }
        }
        ::closedir(attributes);
    }
    ::closedir(chips);
    return found;
}

// ---- the store of synthesised keys

namespace {

std::vector<SMCStoredKey> storedKeys(const std::vector<SMCSynthesisedKey>& keys) {
    std::vector<SMCStoredKey> stored;
    stored.reserve(keys.size());
    for (const auto& key : keys)
        stored.push_back(key.stored);
    return stored;
}

// Keeps the first source of a repeated key, matching SMCKeyTable, so that type and source come
// from the same row.
QHash<quint32, SMCSensorSource> keySources(const std::vector<SMCSynthesisedKey>& keys) {
    QHash<quint32, SMCSensorSource> sources;
    for (const auto& key : keys)
        if (!sources.contains(key.stored.key))
            sources.insert(key.stored.key, key.source);
    return sources;
}

} // namespace

// The keys are read twice, once for the table and once for the sources, and so are not moved from.
SensorFileKeyStore::SensorFileKeyStore(std::vector<SMCSynthesisedKey> keys, bool emulated)
    : SMCKeyTable(storedKeys(keys)), _sources(keySources(keys)), _emulated(emulated) {}

// Reads the sensor's file at each call. A file that is gone or holds no number gives nothing,
// which SMCAnswer() reports as kSMCReturnError because the key itself is known.
std::optional<QByteArray> SensorFileKeyStore::value(quint32 key) {
    const auto found = _sources.constFind(key);
    const auto info = SMCKeyTable::info(key);
    if (found == _sources.cend() || !info)
        return std::nullopt;
    const SMCSensorSource& source = *found;
    if (source.kind == SMCSensorSource::Constant)
        return source.constant;
    const auto text = readSensorFile(source.path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double reading = text->toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // A reading its type cannot hold is shown at the end of the type's range.
    switch (source.kind) {
    // 45500 becomes 45.5 degrees, stored as 2d 80. The upper limit of 127.99 rounds to 32765,
    // inside the 32767 the type can hold.
    case SMCSensorSource::Millidegrees: // sp78
        return encodeSMCNumber(std::clamp(reading / 1000.0, -128.0, 127.99), info->dataType, info->dataSize);
    // 12000 becomes 12 volts, times 1024 is 12288, stored as 30 00. 31.999 rounds to 32767, the
    // type's highest.
    case SMCSensorSource::Millivolts: // sp5a
        return encodeSMCNumber(std::clamp(reading / 1000.0, -32.0, 31.999), info->dataType, info->dataSize);
    // Already in the key's unit: 2000 times 4 is 8000, stored as 1f 40. 16383.75 times 4 is 65535,
    // the type's highest.
    case SMCSensorSource::Revolutions: // fpe2
        return encodeSMCNumber(std::clamp(reading, 0.0, 16383.75), info->dataType, info->dataSize);
    case SMCSensorSource::Constant:
        break;
    }
    return std::nullopt;
}

// Passes a fan's minimum speed on to its driver file as decimal text: the bytes 1f 40 are written
// as "2000" and a newline. The table is left alone, as the next read takes the value from the file
// again.
int SensorFileKeyStore::write(quint32 key, const QByteArray& bytes) {
    const int status = writable(key, bytes);
    if (status != kSMCReturnSuccess)
        return status;
    const SMCSensorSource source = _sources.value(key);
    const auto rpm = decodeSMCNumber(bytes, SMCKeyTable::info(key)->dataType);
    // Only a key made writable by sensorKey() has a path to write to.
    if (source.writePath.isEmpty() || !rpm)
        return kSMCReturnNotPrivileged;
    QFile file(source.writePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kSMCReturnNotPrivileged;
    const QByteArray text = QByteArray::number(qint64(std::llround(*rpm))) + '\n';
    // flush() makes the driver take the text now, so that its refusal is seen here; when the file
    // closes on its own, the error would be lost.
    if (file.write(text) != text.size() || !file.flush())
        return kSMCReturnError;
    return kSMCReturnSuccess;
}

} // namespace OXT_NS
