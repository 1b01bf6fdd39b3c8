#pragma once

// String tables: files of key texts and their translations. They are property-list dictionaries
// (XML or binary) or, most often, in the old text form:
//
//     /* A comment */
//     "Disk Usage" = "Festplattenbelegung";
//     "Say \"hi\"" = "Sag \"Hallo\"";   // line comments too
//
// in UTF-8 or in UTF-16 with a byte-order mark.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace OXT_NS {

using StringTable = QHash<QString, QString>;

// The table in `data`, in any of the forms; nothing when it is not a dictionary. Entries of a
// property list whose value is not a string are left out.
std::optional<StringTable> parseStringTable(const QByteArray& data);
// The table in the file; nothing when it is missing, unreadable, not a regular file of at most
// kMaxPlacedFileSize bytes (read as KernelFile.h reads placed files) or not a dictionary.
std::optional<StringTable> readStringTable(const QString& path);

// The old text form: entries `key = value;` (a lone `key;` maps the key to itself), optionally
// inside braces; strings quoted with escapes (\" \\ \n \t \r \Uxxxx, octal) or unquoted words of
// letters, digits and _$+/:.-; /* */ and // comments. Nothing on any syntax error.
std::optional<StringTable> parseOldStyleStringTable(const QString& text);

} // namespace OXT_NS
