/*
 * Resolves preference keys through three layers: cached values first, then the stored file, then
 * the built-in defaults. On the owner thread the outcome of a lookup, with its typed conversions,
 * is remembered per key, so whatever changes a layer must also forget the entries it affects.
 * Colours, images and text attributes are built on demand and put in the cache layer, where they
 * stay until their key is reset. A write re-reads the file, changes the stored layer, records the
 * change in _unsaved and then saves, so that a failed save loses nothing during the run.
 */
#include "OXTPreferences.h"

#include "DLog.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>

#include <atomic>
#include <cmath>
#include <limits>

namespace OXT_NS {

namespace {

// Artwork is read by what the file holds, not by its name: the bundle's ".tiff" artwork and the
// network pane's bare-named icons are PNG data, which Qt reads itself, while a lookup by name
// would load the TIFF plug-in (or, for a bare name, every image plug-in) just to ask it.
QImage readImageFile(const QString& path) {
    // A file that cannot be opened gives a null image, which the callers test for and do not
    // cache.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The array also holds a terminating zero, hence the explicit length of 8. peek leaves the
    // file position at the start, where the reader needs it.
    static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    if (file.peek(8) == QByteArray(kPngSignature, 8)) {
        // Without detection the reader takes its own PNG decoder; with it, it would first ask
        // every plug-in whether it reads PNG, loading them all.
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }
    // The suffix is only a first hint here, as detection stays on. A name without a suffix gives
    // an empty hint and leaves the choice to detection.
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    return reader.read();
}

// These paths are written as on the original layout and go through resolvePath at each use; do not
// open them directly.
const QString kStoredFile = QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist");
const QString kEarlierFile = QStringLiteral("~/Library/Preferences/com.Corbish.OxtalMenusPreferences.plist");
const QString kBundle = QStringLiteral("/Library/Application Support/Oxtal Menus 4/OxtalMenus.bundle");
const QString kNetworkPane = QStringLiteral("/System/Library/PreferencePanes/Network.prefpane");
const QString kResources = QStringLiteral("/Contents/Resources/");
const QString kChangedNotification = QStringLiteral("OxtalMenusPreferencesChanged");
const QString kMigratedKey = QStringLiteral("migrated4.0");
const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");

// Two colours as red, green, blue and alpha, each from 0 to 1.
struct SkinSet {
    float first[4];
    float second[4];
};

// The position in this table is the number stored under "skinColor", so new sets belong at the
// end: inserting one earlier would change the colours of users who have already chosen. A stored
// 1, for example, selects the set that starts with the orange 1, 126/255, 0.
constexpr SkinSet kSkins[] = {
    {{0, 108 / 255.f, 190 / 255.f, 1}, {0, 153 / 255.f, 253 / 255.f, 1}},
    {{1, 126 / 255.f, 0, 1}, {242 / 255.f, 0, 28 / 255.f, 1}},
    {{95 / 255.f, 111 / 255.f, 143 / 255.f, 1}, {111 / 255.f, 124 / 255.f, 148 / 255.f, 1}},
    {{100 / 255.f, 180 / 255.f, 3 / 255.f, 1}, {146 / 255.f, 209 / 255.f, 0, 1}},
    {{217 / 255.f, 37 / 255.f, 202 / 255.f, 1}, {1, 63 / 255.f, 239 / 255.f, 1}},
    {{0.532f, 0.115f, 0.727f, 1}, {0.259f, 0.06f, 0.422f, 1}},
    {{0.825f, 0.158f, 0.132f, 1}, {0.725f, 0.119f, 0.116f, 1}},
    {{0, 0, 0, 0.85f}, {0, 0, 0, 0.85f}},
};
// Signed and 64 bits wide, so that it compares with the result of integerForKey without a sign
// conversion.
constexpr qint64 kSkinCount = sizeof(kSkins) / sizeof(kSkins[0]);

// Taking the array by reference fixes its length at four when compiling; a shorter array is
// rejected.
QColor rgba(const float (&c)[4]) {
    return QColor::fromRgbF(c[0], c[1], c[2], c[3]);
}

// Returns the owning pointer by reference, so that the accessors below can fill, replace or clear
// the same slot.
std::unique_ptr<OXTPreferences>& sharedPreferences() {
    static std::unique_ptr<OXTPreferences> instance;
    return instance;
}

// Tells a decoded colour in the cache from archived colour data, which is how the other two layers
// hold colours.
bool isColor(const QVariant& value) {
    return value.typeId() == QMetaType::QColor;
}

// A layer's value read as a number: numbers and booleans as they are, strings when they hold a
// number. Anything else (data, arrays, dictionaries, dates, other text) is not a number.
std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        // Parsing follows the C locale: " 12.5 " gives 12.5, while "12,5" fails. Words such as
        // "inf" and "nan" do parse, and the finite test turns them away.
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> integerOf(const QVariant& value) {
    // Whole numbers skip numberOf because a double holds them exactly only up to 2^53. Unsigned
    // values above the signed maximum are clamped to it instead of turning negative.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return qint64(std::min<quint64>(value.toULongLong(), quint64(std::numeric_limits<qint64>::max())));
    default:
        break;
    }
    const auto number = numberOf(value);
    // NaN would pass both range tests below, and converting it to an integer is undefined.
    if (!number || std::isnan(*number))
        return std::nullopt;
    // Truncated towards zero, clamped to the 64-bit range.
    if (*number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (*number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    // In range by now, so the conversion is defined: 2.7 becomes 2 and -2.7 becomes -2. The limits
    // of 9.2e18 lie just inside 2^63, about 9.223e18.
    return qint64(*number);
}

std::optional<bool> boolOf(const QVariant& value) {
    // Words are tried before numbers. Other text still has to be a number: "0" is false, "2" is
    // true, and "maybe" has no value, which sends the caller to the next layer.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("no") || text == QLatin1String("false"))
            return false;
    }
    const auto number = numberOf(value);
    if (!number)
        return std::nullopt;
    return *number != 0;
}

// The integer value of a list element as the earlier version read it: leading blanks, an
// optional sign and the digits that follow; no digits read as 0.
qint64 leadingInteger(const QString& text) {
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // Checked after each digit, so a long run of digits can never overflow the 64-bit value.
        // "-2147483648" also leaves here, with the right result, because its magnitude is one
        // above the positive limit.
        if (value > std::numeric_limits<qint32>::max())
            return negative ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint32>::max();
    }
    return negative ? -value : value;
}

// The first layer of a resolved key whose value has the kind asked for.
template <typename Entry, typename Convert>
auto firstPresentOfKind(const Entry& entry, Convert convert) -> decltype(convert(QVariant())) {
    // The test is whether the optional holds something, not what it holds: a cached false or 0 is
    // a valid answer and ends the search. Only a value that cannot be converted passes the
    // question on.
    if (entry.inCache)
        if (auto value = convert(entry.cached))
            return value;
    if (entry.inStored)
        if (auto value = convert(entry.stored))
            return value;
    if (entry.inDefaults)
        if (auto value = convert(entry.fallback))
            return value;
    return std::nullopt;
}

// Keys come from the code, so the hash stays small; this only bounds it whatever happens.
constexpr qsizetype kMostResolvedKeys = 2048;

QColor calibratedWhiteColor(double white, double alpha) {
    return ArchivedColor::calibratedWhite(white, alpha).toColor();
}

// The size is in pixels and replaces whatever size the application font had; buildText asks for 9
// when it is given no font.
QFont boldSystemFont(int size) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    // Sizes are in the system's points, which are this toolkit's device-independent pixels.
    font.setPixelSize(size);
    return font;
}

} // namespace

