/*
 * Keeps one process-wide table of model entries behind a mutex, filled from the built-in models at
 * the first lookup and searched by hash after that.
 */
#include "PlatformCatalogue.h"

#include <QMutex>
#include <QMutexLocker>

namespace OXT_NS {

namespace {

struct Catalogue {
    QMutex mutex;
    std::optional<QHash<QString, PlatformModelEntry>> entries;
};

Catalogue& catalogue() {
    static Catalogue shared;
    return shared;
}

// The first entry of a repeated identifier wins; later ones are dropped.
QHash<QString, PlatformModelEntry> byIdentifier(std::vector<PlatformModelEntry> entries) {
    QHash<QString, PlatformModelEntry> found;
    for (auto& entry : entries)
        if (!found.contains(entry.identifier))
            found.insert(entry.identifier, std::move(entry));
    return found;
}

} // namespace

// The pointer leads into the shared table and outlives the lock, so it holds only until
// setPlatformCatalogue replaces that table.
const PlatformModelEntry* platformCatalogueEntry(const QString& identifier) {
    Catalogue& c = catalogue();
    QMutexLocker lock(&c.mutex);
    if (!c.entries)
        c.entries = byIdentifier(builtInPlatformModels());
    // Entries are never removed while a process uses them, only replaced whole by tests.
    const auto found = c.entries->constFind(identifier);
    return found == c.entries->cend() ? nullptr : &*found;
}

void setPlatformCatalogue(std::optional<std::vector<PlatformModelEntry>> entries) {
    Catalogue& c = catalogue();
    QMutexLocker lock(&c.mutex);
    // An empty vector is kept as a catalogue without models; an empty optional makes the next
    // lookup load the built-in tables.
    if (entries)
        c.entries = byIdentifier(std::move(*entries));
    else
        c.entries.reset();
}

QStringList PlatformCatalogueModel::defaultSensorKeys() const {
    return _entry.defaultSensorKeys.isEmpty() ? defaultSensorKeysOf(_entry.supportedSensors)
                                              : _entry.defaultSensorKeys;
}

} // namespace OXT_NS
