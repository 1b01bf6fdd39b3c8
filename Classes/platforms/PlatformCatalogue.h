#pragma once

// The catalogue of models: each entry is data (identifier, facts, default keys, sensor table),
// found by its identifier exactly, letter case included. The entries come from the model tables
// (builtInPlatformModels(), parsed once); PlatformCatalogueModel answers the contract from one.

#include "OXTNamespace.h"
#include "platforms/PlatformMac.h"

#include <QHash>

#include <vector>

namespace OXT_NS {

struct PlatformModelEntry {
    QString identifier;
    QString name;
    float screenSize = 0;
    double maximumMemory = 0;
    qint64 memorySlots = 0;
    QString icon;
    QStringList defaultSensorKeys; // empty: the base rule over the table
    QVariantList supportedSensors; // SupportedSensorEntry rows, in the order they are looked for
};

// The model tables this build carries.
std::vector<PlatformModelEntry> builtInPlatformModels();

// The entry of an identifier; nothing when no model has it.
const PlatformModelEntry* platformCatalogueEntry(const QString& identifier);
// Replaces the catalogue (tests); an empty optional goes back to the built-in tables.
void setPlatformCatalogue(std::optional<std::vector<PlatformModelEntry>> entries);

class PlatformCatalogueModel : public PlatformMac {
public:
    explicit PlatformCatalogueModel(PlatformModelEntry entry) : _entry(std::move(entry)) {}
    QString identifier() const override { return _entry.identifier; }
    QString name() const override { return _entry.name; }
    std::optional<float> screenSize() const override { return _entry.screenSize; }
    double maximumMemory() const override { return _entry.maximumMemory; }
    qint64 memorySlots() const override { return _entry.memorySlots; }
    QString icon() const override { return _entry.icon; }
    QStringList defaultSensorKeys() const override;
    QVariantList supportedSensors() const override { return _entry.supportedSensors; }

private:
    PlatformModelEntry _entry;
};

} // namespace OXT_NS