// Created on first use. The pointer is not owned by the caller and is good only until
// setSharedPrefs or resetSharedPrefs destroys the object.
OXTPreferences* OXTPreferences::sharedPrefs() {
    auto& instance = sharedPreferences();
    if (!instance)
        instance = std::make_unique<OXTPreferences>();
    return instance.get();
}

// Destroys the previous object, if there was one. After a null pointer, the next sharedPrefs
// creates a fresh one.
void OXTPreferences::setSharedPrefs(std::unique_ptr<OXTPreferences> prefs) {
    sharedPreferences() = std::move(prefs);
}

void OXTPreferences::resetSharedPrefs() {
    sharedPreferences().reset();
}

OXTPreferences::OXTPreferences(Storage storage) : _inMemory(storage == Storage::InMemory) {
    const QString bundle = bundlePath();
    // _bundle stays empty when the directory is missing, and imageNamed then returns null images
    // without touching the disk.
    if (QFileInfo(bundle).isDir())
        _bundle = bundle;

    // The callback holds a QPointer, so a notification delivered after this object has gone does
    // nothing.
    _center = DistributedNotificationCenter::defaultCenter();
    // Another process wrote the file: take its values (cached entries stay until reset).
    _center->addObserver(this, kChangedNotification,
                         [self = QPointer<OXTPreferences>(this)](const Notification&) {
                             if (self)
                                 self->loadStoredPreferences();
                         });

    // The order counts: the file must be loaded before the migration marker can be looked for, and
    // migrate adds to the stored layer, which a later load would replace.
    loadDefaults();
    loadStoredPreferences();
    if (!_stored.contains(kMigratedKey))
        migrate();
}

