/*
 * Starts and stops the disk collectors as a group, with the space and activity history sharing one
 * database. Starting reloads old records in the background into private collectors, then moves
 * them to the shared ones, connects the delegate, fills the inventory and takes the first samples.
 */
#include "DiskCollectors.h"

#include "DiskActivityStatCollector.h"
#include "DiskInfoStatCollector.h"
#include "DisksStatCollector.h"
#include "HistoryDatabaseController.h"
#include "RaidStatCollector.h"

#include <memory>

namespace OXT_NS::DiskCollectors {

QString databaseIdentifier() {
    return QStringLiteral("disks");
}

namespace {

// The history is reloaded into collectors of the start-up's own and handed to the shared ones
// in one step of the main thread, so the menu never sees a half-reloaded record list.
struct Reloaded {
    DisksStatCollector space;
    DiskActivityStatCollector activity;
    // Runs once the last holder of the shared pointer lets go, and cleans up both collectors while
    // they are still whole.
    ~Reloaded() {
        space.cleanup();
        activity.cleanup();
    }
};

} // namespace

void start(StatCollectorDelegate* delegate, std::function<void()> started) {
    DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
    DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
    auto reloaded = std::make_shared<Reloaded>();
    Reloaded* reloading = reloaded.get(); // kept alive by `then`
    StatCollector::prepareInBackground(
        {space, activity},
        [reloading] {
            reloading->space.prepareHistory(databaseIdentifier());
            reloading->activity.prepareHistory(databaseIdentifier());
            // Both collectors read the same database, so this waits until the second reload is
            // done.
            HistoryDatabaseController::sharedHistoryDatabaseController()->removeDatabase(
                databaseIdentifier());
        },
        [reloaded, delegate, started = std::move(started)] {
            // Looked up again, since pointers captured earlier would dangle if stop() had released
            // those instances during the reload.
            DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
            DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
            space->adoptHistory(reloaded->space);
            activity->adoptHistory(reloaded->activity);
            for (StatCollector* c :
                 {static_cast<StatCollector*>(space), static_cast<StatCollector*>(activity)}) {
                c->setDbname(databaseIdentifier());
                c->loadLastIDs();
            }

            // This also makes sure the inventory exists: rebuildDisks uses one that is there but
            // does not create it.
            DiskInfoStatCollector* inventory = DiskInfoStatCollector::sharedDiskInfoCollector();
            inventory->setDelegate(delegate);
            RaidStatCollector::sharedRaidCollector()->setDelegate(delegate);
            space->setDelegate(delegate);
            activity->setDelegate(delegate);
            inventory->listenForChanges();
            // Comes before the first activity sample, because drive keys are taken from the
            // inventory.
            inventory->fetchInfo();
            space->updateStats();
            space->startLogging();
            activity->updateStats();
            activity->startLogging();
            // The callback may be empty, and calling an empty std::function throws.
            if (started)
                started();
        });
}

void stop() {
    // The activity collector consults the inventory, so it is released first.
    DisksStatCollector::cleanupShared();
    DiskActivityStatCollector::cleanupShared();
    DiskInfoStatCollector::cleanupShared();
    RaidStatCollector::cleanupShared();
}

} // namespace OXT_NS::DiskCollectors
