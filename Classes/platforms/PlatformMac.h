#pragma once

// The model contract every model of the catalogue fills in (identifier, family name, screen,
// memory limits, icon, default sensor keys, sensor table), the answers of a machine no model
// describes, fan names, and a few facts about the running machine.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace OXT_NS {

// One row of a sensor table: {"key", "name", "low", "high"}: a sensor's SMC key, or a fan's
// identifier text, with its expected range (a fan's speeds in rpm); 0 and 0 mean none.
using SupportedSensorEntry = QVariantMap;
SupportedSensorEntry supportedSensorEntry(const QString& key, const QString& name, const QVariant& low,
                                          const QVariant& high);

class PlatformMac : public std::enable_shared_from_this<PlatformMac> {
public:
    PlatformMac() = default;
    virtual ~PlatformMac() = default;
    PlatformMac(const PlatformMac&) = delete;
    PlatformMac& operator=(const PlatformMac&) = delete;

    // The contract. The base answers for a machine no model describes.
    // The running machine's model identifier; "Unknown" when it cannot be read or no model
    // controller exists yet.
    virtual QString identifier() const;
    virtual QString name() const { return QStringLiteral("Unknown"); }
    // Screen diagonal in inches; the base has none.
    virtual std::optional<float> screenSize() const { return std::nullopt; }
    virtual double maximumMemory() const { return 0.0; }
    virtual qint64 memorySlots() const { return 0; }
    virtual QString icon() const { return QString(); }
    // The sensors shown when the user has chosen none: the first temperature of the table named
    // "CPU Die...", else the first named "CPU...", else none.
    virtual QStringList defaultSensorKeys() const;
    // The model's sensor table, built anew on each request.
    virtual QVariantList supportedSensors() const { return {}; }

    // The base rule of defaultSensorKeys() over a table.
    static QStringList defaultSensorKeysOf(const QVariantList& table);

    // A fan's display name from its identifier ("IN4" → "FB-DIMM 1 Inlet"); an unknown one as given.
    static QString nameForFan(const QString& identifier);

    // Facts about the running machine.
    QString osVersion() const; // "%d.%d.%d"; "0.0.0" after a log line when it cannot be had
    QString cpu() const;       // the processor's brand text
    QString memory() const;    // the physical memory in bytes, decimal; "0" when unknown
    std::optional<QString> serial() const;
    QString variation() const; // the tail of the serial number
    static QString variationOf(const std::optional<QString>& serial);
    bool isSSLSupported() const { return true; }

    // Queries the memory slots on the thread pool and stores them on the main thread later.
    void fetchMemoryInfo();
    const QVariantList& memorySlotInfo() const { return _memorySlotInfo; }
    void setMemorySlotInfo(const QVariantList& slotList) { _memorySlotInfo = slotList; }

private:
    QVariantList _memorySlotInfo;
};

} // namespace OXT_NS