OXTPreferences::~OXTPreferences() {
    // The shared object is a static and may be destroyed after the application object; in that
    // case the centre is not called.
    if (_center && QCoreApplication::instance())
        _center->removeObserver(this);
}

QString OXTPreferences::storedFilePath() {
    return resolvePath(kStoredFile);
}
QString OXTPreferences::earlierFilePath() {
    return resolvePath(kEarlierFile);
}
QString OXTPreferences::bundlePath() {
    return resolvePath(kBundle);
}

OXTPreferences::Resolved* OXTPreferences::resolved(const QString& key) const {
    // Resolved entries belong to the owner thread alone. On another thread the result is null, and
    // the callers walk the layers themselves.
    if (std::this_thread::get_id() != _owner)
        return nullptr;
    auto found = _resolved.find(key);
    // The pointer refers into the hash and may dangle once an entry is added or forgotten, so use
    // it before calling anything that does either.
    if (found != _resolved.end())
        return &*found;
    if (_resolved.size() >= kMostResolvedKeys)
        _resolved.clear();
    Resolved entry;
    // All three layers are copied, not just the first that has the key, because a typed reader may
    // have to pass over a value of the wrong kind. With "large" stored for "CPUFontSize", the
    // integer reader still finds the default 13.
    if (const auto it = _cache.constFind(key); it != _cache.constEnd()) {
        entry.cached = *it;
        entry.inCache = true;
    }
    if (const auto it = _stored.constFind(key); it != _stored.constEnd()) {
        entry.stored = *it;
        entry.inStored = true;
    }
    if (const auto it = _defaults.constFind(key); it != _defaults.constEnd()) {
        entry.fallback = *it;
        entry.inDefaults = true;
    }
    // A key found in no layer is entered as well, with all its flags false, so that repeated
    // lookups of it stay cheap.
    return &*_resolved.insert(key, std::move(entry));
}

void OXTPreferences::cacheValue(const QString& key, const QVariant& value) {
    _cache.insert(key, value);
    // Without this, an entry resolved earlier would go on answering as if nothing had been cached.
    forgetResolved(key);
}

void OXTPreferences::loadStoredPreferences() {
    const QString path = storedFilePath();
    const StoredDictionary file = readStoredDictionary(path);
    // The remembered entries hold copies of the old stored values, so they all go when the layer
    // is replaced. The cache layer is not touched.
    forgetAllResolved();
    _stored = file.values;
    _keepFile = file.mustNotReplace();
    if (_keepFile && !_toldKeptFile) {
        _toldKeptFile = true;
        DLog(QStringLiteral("The preference file %1 cannot be read and could not be set aside; it is left "
                            "as it is, and changes are kept for this run only."),
             path);
    }
    // Changes that have not reached the file are laid over what was just read. An invalid value
    // marks a removal: if a key was removed but the save failed, the file brings it back and this
    // loop takes it out again.
    for (auto it = _unsaved.cbegin(); it != _unsaved.cend(); ++it) {
        if (it->isValid())
            _stored.insert(it.key(), *it);
        else
            _stored.remove(it.key());
    }
}

