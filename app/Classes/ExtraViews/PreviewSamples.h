#pragma once

// The random sample data of the previews: a fraction from 0 to 1 of the system's `rand`.

#include "OXTNamespace.h"

#include <cstdlib>

namespace OXT_NS {

inline double previewRandomFraction() {
    return double(std::rand()) / 2147483647.0;
}

} // namespace OXT_NS
