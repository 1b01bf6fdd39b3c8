#pragma once

#include "OXTNamespace.h"

#include <QStringView>

namespace OXT_NS {

// Whether the text is a dotted-quad IPv4 address: four decimal parts of 0 to 255, each written
// without leading zeros (so no part can be read as octal).
bool isDottedQuad(QStringView text);

} // namespace OXT_NS
