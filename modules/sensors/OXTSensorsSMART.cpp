/*
 * Holds one shared drive-temperature reader that the first sharedSMART() call creates and
 * cleanupShared() cleans up and destroys, while exists() lets a caller ask for it without creating
 * it.
 */
#include "OXTSensorsSMART.h"

#include <cmath>
#include <memory>

namespace OXT_NS {

namespace {
std::unique_ptr<OXTSensorsSMART>& sensorsSMARTSlot() {
    static std::unique_ptr<OXTSensorsSMART> shared;
    return shared;
}
} // namespace

OXTSensorsSMART* OXTSensorsSMART::sharedSMART() {
    auto& shared = sensorsSMARTSlot();
    if (!shared)
        shared = std::make_unique<OXTSensorsSMART>();
    return shared.get();
}

bool OXTSensorsSMART::exists() {
    return sensorsSMARTSlot() != nullptr;
}

void OXTSensorsSMART::cleanupShared() {
    auto& shared = sensorsSMARTSlot();
    if (!shared)
        return;
    shared->cleanup();
    shared.reset();
}

std::optional<double> OXTSensorsSMART::celsiusOf(const QVariantMap& row) {
    const QString text = row.value(QStringLiteral("temperature")).toString().trimmed();
    bool ok = false;
    const double value = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace OXT_NS
