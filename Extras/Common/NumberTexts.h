#pragma once

// Numbers in the texts the system writes with a printf format ("%.0f", "%.2f V", "%.0f%%"):
// one floating-point conversion, rounded as the C library's printf rounds it, from the value's
// exact binary form with halves to even (30.5 gives "30" and 31.5 "32"; 0.125 at two places is
// "0.12"). QString::asprintf rounds halves away from zero instead.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

// `format` holds exactly one conversion of a double (and "%%" where a percent sign shows).
QString formattedNumber(const char* format, double value);

// "%.0f" of `value`: the whole number a sensor, a fan speed or a graph label shows.
inline QString wholeNumberText(double value) {
    return formattedNumber("%.0f", value);
}

} // namespace OXT_NS
