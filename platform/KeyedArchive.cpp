/*
 * Converts colours, and trees of maps, lists and plain values, to and from keyed-archive property
 * lists. Writing flattens the value into one object table: each object is appended, and whatever
 * contains it stores its index as a UID; finish() then wraps the table together with the root's
 * index. Reading checks that wrapper, takes the root UID from "$top" and follows UIDs through the
 * table, with depth limits because references can form a cycle. An unreadable element makes the
 * reader give up its whole container, whereas the writer leaves out a value it cannot express.
 */
#include "KeyedArchive.h"

#include "PlistNode.h"

#include <QList>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OXT_NS {

namespace {

constexpr const char* kSystemCatalog = "System";
constexpr uint64_t kArchiveVersion = 100000;

// Greys are held as three equal components too; addColor() recognises them by that equality and
// writes them as white values.
struct StandardColor {
    const char* name;
    double red, green, blue, alpha;
};

// The standard colours of the "System" catalogue, with the components the platform gives them.
constexpr StandardColor kSystemColors[] = {
    {"blackColor", 0, 0, 0, 1},       {"darkGrayColor", 1.0 / 3, 1.0 / 3, 1.0 / 3, 1},
    {"grayColor", 0.5, 0.5, 0.5, 1},  {"lightGrayColor", 2.0 / 3, 2.0 / 3, 2.0 / 3, 1},
    {"whiteColor", 1, 1, 1, 1},       {"clearColor", 0, 0, 0, 0},
    {"redColor", 1, 0, 0, 1},         {"greenColor", 0, 1, 0, 1},
    {"blueColor", 0, 0, 1, 1},        {"cyanColor", 0, 1, 1, 1},
    {"yellowColor", 1, 1, 0, 1},      {"magentaColor", 1, 0, 1, 1},
    {"orangeColor", 1, 0.5, 0, 1},    {"purpleColor", 0.5, 0, 0.5, 1},
    {"brownColor", 0.6, 0.4, 0.2, 1},
};

// The match is exact, in catalogue and in name. A colour of the same name in another catalogue is
// not found here, so the reader falls back to the value stored in the archive.
const StandardColor* systemColor(const QString& catalog, const QString& name) {
    if (catalog != QLatin1String(kSystemCatalog))
        return nullptr;
    for (const StandardColor& c : kSystemColors)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// False for Named as well as for the white spaces, so addColor() must test both predicates before
// it treats a colour as a catalogue one.
bool isRGB(ArchivedColor::Space space) {
    return space == ArchivedColor::Space::CalibratedRGB || space == ArchivedColor::Space::DeviceRGB;
}

bool isWhite(ArchivedColor::Space space) {
    return space == ArchivedColor::Space::CalibratedWhite || space == ArchivedColor::Space::DeviceWhite;
}

// ---- Writing ----

// Component text as the platform stores it: shortest decimal form, blanks between, and a
// closing NUL byte.
QByteArray componentData(std::initializer_list<double> components) {
    // For {1, 0.5, 0} the result is "1 0.5 0" and a NUL, eight bytes in all. The shortest form
    // still reads back as the same double.
    QByteArray text;
    for (double c : components) {
        if (!text.isEmpty())
            text += ' ';
        text += QString::number(c, 'g', QLocale::FloatingPointShortest).toLatin1();
    }
    text += '\0';
    return text;
}

// libplist copies the bytes, so a temporary array may be passed.
plist_t dataNode(const QByteArray& bytes) {
    return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
}

// Builds the "$objects" table of one archive. Nodes never contain each other directly where the
// format wants a reference; they hold UIDs, which are indexes into this table. An index must
// therefore stay fixed once given out, and objects are only ever appended.
class ArchiveWriter {
public:
    ArchiveWriter() : _objects(plist_new_array()) {
        // Index 0 is taken by the null marker, so no real object gets it. That frees 0 to mean "no
        // archived form" in addValue() and "not written yet" in the class caches.
        plist_array_append_item(_objects.get(), plist_new_string("$null"));
    }

    // The table takes ownership of the node, but the caller's pointer stays valid, which lets a
    // dictionary be added first and filled in afterwards.
    uint64_t add(plist_t object) {
        plist_array_append_item(_objects.get(), object);
        return plist_array_get_size(_objects.get()) - 1;
    }

    // Objects are numbered in the order the archiver begins them; the class description
    // follows the first colour's contents, as the platform's archiver writes it.
    uint64_t addColor(const ArchivedColor& color) {
        plist_t dict = plist_new_dict();
        // Added while still empty, to claim its number ahead of its contents. A named "redColor"
        // as root gives 1 for this dictionary, 2 for the catalogue string, 3 for the name, 4 for
        // the resolved colour and 5 for the class description, which the resolved colour writes
        // first and this one then reuses.
        const uint64_t index = add(dict);
        plist_dict_set_item(dict, "NSColorSpace", plist_new_uint(uint64_t(color.space)));
        if (isRGB(color.space)) {
            // An opaque colour is written without its alpha; color() puts 1 back when it finds
            // three components instead of four.
            const QByteArray rgb = color.alpha == 1
                                       ? componentData({color.red, color.green, color.blue})
                                       : componentData({color.red, color.green, color.blue, color.alpha});
            plist_dict_set_item(dict, "NSRGB", dataNode(rgb));
        } else if (isWhite(color.space)) {
            // The same rule for white: one component when opaque, two otherwise. Clear white 0
            // with alpha 0 becomes "0 0" and a NUL.
            const QByteArray white =
                color.alpha == 1 ? componentData({color.white}) : componentData({color.white, color.alpha});
            plist_dict_set_item(dict, "NSWhite", dataNode(white));
        } else {
            // Any space that is neither RGB nor white is written as a catalogue colour.
            const QString catalog =
                color.catalog.isEmpty() ? QString::fromLatin1(kSystemCatalog) : color.catalog;
            plist_dict_set_item(dict, "NSCatalogName",
                                plist_new_uid(add(plist_new_string(catalog.toUtf8().constData()))));
            plist_dict_set_item(dict, "NSColorName",
                                plist_new_uid(add(plist_new_string(color.name.toUtf8().constData()))));
            // The resolved value travels along for readers that do not know the catalogue.
            const bool grey = color.red == color.green && color.green == color.blue;
            const ArchivedColor resolved =
                grey ? ArchivedColor::calibratedWhite(color.red, color.alpha)
                     : ArchivedColor::calibratedRGB(color.red, color.green, color.blue, color.alpha);
            // This recursion is one level deep, because the resolved colour is always calibrated
            // white or calibrated RGB and never named.
            plist_dict_set_item(dict, "NSColor", plist_new_uid(addColor(resolved)));
        }
        // Fetched last, since the first call appends the description to the table and so decides
        // its number.
        plist_dict_set_item(dict, "$class", plist_new_uid(colorClass()));
        return index;
    }

    // A dictionary, array or plain value; nothing (0) for a value without an archived form.
    uint64_t addValue(const QVariant& value, int depth = 0) {
        // The root is at depth 0, so 65 levels are written. Anything deeper gives 0, like an
        // unsupported type, and its container leaves it out.
        if (depth > 64)
            return 0;
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            // Converting to a map sorts the keys, so a hash with the same contents is written in
            // the same order each time.
            const QVariantMap map = value.toMap();
            plist_t dict = plist_new_dict();
            const uint64_t index = add(dict);
            // The two arrays run in parallel: the key at a position belongs to the object at the
            // same position. They are filled apart from the table and attached to the dictionary
            // after the loop.
            plist_t keys = plist_new_array();
            plist_t objects = plist_new_array();
            for (auto it = map.begin(); it != map.end(); ++it) {
                // The value is added before its key, so that a value without an archived form
                // leaves no stray key in the table. For {"a": 1} as root the dictionary is 1, the
                // number 2, the key 3 and the class 4, giving "NS.keys" [3] and "NS.objects" [2].
                const uint64_t object = addValue(it.value(), depth + 1);
                if (object == 0)
                    continue;
                plist_array_append_item(keys,
                                        plist_new_uid(add(plist_new_string(it.key().toUtf8().constData()))));
                plist_array_append_item(objects, plist_new_uid(object));
            }
            plist_dict_set_item(dict, "NS.keys", keys);
            plist_dict_set_item(dict, "NS.objects", objects);
            plist_dict_set_item(dict, "$class",
                                plist_new_uid(collectionClass("NSDictionary", _dictionaryClass)));
            return index;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            plist_t dict = plist_new_dict();
            const uint64_t index = add(dict);
            plist_t objects = plist_new_array();
            // An item without an archived form is skipped and the later ones move up: a list of
            // three with an unsupported middle item is written with two.
            for (const QVariant& item : value.toList())
                if (const uint64_t object = addValue(item, depth + 1))
                    plist_array_append_item(objects, plist_new_uid(object));
            plist_dict_set_item(dict, "NS.objects", objects);
            plist_dict_set_item(dict, "$class", plist_new_uid(collectionClass("NSArray", _arrayClass)));
            return index;
        }
        case QMetaType::QString:
            return add(plist_new_string(value.toString().toUtf8().constData()));
        case QMetaType::QByteArray:
            return add(dataNode(value.toByteArray()));
        case QMetaType::Bool:
            return add(plist_new_bool(value.toBool() ? 1 : 0));
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return add(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return add(plist_new_uint(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return add(plist_new_real(value.toDouble()));
        default:
            return 0;
        }
    }

    // Can be called once only: it gives the object table away, and the writer has nothing to add
    // to afterwards. `root` must be an index that addColor() or addValue() returned, and `rootKey`
    // is the name a reader has to ask for.
    QByteArray finish(uint64_t root, const char* rootKey = "root") {
        PlistNode top(plist_new_dict());
        plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
        // release() passes ownership of the table to the new dictionary, which then frees it with
        // everything else; keeping it in _objects as well would free it twice.
        plist_dict_set_item(top.get(), "$objects", _objects.release());
        plist_t topObjects = plist_new_dict();
        plist_dict_set_item(topObjects, rootKey, plist_new_uid(root));
        plist_dict_set_item(top.get(), "$top", topObjects);
        plist_dict_set_item(top.get(), "$version", plist_new_uint(kArchiveVersion));
        return plistBinary(top.get());
    }

private:
    uint64_t colorClass() {
        // Written on first use and shared from then on, so an archive without colours has no such
        // entry and a named colour and its resolved value point to one description.
        if (_colorClass == 0) {
            plist_t description = plist_new_dict();
            plist_dict_set_item(description, "$classname", plist_new_string("NSColor"));
            plist_t classes = plist_new_array();
            plist_array_append_item(classes, plist_new_string("NSColor"));
            plist_array_append_item(classes, plist_new_string("NSObject"));
            plist_dict_set_item(description, "$classes", classes);
            _colorClass = add(description);
        }
        return _colorClass;
    }

    // `cached` must be the member that belongs to `name`: once it is set, the name is no longer
    // looked at and the stored index is returned.
    uint64_t collectionClass(const char* name, uint64_t& cached) {
        if (cached == 0) {
            plist_t description = plist_new_dict();
            plist_dict_set_item(description, "$classname", plist_new_string(name));
            plist_t classes = plist_new_array();
            plist_array_append_item(classes, plist_new_string(name));
            plist_array_append_item(classes, plist_new_string("NSObject"));
            plist_dict_set_item(description, "$classes", classes);
            cached = add(description);
        }
        return cached;
    }

    PlistNode _objects;
    uint64_t _colorClass = 0;
    uint64_t _dictionaryClass = 0;
    uint64_t _arrayClass = 0;
};

// ---- Reading ----

bool isType(plist_t node, plist_type type) {
    // Accepts null, so the result of a failed lookup can be tested directly without a check of its
    // own.
    return node && plist_get_node_type(node) == type;
}

bool stringEquals(plist_t node, const char* text) {
    return isType(node, PLIST_STRING) && plist_string_val_compare(node, text) == 0;
}

// Components from "NSRGB" or "NSWhite" text: decimals separated by blanks, ending in any
// number of NUL bytes. Nothing when a component is not a finite number.
std::optional<QList<double>> parseComponents(plist_t node) {
    if (!isType(node, PLIST_DATA))
        return std::nullopt;
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    QByteArray text(bytes, qsizetype(length));
    // The writer ends the text with one NUL, and others may end it with several or none. A NUL
    // left after this lies between components, and the text is refused.
    while (text.endsWith('\0'))
        text.chop(1);
    if (text.contains('\0'))
        return std::nullopt;
    QList<double> components;
    for (const QByteArray& word : text.simplified().split(' ')) {
        // Splitting an empty text still gives one empty word. Such data yields an empty list, not
        // a failure, and callers must check the number of components.
        if (word.isEmpty())
            continue;
        bool ok = false;
        const double value = word.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        components.append(value);
    }
    return components;
}

// Looks objects up in a table it does not own: the parsed property list must outlive the reader.
// Results are Qt values or ArchivedColor, not nodes.
class ArchiveReader {
public:
    explicit ArchiveReader(plist_t objects) : _objects(objects), _count(plist_array_get_size(objects)) {}

    // An object referred to by a UID, or a value written inline (earlier files do both).
    plist_t resolve(plist_t node) const {
        if (!isType(node, PLIST_UID))
            return node;
        uint64_t index = 0;
        plist_get_uid_val(node, &index);
        // An index past the end gives null, which the type checks of the callers turn into a
        // refusal. Only one reference is followed, so a UID that leads to another UID cannot loop
        // here.
        return index < _count ? plist_array_get_item(_objects, uint32_t(index)) : nullptr;
    }

    std::optional<QString> string(plist_t node) const {
        plist_t value = resolve(node);
        if (!isType(value, PLIST_STRING))
            return std::nullopt;
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }

    // The class name itself may be that of a subclass; the "$classes" list, which also names the
    // ancestors, is then searched for NSColor.
    bool isColorObject(plist_t dict) const {
        plist_t description = resolve(plist_dict_get_item(dict, "$class"));
        if (!isType(description, PLIST_DICT))
            return false;
        if (stringEquals(plist_dict_get_item(description, "$classname"), "NSColor"))
            return true;
        plist_t classes = plist_dict_get_item(description, "$classes");
        if (!isType(classes, PLIST_ARRAY))
            return false;
        for (uint32_t i = 0; i < plist_array_get_size(classes); ++i)
            if (stringEquals(plist_array_get_item(classes, i), "NSColor"))
                return true;
        return false;
    }

    // `nesting` bounds named colours that resolve through further colours.
    std::optional<ArchivedColor> color(plist_t node, int nesting) const {
        plist_t dict = resolve(node);
        // Levels 0 to 2 are read, so a named colour may pass through one more named colour before
        // a plain one. A colour whose "NSColor" refers to itself reaches level 3 and is refused.
        if (nesting > 2 || !isType(dict, PLIST_DICT) || !isColorObject(dict))
            return std::nullopt;
        plist_t spaceNode = plist_dict_get_item(dict, "NSColorSpace");
        if (!isType(spaceNode, PLIST_UINT))
            return std::nullopt;
        uint64_t space = 0;
        plist_get_uint_val(spaceNode, &space);

        ArchivedColor color;
        switch (space) {
        case uint64_t(ArchivedColor::Space::CalibratedRGB):
        case uint64_t(ArchivedColor::Space::DeviceRGB): {
            const auto c = parseComponents(plist_dict_get_item(dict, "NSRGB"));
            if (!c || (c->size() != 3 && c->size() != 4))
                return std::nullopt;
            // The cast cannot give an unknown space, because the case labels let through only
            // these two values.
            color.space = ArchivedColor::Space(space);
            color.red = c->at(0);
            color.green = c->at(1);
            color.blue = c->at(2);
            color.alpha = c->size() == 4 ? c->at(3) : 1.0;
            return color;
        }
        case uint64_t(ArchivedColor::Space::CalibratedWhite):
        case uint64_t(ArchivedColor::Space::DeviceWhite): {
            const auto c = parseComponents(plist_dict_get_item(dict, "NSWhite"));
            if (!c || (c->size() != 1 && c->size() != 2))
                return std::nullopt;
            // Only `white` and `alpha` are set; red, green and blue keep their defaults, so users
            // of the result must look at the space first, as toColor() does.
            color.space = ArchivedColor::Space(space);
            color.white = c->at(0);
            color.alpha = c->size() == 2 ? c->at(1) : 1.0;
            return color;
        }
        case uint64_t(ArchivedColor::Space::Named): {
            const auto catalog = string(plist_dict_get_item(dict, "NSCatalogName"));
            const auto name = string(plist_dict_get_item(dict, "NSColorName"));
            if (!catalog || !name)
                return std::nullopt;
            color.space = ArchivedColor::Space::Named;
            color.catalog = *catalog;
            color.name = *name;
            // For a known name the table decides, and the value stored beside it is not even read,
            // so a damaged "NSColor" entry does no harm to such a colour.
            if (const StandardColor* known = systemColor(*catalog, *name)) {
                color.red = known->red;
                color.green = known->green;
                color.blue = known->blue;
                color.alpha = known->alpha;
                return color;
            }
            // A name we do not know: the value the archive carries beside it.
            const auto resolved = this->color(plist_dict_get_item(dict, "NSColor"), nesting + 1);
            if (!resolved)
                return std::nullopt;
            // A named colour keeps its value in red, green and blue, where toColor() looks for it,
            // so a white value is spread over all three: 0.5 becomes 0.5, 0.5, 0.5.
            if (isWhite(resolved->space)) {
                color.red = color.green = color.blue = resolved->white;
            } else {
                color.red = resolved->red;
                color.green = resolved->green;
                color.blue = resolved->blue;
            }
            color.alpha = resolved->alpha;
            return color;
        }
        default:
            return std::nullopt;
        }
    }

    // Archived dictionaries and arrays (by their "NS.keys" and "NS.objects") and plain values.
    QVariant value(plist_t node, int depth) const {
        plist_t object = resolve(node);
        // All these cases give an invalid QVariant. The depth limit ends a container that holds
        // itself: the innermost call fails, and every level above fails with it.
        if (!object || depth > 64 || stringEquals(object, "$null"))
            return {};
        if (!isType(object, PLIST_DICT))
            return variantFromPlist(object);
        plist_t keys = plist_dict_get_item(object, "NS.keys");
        plist_t objects = plist_dict_get_item(object, "NS.objects");
        // An archived object of another class, such as a colour, has no "NS.objects" array and
        // ends here.
        if (!isType(objects, PLIST_ARRAY))
            return {};
        const uint32_t count = plist_array_get_size(objects);
        // The presence of "NS.keys" alone tells a dictionary from an array; the class description
        // is not consulted.
        if (isType(keys, PLIST_ARRAY)) {
            if (plist_array_get_size(keys) != count)
                return {};
            QVariantMap map;
            for (uint32_t i = 0; i < count; ++i) {
                const auto key = string(plist_array_get_item(keys, i));
                const QVariant item = value(plist_array_get_item(objects, i), depth + 1);
                // One missing key or unreadable value discards the whole dictionary, so a caller
                // never sees a map with entries silently lost. A null entry counts as unreadable.
                // If a key occurs twice, the later value replaces the earlier.
                if (!key || !item.isValid())
                    return {};
                map.insert(*key, item);
            }
            return map;
        }
        QVariantList list;
        for (uint32_t i = 0; i < count; ++i) {
            const QVariant item = value(plist_array_get_item(objects, i), depth + 1);
            // As with dictionaries, a single unreadable item discards the list, since dropping
            // just that item would shift the positions of those after it.
            if (!item.isValid())
                return {};
            list.append(item);
        }
        return list;
    }

private:
    plist_t _objects;
    uint32_t _count;
};

// Clamps only for display: an archived 1.2 becomes 1 and -0.1 becomes 0.
float unit(double value) {
    return float(std::clamp(value, 0.0, 1.0));
}

} // namespace

// Components are stored as given, without a range check, so a value outside 0 to 1 survives
// archiving and is limited only in toColor().
ArchivedColor ArchivedColor::deviceRGB(double r, double g, double b, double a) {
    ArchivedColor c;
    c.space = Space::DeviceRGB;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

ArchivedColor ArchivedColor::calibratedRGB(double r, double g, double b, double a) {
    ArchivedColor c = deviceRGB(r, g, b, a);
    c.space = Space::CalibratedRGB;
    return c;
}

ArchivedColor ArchivedColor::deviceWhite(double w, double a) {
    ArchivedColor c;
    c.space = Space::DeviceWhite;
    c.white = w;
    c.alpha = a;
    return c;
}

ArchivedColor ArchivedColor::calibratedWhite(double w, double a) {
    ArchivedColor c = deviceWhite(w, a);
    c.space = Space::CalibratedWhite;
    return c;
}

ArchivedColor ArchivedColor::named(const QString& colorName) {
    ArchivedColor c;
    c.space = Space::Named;
    c.catalog = QString::fromLatin1(kSystemCatalog);
    c.name = colorName;
    // An unknown name is still accepted; its components then stay at their defaults, and archiving
    // writes those as the resolved value.
    if (const StandardColor* known = systemColor(c.catalog, colorName)) {
        c.red = known->red;
        c.green = known->green;
        c.blue = known->blue;
        c.alpha = known->alpha;
    }
    return c;
}

QColor ArchivedColor::toColor() const {
    // Named colours take the second path, because their value is held in red, green and blue
    // whatever form it had in the archive.
    if (isWhite(space))
        return QColor::fromRgbF(unit(white), unit(white), unit(white), unit(alpha));
    return QColor::fromRgbF(unit(red), unit(green), unit(blue), unit(alpha));
}

QByteArray archiveColor(const ArchivedColor& color) {
    ArchiveWriter writer;
    const uint64_t root = writer.addColor(color);
    return writer.finish(root);
}

QByteArray archiveColor(const QColor& color) {
    // An invalid colour has no archive, and the empty result is how a caller can tell.
    if (!color.isValid())
        return {};
    float r = 0, g = 0, b = 0, a = 1;
    // The floats are widened to double before they are written, so the text may be long: 0.2f is
    // stored as 0.20000000298023224. The space is always device RGB here, so a calibrated space or
    // catalogue name is lost when a colour passes through QColor.
    color.toRgb().getRgbF(&r, &g, &b, &a);
    return archiveColor(ArchivedColor::deviceRGB(r, g, b, a));
}

std::optional<ArchivedColor> unarchiveColor(const QByteArray& data) {
    PlistNode top = parsePlist(data);
    if (!isType(top.get(), PLIST_DICT) ||
        !stringEquals(plist_dict_get_item(top.get(), "$archiver"), "NSKeyedArchiver"))
        return std::nullopt;
    plist_t objects = plist_dict_get_item(top.get(), "$objects");
    plist_t topObjects = plist_dict_get_item(top.get(), "$top");
    if (!isType(objects, PLIST_ARRAY) || !isType(topObjects, PLIST_DICT))
        return std::nullopt;
    plist_t root = plist_dict_get_item(topObjects, "root");
    // The root has to be a reference, although objects further down may also be written inline.
    if (!isType(root, PLIST_UID))
        return std::nullopt;
    // `top` still owns every node the reader visits, and lives until the result has been made.
    return ArchiveReader(objects).color(root, 0);
}

std::optional<QColor> colorFromArchive(const QVariant& value) {
    // Other types are refused without conversion, so a string that happens to hold archive bytes
    // is not parsed.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const auto color = unarchiveColor(value.toByteArray());
    if (!color)
        return std::nullopt;
    return color->toColor();
}

QByteArray archiveObject(const QVariant& root, const QString& rootKey) {
    ArchiveWriter writer;
    const uint64_t index = writer.addValue(root);
    // An empty map or list still gets an index and makes a valid archive; only a root of an
    // unsupported type ends here.
    if (index == 0)
        return {};
    return writer.finish(index, rootKey.toUtf8().constData());
}

QVariant unarchiveObject(const QByteArray& data, const QString& rootKey) {
    PlistNode top = parsePlist(data);
    if (!isType(top.get(), PLIST_DICT) ||
        !stringEquals(plist_dict_get_item(top.get(), "$archiver"), "NSKeyedArchiver"))
        return {};
    plist_t objects = plist_dict_get_item(top.get(), "$objects");
    plist_t topObjects = plist_dict_get_item(top.get(), "$top");
    if (!isType(objects, PLIST_ARRAY) || !isType(topObjects, PLIST_DICT))
        return {};
    // Must be the same key that was given to archiveObject(); under another key nothing is found,
    // and the result is invalid.
    plist_t root = plist_dict_get_item(topObjects, rootKey.toUtf8().constData());
    if (!isType(root, PLIST_UID))
        return {};
    // An archived null and an unreadable root both come back as an invalid QVariant and cannot be
    // told apart.
    return ArchiveReader(objects).value(root, 0);
}

} // namespace OXT_NS
