#pragma once

// The file work of the installation tools, run as root. Every operation takes resolved paths,
// never follows a symbolic link and says why it failed in *error:
// - a copy takes folders, regular files and relative symbolic links that stay inside the item
//   copied (made again as links, never followed); it refuses any other link and anything else
//   (the source lies in the user's own folders, which root must not be led out of);
// - an item is put in place by renaming over the old one (two folders swap in one step), so a
//   destination is at every moment the old item or the new one; what an interrupted run left
//   beside it ("<name>.partial-<pid>") is removed by the next;
// - removal takes a link away itself, never what it points to;
// - owner and mode changes apply to the items themselves (lchown; a link is refused).
// Owner changes are recorded instead of made while actions are recorded (LaunchJobs.h).

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace OXT_NS {

// Removes a file or a whole folder; an absent path is no failure.
bool removeItem(const QString& path, QString* error);
// Copies `source` (file or folder) to `destination`, replacing whatever was there once the copy
// is whole (a failed copy leaves the old item); the copy's
// top item gets mode 755, the items inside keep their permission bits.
bool copyItem(const QString& source, const QString& destination, QString* error);
// Creates a folder and its parents (mode 755) when missing; the folders made are added to *made.
bool createFolder(const QString& path, QString* error, QStringList* made = nullptr);
// Writes a file of `mode` beside `path` and renames it over whatever was there.
bool writeFileInPlace(const QString& path, const QByteArray& contents, mode_t mode, QString* error);
// Removes the folders of `folders` that are empty, deepest first; the others stay.
void removeEmptyFolders(QStringList folders);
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

// Whether the symbolic link at `linkPath` (relative to `tree`, a folder this process alone may
// change) leads to a place inside `tree` however its parts resolve, links within the tree
// followed there.
bool linkStaysInsideTree(const QString& tree, const QString& linkPath);

// A point where a test may have the tool killed: each item put in place counts two, just before
// its rename and just after. Below a test root only, at the step $OXTAL_INSTALL_KILL_AT names.
void installStep();

} // namespace OXT_NS
