#pragma once

// What SMART attributes mean: the value formats of their 6-byte raw values, the general names
// by attribute id, and the drive definitions that rename and reformat attributes for known
// drive models and hide the ones a model misuses. Constant data and plain functions.

#include "OXTNamespace.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace OXT_NS {

// An attribute's value format; kSMARTDefaultFormat stands for the attribute's default.
enum SMARTValueFormat : int {
    kSMARTDefaultFormat = -1,
    kSMARTFormatNone = 0,
    kSMARTFormatBytes = 1, // the six raw bytes, byte 0 first
    kSMARTFormatWords = 2, // three 16-bit words, the highest first
    kSMARTFormatRaw64 = 3, // current, worst and raw as one 64-bit number
    kSMARTFormatHex48 = 4,
    kSMARTFormatHex64 = 5,
    kSMARTFormatTemperature = 6, // degrees, with the minimum and maximum when the drive keeps them
    kSMARTFormatTenths = 7,
    kSMARTFormatDecimal = 8,
    kSMARTFormatSeconds = 9, // "h hours, m minutes" of a count of seconds
    kSMARTFormatMinutes = 10,
    kSMARTFormatHalfMinutes = 11,
};

struct SMARTDefinitionEntry {
    const char* key; // the attribute id in decimal, "_" and the name
    int format;
};

struct SMARTDriveDefinition {
    std::vector<const char*> match; // exact model texts
    std::vector<SMARTDefinitionEntry> attributes;
    std::vector<const char*> ignoreAttributes; // ids in decimal
};

// The fifteen definitions, in table order.
const std::vector<SMARTDriveDefinition>& smartDriveDefinitions();
// The first definition whose models hold `model` exactly (same case and spaces), or none.
const SMARTDriveDefinition* smartDefinitionForModel(const QString& model);

// The general name of an attribute id; empty for an id that has none.
QString smartGeneralName(int attributeID);
// 6 for attribute 194, else 0.
int smartDefaultFormat(int attributeID);

struct SMARTAttributeNaming {
    QString name;
    std::optional<int> format; // set when a definition's entry gave one
};
// The name (and the definition's format) of an attribute: the definition's first entry for the
// id, else the general name, else "Unknown"; "Unknown" too for an id the definition ignores.
SMARTAttributeNaming smartAttributeNaming(int attributeID, const SMARTDriveDefinition* definition);

// The value text of the eight bytes from an attribute entry's current value through its last
// raw byte (current, worst, raw 0-5) in `format` (kSMARTDefaultFormat: the id's default).
// Nothing for format 0 and formats not in the table.
std::optional<QString> smartFormatValue(int format, int attributeID, const std::array<uint8_t, 8>& bytes);

} // namespace OXT_NS
