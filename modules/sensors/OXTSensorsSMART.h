#pragma once

// The drives' temperatures for the sensor module: the daemon's "smartSensors" rows ({"name":
// the model, "key": model and serial joined by "-", "temperature": text whose number comes
// before the first blank}), asked 2 seconds after the daemon client connects (or at once
// when it already is), then every 300 seconds; "OXTSensorsSmartUpdated" follows each answer.
// With "DisksMonitorSMART" off it answers nothing. Main thread only.

#include "OXTNamespace.h"
#include "SMARTListFetcher.h"

namespace OXT_NS {

inline constexpr double kSensorsSMARTRefreshSeconds = 300.0;

class OXTSensorsSMART : public SMARTListFetcher {
    Q_OBJECT
public:
    static OXTSensorsSMART* sharedSMART();
    static bool exists();
    // Cleans up the shared reader and forgets it (the module's unload).
    static void cleanupShared();

    explicit OXTSensorsSMART(OXTDaemonConnection* connection = nullptr, Clock* clock = nullptr)
        : SMARTListFetcher(QStringLiteral("smartSensors"), kSensorsSMARTRefreshSeconds,
                           QStringLiteral("OXTSensorsSmartUpdated"), connection, clock) {}

    std::optional<QVariantList> sensors() const { return rows(); }
    std::optional<QVariantMap> sensorWithKey(const QString& key) const { return rowWithKey(key); }
    // The number before the first blank of a row's "temperature", in degrees Celsius.
    static std::optional<double> celsiusOf(const QVariantMap& row);
};

} // namespace OXT_NS
