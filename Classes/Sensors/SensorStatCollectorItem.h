#pragma once

// One sensor or fan of the sensor collector: its SMC key, name and kind, its last value and
// where that lies in the expected range, and its live, hour, day and week history. The class
// operations decode SMC values by data type and judge whether a decoded value is usable; they
// keep no state and serve any thread. An item is made and first read by the collector's
// discovery (off the main thread, before anything else sees it) and used on the main thread
// afterwards.

#include "OXTNamespace.h"
#include "StatCollectorItem.h"

#include "HistoryBuffer.h"
#include "Sensors/SensorSMCController.h"

#include <QString>

namespace OXT_NS {

// The kind of an item; the unit of its value follows from it.
enum SensorType : int {
    SensorTypeTemperature = 0,      // degrees Celsius
    SensorTypeDriveTemperature = 1, // degrees Celsius, from the daemon's SMART data
    SensorTypeFan = 2,              // revolutions per minute
    SensorTypeVoltage = 3,          // volts
    SensorTypeCurrent = 4,          // amperes
    SensorTypePower = 5,            // watts
    SensorTypeLight = 7,            // the sensor's own level
    SensorTypeClock = 8,            // megahertz
};

// One history record of an item.
struct sensorhistory {
    qint32 index = 0;
    float value = 0;
    double sampleID = 0;
    double time = 0;
    qint32 empty = 0;
};

class SensorStatCollectorItem : public StatCollectorItem {
public:
    using Buffer = HistoryBuffer<sensorhistory>;

    // The value of `data` in decoding mode 1 (a temperature, whatever its type) or 0 (by data
    // type); -1 for a mode or type that is not decoded, and for a failed read of a speed.
    static float convertData(const SMCKeyValue& data, int mode);
    // NO when the decoded value is exactly 254 or below 0.
    static bool isDataValid(const SMCKeyValue& data, int mode);
    // The first two value bytes as a signed big-endian number S: floor(S / 4) / divisor.
    static float convertBytes(const SMCKeyValue& data, float divisor);
    static float convertBytes(const SMCKeyValue& data, float divisor, float divisor2);
    // The decoding mode an item of `type` reads itself in: 1 for temperatures, else 0.
    static int modeForType(int type) { return type == SensorTypeTemperature ? 1 : 0; }

    const QString& key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }
    int index() const { return _index; }
    void setIndex(int index) { _index = index; }
    int type() const { return _type; }
    void setType(int type) { _type = type; }
    float value() const { return _value; }
    void setValue(float value) { _value = value; }
    // The expected range (a fan's minimum and maximum speed); -1 until set.
    float low() const { return _low; }
    void setLow(float low) { _low = low; }
    float high() const { return _high; }
    void setHigh(float high) { _high = high; }
    // Where the value lies in the range, 0 to 1; -1 until first worked out.
    float percentage() const { return _percentage; }
    void setPercentage(float percentage) { _percentage = percentage; }
    const SMCKeyValue& firstData() const { return _firstData; }
    void setFirstData(const SMCKeyValue& data) { _firstData = data; }

    // Reads the key through the shared SMC client and sets the value and the percentage.
    void updateValue();
    // A fan's minimum ("F0Mn" of "F0Ac") into low, its maximum ("F0Mx") into high.
    void loadMinimumValue();
    void loadMaximumValue();
    // Where `value` lies between low and high (both set), held to 0 ... 1; an empty range
    // gives 1 above it and 0 at or below it. The last percentage while the range is not set.
    float percentageOf(float value) const;

    // A live sample of `value` under the sample number `identifier`, stamped now.
    void addValue(const QVariant& value, double identifier) override;
    // {"value", "sample", "time"} into one buffer; only a number above the newest is stored
    // (without "sample", the newest number plus 1).
    void addSample(const HistorySample& sample, int storageType) override;
    // The same with the sample's parts at hand.
    void addPeriodValue(const QVariant& value, double identifier, double time, int storageType);
    // The item's period row {"type", "value", "uuid", "time"}: the mean of the measured records
    // among the `samples` newest of the storage whose numbers reach back to identifier -
    // samples (at least 1); 0 with fewer than `minimum` of them.
    std::optional<HistorySample> sampleFromStorage(int storageType, int samples, int minimum,
                                                   double identifier) override;

    const Buffer& storageForType(int type) const { return storageOfType(type, _now, _hour, _day, _week); }
    sensorhistory sampleAtIndex(int index, int type) const { return storageForType(type).recordAtIndex(index); }
    sensorhistory sampleWithIdentifier(double identifier, int type) const {
        return storageForType(type).recordWithIdentifier(identifier);
    }
    void clearStorageForType(int type) { buffer(type).clear(); }

    // By type, then by name without regard to letter case: negative, 0 or positive.
    int sort(const SensorStatCollectorItem& other) const;
    QString description() const;

private:
    Buffer& buffer(int type) { return const_cast<Buffer&>(storageForType(type)); }
    float readKey(const QString& key) const;

    QString _key;
    QString _name;
    int _index = 0;
    int _type = SensorTypeTemperature;
    float _value = 0;
    float _low = -1;
    float _high = -1;
    float _percentage = -1;
    SMCKeyValue _firstData;
    Buffer _now, _hour, _day, _week;
};

} // namespace OXT_NS
