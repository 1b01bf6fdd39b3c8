#pragma once

// The compiled-in tables the city file's records refer to by id: time-zone names, countries and
// states. Looked up by a linear search; an unknown id gives an empty name.

#include "OXTNamespace.h"

#include <QString>

#include <cstdint>
#include <optional>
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

// One record of the city file, {id,"name",state,country,latitude,longitude,zone,zone name}: the
// ids refer to the tables above (-1 for none).
struct CityRecord {
    int id = 0;
    QString name; // without its double quotes
    int state = -1;
    int country = -1;
    double latitude = 0;
    double longitude = 0;
    int timezone = -1;
};

// The text of the city file (UTF-16, with or without a byte-order mark); empty when it is
// missing or unreadable.
QString readCityFile(const QString& path);
// A record from the text between its braces; nothing unless it has exactly eight fields.
std::optional<CityRecord> cityRecordFromText(const QString& text);

} // namespace OXT_NS
