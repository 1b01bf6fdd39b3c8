#pragma once

// The file work of the installation tools, run as root. Every operation takes resolved paths,
// never follows a symbolic link and says why it failed in *error:
// - a copy refuses a source holding a symbolic link or anything but folders and regular files
//   (the source lies in the user's own folders, which root must not be led out of);
// - removal takes a link away itself, never what it points to;
// - owner and mode changes apply to the items themselves (lchown; a link is refused).
// Owner changes are recorded instead of made while actions are recorded (LaunchJobs.h).

#include "OXTNamespace.h"

#include <QString>

#include <sys/types.h>

namespace OXT_NS {

// Removes a file or a whole folder; an absent path is no failure.
bool removeItem(const QString& path, QString* error);
// Copies `source` (file or folder) to `destination`, replacing whatever was there once the copy
// is whole (a failed copy leaves the old item); the copy's
// top item gets mode 755, the items inside keep their permission bits.
bool copyItem(const QString& source, const QString& destination, QString* error);
// Creates a folder and its parents (mode 755) when missing.
bool createFolder(const QString& path, QString* error);
bool changeMode(const QString& path, mode_t mode, QString* error);
bool changeOwner(const QString& path, uid_t uid, gid_t gid, bool recursive, QString* error);
// Takes the download-quarantine mark off the item itself; an item without one is no failure.
bool releaseFromQuarantine(const QString& path, QString* error);
// Moves an item; across file systems it is copied (as copyItem, keeping its modes) and the
// source removed. The destination must not exist.
bool moveItem(const QString& source, const QString& destination, QString* error);

// Moves `source` into the folder open as `folder` (checked by the caller) under `name`, without
// replacing anything. Across file systems it is copied there, given to owner:group, and the
// source removed. The folder is used by its descriptor, so it cannot be swapped for a link.
bool moveItemInto(const QString& source, int folder, const QString& name, uid_t owner, gid_t group,
                  QString* error);

// The folder holding the running program.
QString runningProgramFolder();

} // namespace OXT_NS
