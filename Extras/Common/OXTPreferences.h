#pragma once

// The one preference store of a process: a cache of resolved values, the user's stored file
// "~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist" and the built-in defaults,
// looked up in that order. It also turns stored values into drawing resources (colours, fonts,
// text attributes, images from the shared resource bundle). Main thread only.
//
// A damaged stored file is set aside ("<name>.corrupt-<time>") when it is read, and the log
// says so; one that can be neither read nor set aside is never written over. A change that
// cannot be written (that case, a folder that is not writable, a full disk) is logged and kept
// in memory for the run, over whatever the file holds, until a later write takes it along.
//
// Views read the same few keys on every paint, so what the layers give for a key (and each
// typed reading of it) is kept in a hash on the first read and dropped when a layer changes:
// the file is read again, a value is written, a cached entry is added or reset.

#include "OXTNamespace.h"
#include "OXTTextAttributes.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace OXT_NS {

class DistributedNotificationCenter;

class OXTPreferences : public QObject {
    Q_OBJECT
public:
    static OXTPreferences* sharedPrefs();
    // Tests replace or drop the shared store (the next sharedPrefs() creates a fresh one).
    static void setSharedPrefs(std::unique_ptr<OXTPreferences> prefs);
    static void resetSharedPrefs();

    // `InMemory`: the stored file is read but never written; every change stays in memory for
    // the run, laid over what the file holds (a run that must leave the user's settings as they
    // are, such as the preferences application's pictures).
    enum class Storage { File, InMemory };
    explicit OXTPreferences(Storage storage = Storage::File);
    ~OXTPreferences() override;

    static QString storedFilePath();  // resolved path of the stored file
    static QString earlierFilePath(); // resolved path of the earlier file read for migration
    static QString bundlePath();      // resolved path of the shared resource bundle

    // The built-in defaults (filled once at creation).
    const QVariantMap& defaults() const { return _defaults; }
    const QVariantMap& stored() const { return _stored; }

    void loadStoredPreferences();
    void savePreferences();
    void resetPrefs();
    void resetValueForKey(const QString& key);

    QVariant objectForKey(const QString& key) const;
    // The first layer whose value reads as a number (numbers, booleans, numeric strings); a value
    // of another kind, such as a dictionary where a number belongs, gives way to the next layer.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    // A number read on every tick, kept by its reader: read again only once the store may have
    // changed since (any layer changed, or another store took this one's place), so a reading
    // costs a comparison. Off the thread that made the store it is read as it is each time.
    struct KeptInteger {
        quint64 generation = 0;
        qint64 value = 0;
    };
    qint64 integerForKey(const QString& key, KeptInteger& kept) const;
    float floatForKey(const QString& key) const;

    // Nothing when the stored or default value cannot be decoded as a colour; black (cached) when
    // neither holds the key.
    std::optional<QColor> colorForKey(const QString& key);
    QColor shadowColorForKey(const QString& key);
    QColor colorWithOveride(const QString& overrideKey, const QString& colorKey, qint32 defaultIndex,
                            bool mono, bool down);
    // The two colours of the skin set chosen by "skinColor" (`second` picks the second one).
    QColor skinColor(bool second) const;

    // The system font in the size stored under the key (8 to 16, else 13). Sizes are the system's
    // points, set as pixel sizes: one point is one device-independent pixel of the menu bar.
    QFont fontSize(const QString& key) const;
    float offsetForFont(const QString& key) const;

    // A null image when the bundle or the resource is missing.
    QImage imageNamed(const QString& name);
    QImage networkIconNamed(const QString& name);

    OXTTextAttributes textAttributesWithKey(const QString& attributeKey, const QString& fontKey,
                                            const QString& colorKey, const QString& shadowKey,
                                            const QString& shadowColorKey);
    OXTTextAttributes textAttributesWithKey(const QString& attributeKey, const QString& fontKey,
                                            const std::optional<QFont>& realFont, const QString& colorKey,
                                            const QString& shadowKey, const QString& shadowColorKey,
                                            Qt::Alignment alignment);
    // The text attributes held under `key`, or with `selected` those under `selectedKey`; each
    // of the two is first built by `build(name, isSelectedKey)` when the key holds none.
    std::optional<OXTTextAttributes>
    cachedTextAttributes(const QString& key, const QString& selectedKey, bool selected,
                         const std::function<void(const QString&, bool)>& build);
    void percentageText(const QString& attributeKey, const QString& fontKey, const QString& colorKey,
                        const QString& shadowColorKey);
    void smallText(const QString& attributeKey, const QString& colorKey, const QString& shadowColorKey);
    void stackedText(const QString& attributeKey, const QString& colorKey, const QString& shadowColorKey);

    // A null value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint32 value, const QString& key);
    void setFloat(float value, const QString& key);

private:
    // One key as the layers answer it (`in...` whether the layer holds the key), with the typed
    // readings made of it so far.
    struct Resolved {
        QVariant cached, stored, fallback;
        bool inCache = false, inStored = false, inDefaults = false;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> number;
        std::optional<QColor> color; // the cache's colour for the key
    };
    // The key's entry, made on first use; null off the thread that made the store, where the
    // layers are read as they are and nothing is kept.
    Resolved* resolved(const QString& key) const;
    void forgetResolved(const QString& key) {
        _resolved.remove(key);
        _generation = nextGeneration();
    }
    void forgetAllResolved() {
        _resolved.clear();
        _generation = nextGeneration();
    }
    // Unique in the process and never 0, so a kept reading of another store is never taken.
    static quint64 nextGeneration();
    // Puts a value into the cache layer.
    void cacheValue(const QString& key, const QVariant& value);

    void loadDefaults();
    void migrate();
    template <typename Convert>
    auto firstOfKind(const QString& key, Convert convert) const -> decltype(convert(QVariant()));
    QColor textColor(const QString& colorKey);
    void buildText(const QString& attributeKey, const std::optional<QFont>& font, const QString& colorKey,
                   const QString& shadowColorKey, std::optional<Qt::Alignment> alignment);

    QVariantMap _defaults;
    QVariantMap _stored;
    // Changes not written yet, laid over every read of the file (an invalid value removes the key).
    QVariantMap _unsaved;
    bool _inMemory = false;     // Storage::InMemory
    bool _keepFile = false;     // the file on disk must not be replaced (it could not be read)
    bool _toldKeptFile = false; // the log said so
    bool _writeFailing = false; // the last write failed (and the log said so)
    QVariantMap _cache;
    mutable QHash<QString, Resolved> _resolved;
    quint64 _generation = nextGeneration(); // changes with every forgetting of resolved keys
    std::thread::id _owner = std::this_thread::get_id();
    QString _bundle; // resolved folder of the shared resource bundle, empty when not installed
    QPointer<DistributedNotificationCenter> _center;
};

} // namespace OXT_NS
