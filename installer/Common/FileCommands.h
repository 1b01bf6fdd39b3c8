#pragma once

// The privileged file commands the application asks of the setup tools during an installation or
// an uninstallation, as arguments of the tool:
//   --copy SOURCE DESTINATION   the application copied into its place (replacing the old copy)
//   --chown PATH UID:GID        handed to the user who asked
//   --chmod MODE PATH           (octal, at most 777)
//   --move SOURCE DESTINATION   the installed application moved into the user's trash
//   --remove PATH
// Paths are resolved paths. Root acts only on the application's place ("/Applications/Oxtal
// Menus.app" and what it holds), and a move only into the asking user's own trash folder; an
// owner must be that user. Everything else is refused before anything is touched.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace OXT_NS {

bool isFileCommand(const QStringList& arguments);

// The user the tool acts for: the one pkexec ran it for, else the real user.
uid_t askingUser();

// 0 when the command ran, 1 when it failed or was refused (*error says why), 2 for bad usage.
int runFileCommand(const QStringList& arguments, uid_t caller, QString* error);

} // namespace OXT_NS