// Written through a temporary file renamed over the old one, so that a reader in another
// process never sees a half-written file and a failed write leaves the old one whole.
void OXTPreferences::savePreferences() {
    if (_inMemory)
        return; // the changes stay in _unsaved, over every read of the file
    const QString path = storedFilePath();
    // When the file must be kept, no write is attempted and the outcome counts as a failure, so
    // the changes remain in _unsaved.
    const bool written = !_keepFile && writePropertyList(path, _stored);
    if (written) {
        // The file now holds these changes. If they were kept, they would override values that
        // other processes write later, on every following read.
        _unsaved.clear();
        _writeFailing = false;
        return;
    }
    // Once per spell of failures; every change stays in _unsaved meanwhile.
    if (!_writeFailing && !_keepFile)
        DLog(QStringLiteral("Could not write the preference file %1; changes are kept for this run."), path);
    // Keeps the message from repeating; the next successful write clears it, so a new run of
    // failures is reported again.
    _writeFailing = true;
}

// Refreshes the stored layer only. Colours, images and text attributes already cached remain until
// resetValueForKey is called for their keys.
void OXTPreferences::resetPrefs() {
    loadStoredPreferences();
}

void OXTPreferences::resetValueForKey(const QString& key) {
    if (!key.isNull()) {
        // Only the cached value goes; the stored and default values stay and answer the next
        // lookup. Resetting a colour does not reset text attributes built from it, as those are
        // cached under their own key.
        _cache.remove(key);
        forgetResolved(key);
    }
}

QVariant OXTPreferences::objectForKey(const QString& key) const {
    // The first layer that has the key wins, whatever the type of its value; unlike the typed
    // readers, this one never falls back because of a wrong kind.
    if (const Resolved* entry = resolved(key)) {
        if (entry->inCache)
            return entry->cached;
        if (entry->inStored)
            return entry->stored;
        if (entry->inDefaults)
            return entry->fallback;
        return {};
    }
    for (const QVariantMap* layer : {&_cache, &_stored, &_defaults}) {
        const auto found = layer->constFind(key);
        if (found != layer->constEnd())
            return *found;
    }
    return {};
}

std::optional<OXTTextAttributes>
OXTPreferences::cachedTextAttributes(const QString& key, const QString& selectedKey, bool selected,
                                     const std::function<void(const QString&, bool)>& build) {
    // Checks for the exact type, so a plain value that happens to sit under the same key in the
    // file does not count as built attributes.
    const auto held = [this](const QString& name) {
        return objectForKey(name).typeId() == qMetaTypeId<OXTTextAttributes>();
    };
    // Both variants are built when absent, whichever was asked for. The callback has to cache its
    // result under the name it is given.
    if (!held(key))
        build(key, false);
    if (!held(selectedKey))
        build(selectedKey, true);
    // Looked up again because the callback may just have changed the cache. If it stored nothing
    // of the right type, the result is empty.
    const QVariant value = objectForKey(selected ? selectedKey : key);
    if (value.typeId() != qMetaTypeId<OXTTextAttributes>())
        return std::nullopt;
    return value.value<OXTTextAttributes>();
}

// The typed readers take the first layer whose value has the kind asked for, so that a value of
// the wrong kind in a hand-edited file falls back to the built-in default.
template <typename Convert>
auto OXTPreferences::firstOfKind(const QString& key, Convert convert) const -> decltype(convert(QVariant())) {
    // Does for other threads what firstPresentOfKind does with a resolved entry, and must keep the
    // same layer order.
    for (const QVariantMap* layer : {&_cache, &_stored, &_defaults}) {
        const auto found = layer->constFind(key);
        if (found == layer->constEnd())
            continue;
        if (auto value = convert(*found))
            return value;
    }
    return std::nullopt;
}

