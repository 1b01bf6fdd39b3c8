#pragma once

// The model of a machine whose SMC is emulated: its sensor table is made from the keys the SMC
// itself offers, those of a kind it recognises by the first letter, that it can name and that
// read a usable value. The table is built from one scan per SMC client (a discovery) and kept.

#include "OXTNamespace.h"
#include "platforms/PlatformMac.h"

#include <optional>

namespace OXT_NS {

class PlatformFauxMac : public PlatformMac {
public:
    QString identifier() const override { return QStringLiteral("FauxMac"); }
    QString name() const override { return QStringLiteral("FauxMac"); }
    std::optional<float> screenSize() const override { return 0.0f; }
    double maximumMemory() const override { return 0; }
    qint64 memorySlots() const override { return 0; }
    QString icon() const override { return QStringLiteral("imac-unibody.png"); }
    // The table of the shared SMC client's keys: scanned on the first request after that client
    // was made, then kept as long as it lives.
    QVariantList supportedSensors() const override;

    // The display name of a key ("TC0D" → "CPU Core 1"), letter case included; nothing when the
    // name table has none.
    static std::optional<QString> nameForKey(const QString& key);
    // A fresh scan of the shared SMC client's keys (500 index requests and a read per key).
    static QVariantList scanSupportedSensors();
};

} // namespace OXT_NS
