#pragma once

// The daemon's vended object on D-Bus: the registered name "OxtalMenusDaemon2" becomes the
// bus name "com.tolvane.OxtalMenusDaemon2" with the object "/OxtalMenusDaemon2", one method per
// operation (named as the operation without its colon), and every argument and reply a
// property-list value carried in a D-Bus variant.
//
// The daemon serves on the system bus; with OXTAL_DAEMON_BUS=session in the environment it
// serves on the session bus instead (tests and scripts/run), and its clients follow the same
// variable, so both ends always meet on one bus.

#include "DBusValues.h"
#include "NotificationCenter.h"
#include "OXTNamespace.h"

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <optional>
#include <sys/types.h>

namespace OXT_NS {

QString daemonServiceName();   // "com.tolvane.OxtalMenusDaemon2"
QString daemonObjectPath();    // "/OxtalMenusDaemon2"
QString daemonInterfaceName(); // "com.tolvane.OxtalMenusDaemon2"

// True when OXTAL_DAEMON_BUS is "session". Read on every call.
bool daemonUsesSessionBus();
// The bus the daemon serves on (and its clients call on).
QDBusConnection daemonBus();
// The distributed centre of that bus: the daemon posts "OxtalMenusDaemonReady" there and
// observes the process-stop notifications there.
DistributedNotificationCenter* daemonNotificationCenter();

} // namespace OXT_NS