bool OXTPreferences::boolForKey(const QString& key) const {
    Resolved* entry = resolved(key);
    if (!entry)
        return firstOfKind(key, boolOf).value_or(false);
    // Converted once and kept in the entry until the key is forgotten, so later reads cost one
    // hash lookup.
    if (!entry->boolean)
        entry->boolean = firstPresentOfKind(*entry, boolOf).value_or(false);
    return *entry->boolean;
}

qint64 OXTPreferences::integerForKey(const QString& key) const {
    Resolved* entry = resolved(key);
    // No entry means a call from another thread, where nothing is remembered. A key that has no
    // number in any layer reads as 0.
    if (!entry)
        return firstOfKind(key, integerOf).value_or(0);
    if (!entry->integer)
        entry->integer = firstPresentOfKind(*entry, integerOf).value_or(0);
    return *entry->integer;
}

qint64 OXTPreferences::integerForKey(const QString& key, KeptInteger& kept) const {
    // Another thread leaves the caller's kept value alone and takes the slower path.
    if (std::this_thread::get_id() != _owner)
        return integerForKey(key);
    // While the generations match, the caller's copy is returned without even a hash lookup; any
    // difference makes it read again.
    if (kept.generation != _generation) {
        kept.value = integerForKey(key);
        kept.generation = _generation;
    }
    return kept.value;
}

quint64 OXTPreferences::nextGeneration() {
    // One counter serves all instances, so two objects never share a number, and a value kept from
    // a replaced object cannot pass as current for its successor. The first number given out is 1.
    static std::atomic<quint64> last{0};
    return ++last;
}

float OXTPreferences::floatForKey(const QString& key) const {
    Resolved* entry = resolved(key);
    if (!entry)
        return float(firstOfKind(key, numberOf).value_or(0.0));
    // Kept as a double and narrowed only on return.
    if (!entry->number)
        entry->number = firstPresentOfKind(*entry, numberOf).value_or(0.0);
    return float(*entry->number);
}

std::optional<QColor> OXTPreferences::colorForKey(const QString& key) {
    Resolved* entry = resolved(key);
    if (entry && entry->color)
        return *entry->color;
    // A cached value that is not a QColor is passed over, and the colour is decoded again from the
    // layers below.
    const auto cached = _cache.constFind(key);
    if (cached != _cache.constEnd() && isColor(*cached)) {
        if (entry)
            entry->color = cached->value<QColor>();
        return cached->value<QColor>();
    }

    // A key that is in neither layer gives black, and that black is cached like a real colour.
    QColor color = Qt::black;
    const auto stored = _stored.constFind(key);
    const auto fallback = _defaults.constFind(key);
    if (stored != _stored.constEnd() || fallback != _defaults.constEnd()) {
        // A stored value hides the default even when it cannot be decoded. The result is then
        // empty and is not cached, so each caller chooses its own substitute and the next call
        // tries again.
        const auto decoded = colorFromArchive(stored != _stored.constEnd() ? *stored : *fallback);
        if (!decoded)
            return std::nullopt;
        color = *decoded;
    }
    // This forgets the resolved entry, so the entry pointer above must not be used any more. The
    // next call fills a new one from the cache.
    cacheValue(key, color);
    return color;
}

QColor OXTPreferences::shadowColorForKey(const QString& key) {
    Resolved* entry = resolved(key);
    if (entry && entry->color)
        return *entry->color;
    const auto cached = _cache.constFind(key);
    if (cached != _cache.constEnd() && isColor(*cached)) {
        if (entry)
            entry->color = cached->value<QColor>();
        return cached->value<QColor>();
    }

    // Unlike colorForKey, this always yields a colour: light grey when the key is missing or
    // cannot be decoded. Both use the same cache key, so the first of them to run settles what the
    // other returns until a reset.
    const QColor color = colorFromArchive(objectForKey(key)).value_or(calibratedWhiteColor(0.9, 1.0));
    cacheValue(key, color);
    return color;
}

