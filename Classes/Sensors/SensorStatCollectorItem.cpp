/*
 * Decodes raw SMC values into floats and keeps one sensor's current value, range and history.
 * updateValue reads the key through the shared client, picks the decoding mode from the item's
 * type and then derives the percentage from low and high, so type and range have to be set
 * beforehand. The fixed-point decoders first drop the two lowest bits of a 16-bit word and then
 * divide by what remains of the scale. History records enter a buffer only with rising sample
 * numbers, which sampleFromStorage relies on when it averages the newest ones.
 */
#include "SensorStatCollectorItem.h"

#include "Clock.h"
#include "platforms/PlatformController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OXT_NS {

namespace {

// Two's complement by hand: FF 80 is 65408, less 65536 gives -128.
int signedWord(const SMCKeyValue& data) {
    const int word = data.bytes[0] * 256 + data.bytes[1];
    return data.bytes[0] < 128 ? word : word - 65536;
}

// floor(S / 4): the quarter steps every fixed-point decoder starts from.
int quarterSteps(const SMCKeyValue& data) {
    // Integer division would round toward zero; floor takes S = -5 to -2, not -1.
    return int(std::floor(signedWord(data) / 4.0));
}

// The first two value bytes as an unsigned big-endian number.
int unsignedWord(const SMCKeyValue& data) {
    return data.bytes[0] * 256 + data.bytes[1];
}

// floor(U / 4) of the unsigned word: the fp types hold no sign.
int unsignedQuarterSteps(const SMCKeyValue& data) {
    // The word is never negative, so integer division already rounds down.
    return unsignedWord(data) / 4;
}

// The unsigned number of the first `n` value bytes (at most four); -1 for a failed read.
double unsignedValue(const SMCKeyValue& data) {
    const quint32 n = std::min<quint32>(data.dataSize, 4);
    if (n == 0)
        return -1;
    return double(SStrUl(reinterpret_cast<const char*>(data.bytes), int(n)));
}

// A fan speed in 14.2 fixed point: what is written as speed × 4 reads back as the speed.
float fpe2(const SMCKeyValue& data) {
    const double raw = unsignedValue(data);
    // The -1 of a failed read is passed on before the division, which would turn it into -0.25.
    // Bytes 1F 40 are 8000 and give 2000 rpm.
    return raw < 0 ? -1.0f : float(raw / 4.0);
}

bool isType(const SMCKeyValue& data, const char* type) {
    return std::strcmp(data.dataType, type) == 0;
}

// The divisors times the 4 already taken out make the type's scale. For "fp88" that is 4 × 64 =
// 256: bytes 0C 80 are 3200, then 800 quarter steps, then 12.5.
float fixedPoint(const SMCKeyValue& data, float divisor, float divisor2) {
    return float(unsignedQuarterSteps(data)) / divisor / divisor2;
}

} // namespace

// A divisor of 64 means S / 256 in steps of 1/64: bytes 2A 80 are 10880, then 2720, then 42.5.
float SensorStatCollectorItem::convertBytes(const SMCKeyValue& data, float divisor) {
    return float(quarterSteps(data)) / divisor;
}

float SensorStatCollectorItem::convertBytes(const SMCKeyValue& data, float divisor, float divisor2) {
    return float(quarterSteps(data)) / divisor / divisor2;
}

