#pragma once

// What the installation made of the system's folders, and the last part of an uninstallation.
// The tools and the action that lets them run as root go last: an uninstallation's own file
// command (the application moved out of its place) runs through them after the main run.

#include "OXTNamespace.h"

#include <QStringList>

namespace OXT_NS {

// The folders (system names) the installation made, as listed beside the tools.
QStringList madeFolders();
// Adds resolved folders to the list (kept as system names). False when it cannot be written.
bool noteMadeFolders(const QStringList& resolvedFolders, QString* error);

// Removes the installed tools, the action naming them and the folders the installation made
// that are empty now. Failures are added to *errors.
void finishUninstallation(QStringList* errors);

} // namespace OXT_NS
