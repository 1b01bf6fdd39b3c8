#pragma once

// The model tables as text: "models.txt" (identifier, family name, screen size, maximum memory,
// memory slots, icon, default sensor keys joined by ",") and "sensors.txt" (model, order, key,
// name, low, high), tab-separated, one record a line; "#" starts a comment line. A limit written
// with a decimal point becomes a floating-point number, one without an integer.

#include "OXTNamespace.h"
#include "platforms/PlatformCatalogue.h"

#include <optional>
#include <vector>

namespace OXT_NS {

// The entries in the order of the models file, each with its rows in order; nothing (and the
// first fault, with its file and line, in `error`) when the text does not hold that shape.
std::optional<std::vector<PlatformModelEntry>>
parsePlatformModels(const QString& modelsText, const QString& sensorsText, QString* error = nullptr);

} // namespace OXT_NS