QColor OXTPreferences::skinColor(bool second) const {
    // The eight sets have the indices 0 to 7, so a stored 7 selects the last and a stored 8 falls
    // back to 0.
    qint64 index = integerForKey(QStringLiteral("skinColor"));
    // A value past the table (a hand-edited file, a newer version) draws the first set.
    if (index < 0 || index >= kSkinCount)
        index = 0;
    return rgba(second ? kSkins[index].second : kSkins[index].first);
}

QColor OXTPreferences::colorWithOveride(const QString& overrideKey, const QString& colorKey,
                                        qint32 defaultIndex, bool mono, bool down) {
    // Comes before every other rule: a pressed item in mono mode is white whatever the user has
    // chosen.
    if (mono && down)
        return Qt::white;
    // The switch under overrideKey decides: off gives a fixed colour by index, on gives the user's
    // own. An empty overrideKey means there is no switch, and the user's colour is used. With
    // "CPUUseCustomGraphColors" off, index 3 and skin 0, the result is 0, 108/255, 190/255.
    if (!overrideKey.isEmpty() && !boolForKey(overrideKey)) {
        if (defaultIndex == 0)
            return QColor::fromRgbF(0, 0.584f, 0.859f, 1);
        if (defaultIndex == 1)
            return QColor::fromRgbF(1, 0.165f, 0.165f, 1);
        if (defaultIndex == 2)
            return ArchivedColor::deviceWhite(0.424, 1).toColor();
        if (defaultIndex == 3)
            return skinColor(false);
        if (defaultIndex == 4)
            return skinColor(true);
        return Qt::black;
    }
    // An undecodable stored colour draws in the platform's default colour, black.
    return colorForKey(colorKey).value_or(QColor(Qt::black));
}

QFont OXTPreferences::fontSize(const QString& key) const {
    // Accepts 8 to 16 and rounds to whole pixels, so 12.4 gives 12. Anything outside falls back to
    // 13, including the 0 that a missing key reads as.
    const float size = floatForKey(key);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Sizes are in the system's points, which are this toolkit's device-independent pixels.
    font.setPixelSize(size >= 8 && size <= 16 ? int(std::lround(size)) : 13);
    return font;
}

float OXTPreferences::offsetForFont(const QString& key) const {
    // Exact comparisons, meant for whole sizes: 12 to 14 need no shift, and neither does a
    // fraction such as 9.5, although fontSize would round it to 10.
    const float size = floatForKey(key);
    if (size == 8)
        return 3;
    if (size == 9)
        return 2;
    if (size == 10 || size == 11)
        return 1;
    if (size == 15)
        return -1;
    if (size == 16)
        return -2;
    return 0;
}

QImage OXTPreferences::imageNamed(const QString& name) {
    // The prefix keeps images apart from preference keys and from the network icons, which share
    // the same cache map.
    const QString cacheKey = QStringLiteral("image_") + name;
    const auto cached = _cache.constFind(cacheKey);
    if (cached != _cache.constEnd() && cached->typeId() == QMetaType::QImage)
        return cached->value<QImage>();
    if (_bundle.isEmpty() || name.isEmpty())
        return {};
    const QImage image = readImageFile(_bundle + kResources + name);
    // A failed read is not cached, so an image that appears later is found on the next call.
    if (image.isNull())
        return {};
    cacheValue(cacheKey, image);
    return image;
}

// Works like imageNamed under its own prefix, but reads from the network pane and so does not
// depend on _bundle.
QImage OXTPreferences::networkIconNamed(const QString& name) {
    const QString cacheKey = QStringLiteral("networkicon_") + name;
    const auto cached = _cache.constFind(cacheKey);
    if (cached != _cache.constEnd() && cached->typeId() == QMetaType::QImage)
        return cached->value<QImage>();
    if (name.isEmpty())
        return {};
    const QImage image = readImageFile(resolvePath(kNetworkPane) + kResources + name);
    if (image.isNull())
        return {};
    cacheValue(cacheKey, image);
    return image;
}

