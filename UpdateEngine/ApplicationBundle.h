#pragma once

// Where the preferences application's program lies in its bundle, and how it is started: by
// path, detached, with an argument vector. Shared by the login agent and the relaunch tool.

#include "OXTNamespace.h"

#include <QProcess>
#include <QString>

namespace OXT_NS {

// The bundle identifier of the preferences application; it is also the session-bus name the
// running application owns, by which the login agent finds it.
inline constexpr const char* kApplicationBundleIdentifier = "com.tolvane.oxtalmenus";

inline QString applicationExecutable(const QString& bundlePath) {
    return bundlePath + QStringLiteral("/Contents/MacOS/OxtalMenus");
}

inline bool startApplication(const QString& bundlePath, const QStringList& arguments = {}) {
    return QProcess::startDetached(applicationExecutable(bundlePath), arguments);
}

} // namespace OXT_NS
