#pragma once

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

// Resolves a location written as the system names it ("~/Library/Preferences/...",
// "/Library/Application Support/Oxtal Menus 4/") to a path on this machine:
// a leading "~" becomes $HOME, and an absolute path gets the prefix $OXTAL_ROOT (empty by default).
// Both variables are read on every call, so tests can point them at temporary folders.
QString resolvePath(const QString& systemPath);

// Creates the folder that will hold `path` (already resolved). Returns false when it cannot.
bool makeParentFolder(const QString& path);

// The name a damaged file `path` is set aside under: "<path>.corrupt-<time>" with the whole
// seconds of `time`, and "-2", "-3", ... after it when that name is taken.
QString setAsidePath(const QString& path, double time);

} // namespace OXT_NS
