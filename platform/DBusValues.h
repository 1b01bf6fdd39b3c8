#pragma once

// Property-list values on D-Bus. Dictionaries, arrays, strings, data, booleans and numbers map
// to their D-Bus kinds inside variants; D-Bus has no date type, so a date travels as a
// structure of one 64-bit integer, the milliseconds since 1970 (UTC). Used by the distributed
// notification centre and by the daemon's vended object alike.

#include "OXTNamespace.h"

#include <QVariant>

#include <optional>

namespace OXT_NS {

// A value in the form QtDBus marshals; invalid for a value with no property-list form, which
// callers leave out (as the property-list writer does).
QVariant toDBusValue(const QVariant& value);
// A received value as a plain property-list value: nested containers arrive as QDBusArgument
// and variants inside variants as QDBusVariant.
QVariant fromDBusValue(const QVariant& value);
// The same, giving up (nothing) as soon as the value proves larger than `maxSize`: every
// element counts one, and strings and data their length besides. For values from callers that
// are not trusted, before anything else is done with them.
std::optional<QVariant> fromDBusValue(const QVariant& value, qsizetype maxSize);

} // namespace OXT_NS