float SensorStatCollectorItem::convertData(const SMCKeyValue& data, int mode) {
    // Temperatures skip the type checks below, so even a type this function does not know is
    // decoded as S / 256.
    if (mode == 1)
        return convertBytes(data, 64);
    if (mode != 0)
        return -1;
    const int s = signedWord(data);
    if (isType(data, "fp2e")) {
        // The factor is 1/16384, the same scale as fixedPoint with 64 and 64, but the two lowest
        // bits survive: a word of 3 gives 3/16384 here and 0 there.
        if (PlatformController::isFauxMac())
            return float((data.bytes[0] * 256 + data.bytes[1]) * 6.103515625e-05);
        return fixedPoint(data, 64, 64);
    }
    if (isType(data, "fp4c"))
        return fixedPoint(data, 64, 16);
    if (isType(data, "fp6a"))
        return fixedPoint(data, 64, 4);
    if (isType(data, "fp88"))
        return fixedPoint(data, 64, 1);
    if (isType(data, "fpc4"))
        return fixedPoint(data, 4, 1);
    if (isType(data, "fp3d"))
        return fixedPoint(data, 64, 32);
    if (isType(data, "fp5b"))
        return fixedPoint(data, 64, 8);
    // Whole units only, and 0 for negatives: 2A 80 gives 42 here but 42.5 in mode 1.
    if (isType(data, "sp78"))
        return s >= 0 ? float(s / 256) : 0.0f;
    if (isType(data, "sp87"))
        return convertBytes(data, 32);
    if (isType(data, "sp96"))
        return convertBytes(data, 16);
    if (isType(data, "spb4"))
        return convertBytes(data, 4);
    if (isType(data, "sp1e"))
        return convertBytes(data, 64) * 0.015625f;
    if (isType(data, "sp69"))
        return convertBytes(data, 128);
    if (isType(data, "sp5a"))
        return convertBytes(data, 256);
    if (isType(data, "sp3c"))
        return convertBytes(data, 1024);
    if (isType(data, "sp4b")) {
        // S from -128 to -1 is decoded from the low byte alone and comes out positive: FF 80 gives
        // 128 / 4 = 32, then 0.0625. The signed formula would give -0.0625, which isDataValid
        // turns down.
        if (s >= -128 && s <= -1)
            return float(data.bytes[1] / 4) / 512;
        return convertBytes(data, 512);
    }
    if (isType(data, "fpe2"))
        return fpe2(data);
    if (isType(data, "ui16"))
        return float(unsignedValue(data));
    if (isType(data, "ui32")) {
        if (data.dataSize != 4)
            return -1;
        // A float holds whole numbers exactly only up to 16777216; larger values are rounded.
        return float(SStrUl(reinterpret_cast<const char*>(data.bytes), 4));
    }
    return -1;
}

bool SensorStatCollectorItem::isDataValid(const SMCKeyValue& data, int mode) {
    const float value = convertData(data, mode);
    // The match with 254 is exact, so 254.25 passes. The test for negatives catches the -1 of an
    // undecoded type and also real readings below zero.
    return !(value == 254.0f || value < 0);
}

float SensorStatCollectorItem::readKey(const QString& key) const {
    SMCKeyValue data;
    SensorSMCController::sharedSMC()->dataForKey(key, data);
    // After a failed read the bytes are zero, so a temperature comes out as 0, while an "fpe2"
    // speed comes out as -1.
    return convertData(data, modeForType(_type));
}

float SensorStatCollectorItem::percentageOf(float value) const {
    // Written as a negation so that a NaN bound also counts as not set.
    if (!(_low >= 0 && _high >= 0))
        return _percentage;
    // Equal bounds are handled apart because the division below would be by zero.
    if (_high == _low)
        return value > _low ? 1.0f : 0.0f;
    const float share = (value - _low) / (_high - _low);
    // With low 1200 and high 6200, a value of 2200 gives 0.2. The finite test comes first because
    // clamp would let a NaN through.
    return std::isfinite(share) ? std::clamp(share, 0.0f, 1.0f) : 0.0f;
}

void SensorStatCollectorItem::updateValue() {
    _value = readKey(_key);
    _percentage = percentageOf(_value);
}

void SensorStatCollectorItem::loadMinimumValue() {
    // If the key's type is not decoded this stores -1, so the range counts as unset and
    // percentageOf keeps the last percentage.
    _low = readKey(_key.left(2) + QStringLiteral("Mn"));
}