QColor OXTPreferences::textColor(const QString& colorKey) {
    // This key is a marker that stands for white and is never looked up in the layers.
    if (colorKey == kSelectedTextColor)
        return Qt::white;
    // An undecodable colour draws as text without a colour does on the platform: black.
    return colorForKey(colorKey).value_or(QColor(Qt::black));
}

OXTTextAttributes OXTPreferences::textAttributesWithKey(const QString& attributeKey, const QString& fontKey,
                                                        const QString& colorKey, const QString& shadowKey,
                                                        const QString& shadowColorKey) {
    // Passing no font makes the full version take the size stored under fontKey.
    return textAttributesWithKey(attributeKey, fontKey, std::nullopt, colorKey, shadowKey, shadowColorKey,
                                 Qt::AlignLeft);
}

OXTTextAttributes OXTPreferences::textAttributesWithKey(const QString& attributeKey, const QString& fontKey,
                                                        const std::optional<QFont>& realFont,
                                                        const QString& colorKey, const QString& shadowKey,
                                                        const QString& shadowColorKey,
                                                        Qt::Alignment alignment) {
    // Attributes cached under attributeKey are returned as they are, and the other arguments then
    // have no effect. After a change of font or colour, reset attributeKey too, or the old look
    // stays.
    if (const Resolved* entry = resolved(attributeKey)) {
        if (entry->inCache && entry->cached.canConvert<OXTTextAttributes>())
            return entry->cached.value<OXTTextAttributes>();
    } else if (const auto cached = _cache.constFind(attributeKey);
               cached != _cache.constEnd() && cached->canConvert<OXTTextAttributes>()) {
        return cached->value<OXTTextAttributes>();
    }

    OXTTextAttributes attributes;
    attributes.color = textColor(colorKey);
    // Three outcomes: an empty shadowKey gives no shadow, a true preference gives a coloured
    // shadow offset by -1, and a false one gives a light grey shadow without offset.
    if (!shadowKey.isEmpty()) {
        if (boolForKey(shadowKey)) {
            // A shadow whose colour cannot be decoded takes the platform's default shadow colour.
            attributes.shadow = TextShadow{
                QPointF(0, -1), colorForKey(shadowColorKey).value_or(QColor::fromRgbF(0, 0, 0, 1 / 3.f))};
        } else {
            attributes.shadow = TextShadow{QPointF(0, 0), calibratedWhiteColor(0.7, 0.9)};
        }
    }
    // A font passed in takes precedence, and fontKey is then not read.
    attributes.font = realFont ? *realFont : fontSize(fontKey);
    attributes.alignment = alignment;
    cacheValue(attributeKey, QVariant::fromValue(attributes));
    return attributes;
}

// Always builds anew and overwrites the cached attributes, so the check for existing ones lies
// with the caller, as in cachedTextAttributes. The result is delivered only through the cache.
void OXTPreferences::buildText(const QString& attributeKey, const std::optional<QFont>& font,
                               const QString& colorKey, const QString& shadowColorKey,
                               std::optional<Qt::Alignment> alignment) {
    OXTTextAttributes attributes;
    attributes.font = font ? *font : boldSystemFont(9);
    attributes.color = textColor(colorKey);
    attributes.alignment = alignment;
    if (!shadowColorKey.isEmpty()) {
        const QColor shadow = shadowColorForKey(shadowColorKey);
        // A fully transparent shadow would draw nothing, so the attributes are left without one.
        if (shadow.alphaF() != 0)
            attributes.shadow = TextShadow{QPointF(0, -1), shadow};
    }
    cacheValue(attributeKey, QVariant::fromValue(attributes));
}

void OXTPreferences::percentageText(const QString& attributeKey, const QString& fontKey,
                                    const QString& colorKey, const QString& shadowColorKey) {
    // The only one of the three helpers with a font size the user can set; the other two pass no
    // font and get bold 9.
    buildText(attributeKey, fontSize(fontKey), colorKey, shadowColorKey, Qt::AlignHCenter);
}

