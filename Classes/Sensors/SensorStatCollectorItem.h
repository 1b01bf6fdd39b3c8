#pragma once

// One sensor or fan of the sensor collector. For now its class operations: the decoding of SMC
// values by data type, and whether a decoded value is usable. Stateless; any thread.

#include "OXTNamespace.h"
#include "StatCollectorItem.h"

#include "Sensors/SensorSMCController.h"

namespace OXT_NS {

class SensorStatCollectorItem : public StatCollectorItem {
public:
    // The value of `data` in decoding mode 1 (a temperature, whatever its type) or 0 (by data
    // type); -1 for a mode or type that is not decoded.
    static float convertData(const SMCKeyValue& data, int mode);
    // NO when the decoded value is exactly 254 or below 0.
    static bool isDataValid(const SMCKeyValue& data, int mode);
    // The first two value bytes as a signed big-endian number S: floor(S / 4) / divisor.
    static float convertBytes(const SMCKeyValue& data, float divisor);
    static float convertBytes(const SMCKeyValue& data, float divisor, float divisor2);
};

} // namespace OXT_NS
