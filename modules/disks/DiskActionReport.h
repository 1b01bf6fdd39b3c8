#pragma once

// What the disk menu tells the user when mounting, unmounting or ejecting a volume failed: which
// volume, what was asked and why (a volume in use says so). The message goes to the log, and to
// a desktop notification where a notification service runs on the session bus, else to an alert
// window. Main thread.

#include "OXTNamespace.h"

#include "VolumeActions.h"

#include <QString>

#include <functional>

namespace OXT_NS {

// The message for a failed action on the volume `name`.
QString diskActionFailureText(const QString& name, VolumeOperation operation,
                              const VolumeActionResult& result);

// Tells the user; `title` is the notification's summary.
void reportDiskActionFailure(const QString& title, const QString& message);

// Tests: failures are handed to `reporter` instead (null: the desktop again).
void setDiskActionReporter(std::function<void(const QString& title, const QString& message)> reporter);

} // namespace OXT_NS
