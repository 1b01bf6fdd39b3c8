#pragma once

// Reads a menu-extra bundle folder: its Info.plist and the place of its code.

#include "OXTNamespace.h"

#include "MenuExtraBundle.h"

#include <optional>

namespace OXT_NS {

#include <QString>

// A bundle path made fit for use: absolute, with "." and ".." and doubled slashes taken out,
// and naming a folder "<Name>.menu" (the form every menu extra has). Empty, with a reason in
// *error, for anything else: a relative path means another folder in every process, and one
// that only becomes a bundle's path through ".." could load code from anywhere.
QString menuExtraBundlePath(const QString& path, QString* error = nullptr);

// `path` is already resolved. Nothing, with a reason in *error, when it is not of the form
// menuExtraBundlePath takes (the reason then names no path), or when the folder has no readable Info.plist,
// no "CFBundleIdentifier", or a "CFBundleExecutable" that is not a plain file name.
std::optional<MenuExtraBundle> readMenuExtraBundle(const QString& path, QString* error = nullptr);

} // namespace OXT_NS
