#include "SMARTStatCollector.h"

namespace OXT_NS {

std::optional<QString> SMARTDrive::temperature() const {
    for (const SMARTAttribute& attribute : attributes) {
        if (attribute.name == QLatin1String("Temperature") && attribute.value)
            return attribute.value;
    }
    return std::nullopt;
}

} // namespace OXT_NS
