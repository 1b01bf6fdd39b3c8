#pragma once

// The uninstallation as root: the daemon's job stopped and unregistered, every session's agent
// told to quit, and everything the installer placed outside the home folders removed. Every
// step runs; the answer is true only when all succeeded (a job not running or an item already
// gone is no failure), with the failures in *errors.

#include "OXTNamespace.h"

#include "LaunchJobs.h"

#include <QStringList>

namespace OXT_NS {

// Agents that did not take the notice (or the request to quit) are said in *warnings.
bool uninstallEverything(QStringList* errors, JobBacking backing = defaultJobBacking(),
                         QStringList* warnings = nullptr);

} // namespace OXT_NS