void OXTPreferences::smallText(const QString& attributeKey, const QString& colorKey,
                               const QString& shadowColorKey) {
    buildText(attributeKey, std::nullopt, colorKey, shadowColorKey, Qt::AlignRight);
}

void OXTPreferences::stackedText(const QString& attributeKey, const QString& colorKey,
                                 const QString& shadowColorKey) {
    // Leaves the alignment unset, which differs from asking for left alignment.
    buildText(attributeKey, std::nullopt, colorKey, shadowColorKey, std::nullopt);
}

void OXTPreferences::setObject(const QVariant& value, const QString& key) {
    // Re-read first, so the write carries what other processes stored since.
    loadStoredPreferences();
    // A null value counts as a removal, just like an invalid one.
    const bool removing = !value.isValid() || value.isNull();
    if (removing)
        _stored.remove(key);
    else
        _stored.insert(key, value);
    // The cache layer keeps its value: if the key is cached, readers go on seeing the old value
    // until resetValueForKey is called.
    forgetResolved(key);
    // Has to come before the save, because a successful save empties _unsaved and a failed one
    // relies on it. Recorded afterwards, the change would be laid over every later read of the
    // file.
    _unsaved.insert(key, removing ? QVariant() : value);
    savePreferences();
}

void OXTPreferences::removeObjectForKey(const QString& key) {
    // An invalid value is how setObject is told to remove the key.
    setObject(QVariant(), key);
}

void OXTPreferences::setBool(bool value, const QString& key) {
    setObject(QVariant(value), key);
}
void OXTPreferences::setInteger(qint32 value, const QString& key) {
    setObject(QVariant(value), key);
}
void OXTPreferences::setFloat(float value, const QString& key) {
    setObject(QVariant(value), key);
}

void OXTPreferences::migrate() {
    bool ok = false;
    const QVariantMap earlier = readPropertyListDictionary(earlierFilePath(), &ok);
    // Unreadable: no marker, so the next start tries again.
    if (!ok)
        return;
    // Collects the keys to be saved. Duplicates added below do no harm, since they end up as keys
    // of a map.
    QStringList changed = earlier.keys();
    // Values of the earlier version replace those already stored under the same key.
    for (auto it = earlier.constBegin(); it != earlier.constEnd(); ++it)
        _stored.insert(it.key(), it.value());

    // Module keys of the earlier version: 3 is gone and those below it moved up by one.
    for (const QString& listKey :
         {QStringLiteral("CombinedMenubarDisplayMode"), QStringLiteral("CombinedDropdownDisplayMode")}) {
        const QVariant value = _stored.value(listKey);
        // Only non-empty text is a list to renumber; anything else is left as it was copied.
        if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
            continue;
        changed << listKey;
        QStringList kept;
        // For example, "0,2,3,5" becomes "1,3,5": 0 and 2 move up by one, 3 is dropped and 5 keeps
        // its number. Dropping the old 3 before renumbering is what keeps it apart from the 3 that
        // a former 2 turns into.
        for (const QString& element : value.toString().split(QLatin1Char(','))) {
            if (element == QLatin1String("3"))
                continue;
            const qint64 number = leadingInteger(element);
            kept << (number < 3 ? QString::number(number + 1) : element);
        }
        // A list that held only "3" leaves nothing, so the key is removed instead of being stored
        // as empty text.
        if (kept.isEmpty())
            _stored.remove(listKey);
        else
            _stored.insert(listKey, kept.join(QLatin1Char(',')));
    }

    // Added to the same save as the values, so the file never has the marker without them. If the
    // save fails, the file lacks both and the next start migrates again.
    _stored.insert(kMigratedKey, true);
    forgetAllResolved();
    changed << kMigratedKey;
    // For a key removed above, the lookup gives an invalid value, which is the removal mark that
    // loadStoredPreferences understands.
    for (const QString& key : changed)
        _unsaved.insert(key, _stored.value(key));
    savePreferences();
}

} // namespace OXT_NS