void SensorStatCollectorItem::loadMaximumValue() {
    _high = readKey(_key.left(2) + QStringLiteral("Mx"));
}

void SensorStatCollectorItem::addValue(const QVariant& value, double identifier) {
    // The live path, every reading of every sensor: the record directly, no sample dictionary.
    if (!(identifier > _now.recordAtIndex(0).sampleID) || identifier < 0)
        return;
    sensorhistory record;
    // A null or non-finite value is stored as 0 and still counts as measured; a stored NaN would
    // spoil the sum in sampleFromStorage.
    const float decoded = value.isNull() ? 0.0f : value.toFloat();
    record.value = std::isfinite(decoded) ? decoded : 0.0f;
    record.time = Clock::sharedClock()->now();
    record.sampleID = identifier;
    _now.addRecord(record);
}

void SensorStatCollectorItem::addSample(const HistorySample& sample, int storageType) {
    const auto number = sample.constFind(QStringLiteral("sample"));
    // One above the newest number always passes the order check in addPeriodValue for ordinary
    // counts.
    const double identifier =
        number != sample.cend() ? number->toDouble() : buffer(storageType).recordAtIndex(0).sampleID + 1;
    addPeriodValue(sample.value(QStringLiteral("value")), identifier,
                   sample.value(QStringLiteral("time")).toDouble(), storageType);
}

void SensorStatCollectorItem::addPeriodValue(const QVariant& value, double identifier, double time,
                                             int storageType) {
    Buffer& target = buffer(storageType);
    if (!(identifier > target.recordAtIndex(0).sampleID) || identifier < 0)
        return;
    sensorhistory record;
    const float decoded = value.isNull() ? 0.0f : value.toFloat();
    record.value = std::isfinite(decoded) ? decoded : 0.0f;
    // The caller's time is kept, unlike in addValue, so a record can carry the time of its slot
    // rather than of its arrival.
    record.time = time;
    record.sampleID = identifier;
    record.empty = 0;
    target.addRecord(record);
}

std::optional<HistorySample> SensorStatCollectorItem::sampleFromStorage(int storageType, int samples,
                                                                        int minimum, double identifier) {
    const Buffer& source = storageForType(storageType);
    const int count = std::clamp(samples, 0, Buffer::Capacity);
    // Guards against gaps in the numbers. With identifier 100 and 6 samples the lowest is 94; if
    // the newest record is 97, the loop sees 97 to 92 and uses only 97 to 94. The floor of 1
    // leaves out records still numbered 0.
    const double lowest = std::max(1.0, identifier - count);
    double sum = 0;
    int measured = 0;
    for (int i = 0; i < count; ++i) {
        const sensorhistory record = source.recordAtIndex(i);
        if (record.empty == 1 || record.sampleID < lowest)
            continue;
        sum += record.value;
        ++measured;
    }
    // The second test prevents a division by zero when minimum is 0 and nothing was measured.
    double mean = measured >= minimum && measured > 0 ? sum / measured : 0.0;
    if (!std::isfinite(mean))
        mean = 0;
    return HistorySample{{QStringLiteral("type"), _type},
                         {QStringLiteral("value"), float(mean)},
                         {QStringLiteral("uuid"), _key},
                         {QStringLiteral("time"), Clock::sharedClock()->now()}};
}

int SensorStatCollectorItem::sort(const SensorStatCollectorItem& other) const {
    if (_type != other._type)
        return _type < other._type ? -1 : 1;
    // Names that differ only in letter case compare as 0, so their order is left to the caller's
    // sort.
    return _name.compare(other._name, Qt::CaseInsensitive);
}

QString SensorStatCollectorItem::description() const {
    return QStringLiteral("Sensor - %1, key - %2, type - %3, value = %4")
        .arg(_name, _key)
        .arg(_type)
        .arg(double(_value), 0, 'f', 2);
}

} // namespace OXT_NS
