#pragma once

// The start and the end of the disk monitor's services, in their order: the "disks" history of
// the space and activity collectors is prepared and reloaded on the thread pool, then on the
// main thread the delegate is set on the inventory, the RAID collector, the space collector and
// the activity collector, the inventory listens and fetches, and the space and activity
// collectors take a first sample and start logging.

#include "OXTNamespace.h"

#include <QString>

#include <functional>

namespace OXT_NS {

class StatCollectorDelegate;

namespace DiskCollectors {

// The history identifier of both collectors.
QString databaseIdentifier();

// Starts the services; `started` runs on the main thread once they run. Nothing starts when
// stop() came first.
void start(StatCollectorDelegate* delegate, std::function<void()> started = {});
// Ends every shared instance (space, activity, inventory, RAID); the next use creates new ones.
void stop();

} // namespace DiskCollectors
} // namespace OXT_NS
