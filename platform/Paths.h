#pragma once

#include "OXTNamespace.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace OXT_NS {

// Resolves a location written as the system names it ("~/Library/Preferences/...",
// "/Library/Application Support/Oxtal Menus 4/") to a path on this machine:
// a leading "~" becomes $HOME, and an absolute path gets the prefix $OXTAL_ROOT (empty by default).
// Both variables are read on every call, so tests can point them at temporary folders.
QString resolvePath(const QString& systemPath);

// Resolves a file of the kernel's ("/proc/meminfo", "/sys/class/hwmon") below the system root the
// Linux backings read: "/" by default, $OXTAL_SYSROOT when it is set, so a whole run can show a
// fixture machine. Read on every call. Every backing picks its root folder through this.
QString resolveSystemPath(const QString& kernelPath);

// Reads a file of the kernel's (a path resolved already), up to `most` bytes: sysfs attributes and
// /proc files are small. Nothing when it cannot be opened or the driver answers with an error.
std::optional<QByteArray> readSystemFile(const QString& path, qint64 most = 4096);

// Creates the folder that will hold `path` (already resolved). Returns false when it cannot.
bool makeParentFolder(const QString& path);

// The name a damaged file `path` is set aside under: "<path>.corrupt-<time>" with the whole
// seconds of `time`, and "-2", "-3", ... after it when that name is taken.
QString setAsidePath(const QString& path, double time);

} // namespace OXT_NS
