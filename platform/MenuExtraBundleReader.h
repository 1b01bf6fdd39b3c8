#pragma once

// Reads a menu-extra bundle folder: its Info.plist and the place of its code.

#include "OXTNamespace.h"

#include "MenuExtraBundle.h"

#include <optional>

namespace OXT_NS {

// `path` is already resolved. Nothing, with a reason in *error, when the folder has no readable
// Info.plist, no "CFBundleIdentifier", or a "CFBundleExecutable" that is not a plain file name.
std::optional<MenuExtraBundle> readMenuExtraBundle(const QString& path, QString* error = nullptr);

} // namespace OXT_NS
