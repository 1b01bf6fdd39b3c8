#pragma once

// The compiled-in tables the city file's records refer to by id: time-zone names, countries and
// states. Looked up by a linear search; an unknown id gives an empty name.

#include "OXTNamespace.h"

#include <QString>

#include <cstdint>
#include <span>

namespace OXT_NS {

struct CityTableRow {
    int32_t id;
    const char* name;
};

extern const int timezoneCount; // 402: -1 for "UTC", then 0 to 400

QString timezoneWithID(int id);
QString countryWithID(int id);
QString stateWithID(int id);

std::span<const CityTableRow> timezoneList();
std::span<const CityTableRow> countryList();

} // namespace OXT_NS
