#pragma once

// Property lists (XML and binary) as Qt values, through libplist.
//
// Mapping: dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString,
// data <-> QByteArray, date <-> QDateTime (UTC), boolean <-> bool, integer <-> qint64
// (unsigned values above INT64_MAX <-> quint64), real <-> double. A QColor or other value with
// no property-list form is not written (the entry is left out). QStringList and QVariantHash
// are written as array and dictionary. Keyed-archive references (UIDs) read as nothing.
//
// Paths are paths on this machine: resolve the system's names with resolvePath() first.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace OXT_NS {

enum class PropertyListFormat { XML, Binary };

// Parses XML or binary property-list data. An invalid QVariant when the data is not one, or
// when it nests or expands far beyond any file this system writes (PlistNode.h).
QVariant propertyListFromData(const QByteArray& data);
// Reads a file (as KernelFile.h reads placed files: without blocking, a regular file of at most
// kMaxPlacedFileSize bytes); an invalid QVariant when it is absent, unreadable, not such a file
// or not a property list.
QVariant readPropertyList(const QString& path);
// Reads a file whose top level must be a dictionary. Anything else (absent, truncated, not a
// property list, an array at the top) reads as nothing: an empty map, and *ok false when given.
QVariantMap readPropertyListDictionary(const QString& path, bool* ok = nullptr);

// A dictionary file this system keeps (preferences, the menu bar's list), read so that a
// damaged one is never written over.
struct StoredDictionary {
    enum class State {
        Read,       // a dictionary: `values`
        Absent,     // no file: nothing stored yet
        SetAside,   // there but no dictionary property list; moved to `asidePath`
        Damaged,    // likewise, but it could not be moved and is still in place
        Unreadable, // there but cannot be opened; what it holds is unknown
    };
    State state = State::Absent;
    QVariantMap values;
    QString asidePath;
    // Whether writing the path now would replace a file whose contents were not read.
    bool mustNotReplace() const { return state == State::Damaged || state == State::Unreadable; }
};
// Reads `path` as readPropertyList does; a file that is damaged (truncated, not a property
// list, no dictionary at the top, past the bounds of PlistNode.h, longer than
// kMaxPlacedFileSize, a FIFO or a device in its place) is renamed to
// setAsidePath(path, now) before anyone can write over it, and the log says so. The rename only
// happens while the damaged file is still the one at `path`, so a good file another process
// wrote meanwhile is read, not set aside.
StoredDictionary readStoredDictionary(const QString& path);

// Serialises a value; empty when it has no property-list form.
QByteArray propertyListData(const QVariant& value, PropertyListFormat format = PropertyListFormat::XML);
// Writes a file safely: into a temporary file in the same folder, then renamed over the old
// one, keeping its permissions, so that a crash or a second writer never leaves a torn file.
// Makes the folder when needed. False when anything fails (the old file is then untouched).
bool writePropertyList(const QString& path, const QVariant& value,
                       PropertyListFormat format = PropertyListFormat::XML);

} // namespace OXT_NS
