#pragma once

// The platform's keyed-archive form for the few objects the system stores as archived data:
// colours. An archive is a binary property list {"$archiver": "NSKeyedArchiver",
// "$version": 100000, "$top": {"root": UID}, "$objects": [...]} with the archiver's object
// table, so colours written by the earlier version of the system decode, and ours read back.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>

namespace OXT_NS {

// A colour as the system describes it: its colour space and components.
struct ArchivedColor {
    enum class Space { CalibratedRGB = 1, DeviceRGB = 2, CalibratedWhite = 3, DeviceWhite = 4, Named = 6 };

    Space space = Space::DeviceRGB;
    double red = 0, green = 0, blue = 0, alpha = 1; // RGB spaces (and a named colour's resolved value)
    double white = 0;                               // white spaces
    QString catalog, name;                          // named colours: "System", "blackColor"

    static ArchivedColor deviceRGB(double r, double g, double b, double a = 1);
    static ArchivedColor calibratedRGB(double r, double g, double b, double a = 1);
    static ArchivedColor deviceWhite(double w, double a = 1);
    static ArchivedColor calibratedWhite(double w, double a = 1);
    // A standard named colour of the "System" catalogue: "blackColor", "redColor", "greenColor",
    // "grayColor", "whiteColor"... The components are filled from the name (black for a name
    // that is not a standard one).
    static ArchivedColor named(const QString& colorName);

    // Components outside 0...1 are drawn at the nearest displayable value.
    QColor toColor() const;
    bool operator==(const ArchivedColor&) const = default;
};

QByteArray archiveColor(const ArchivedColor& color);
// A QColor archives as device RGBA.
QByteArray archiveColor(const QColor& color);
// Decodes archived colour data; nothing when the data is not a keyed archive of a colour.
std::optional<ArchivedColor> unarchiveColor(const QByteArray& data);
// Convenience for stored values: data holding an archived colour gives the colour; any other
// value (a string in a hand-edited file, a number, nothing) gives nothing.
std::optional<QColor> colorFromArchive(const QVariant& value);

// Property-list values (dictionaries, arrays, strings, numbers, booleans, data) as a keyed
// archive whose top object `rootKey` is `root`: dictionaries and arrays become archived
// NSDictionary and NSArray objects, the rest are stored as they are. Values without such a form
// (dates, colours) are left out. Empty when the root has no form.
QByteArray archiveObject(const QVariant& root, const QString& rootKey);
// The top object `rootKey` of a keyed archive written that way; an invalid QVariant when the
// data is no keyed archive, lacks the key, or refers to objects it does not hold.
QVariant unarchiveObject(const QByteArray& data, const QString& rootKey);

} // namespace OXT_NS
