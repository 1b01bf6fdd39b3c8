#pragma once

// Unpacks an update archive (zip, or any format libarchive reads) into a folder of the caller's,
// with no tool and no shell. Every entry is checked before it is written: a relative path
// without "..", a plain file, folder or symbolic link (no hard links, devices or pipes), a link
// whose target stays inside the folder, and sizes within the limits. Set-id bits are dropped.
// One refused entry fails the whole unpacking; what was written stays in the folder, which the
// caller throws away.

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

struct UnpackLimits {
    qint64 entryBytes = 512LL * 1024 * 1024;
    qint64 totalBytes = 2048LL * 1024 * 1024;
    int entries = 100000;
};

enum class UnpackResult { Unpacked, Unreadable, UnsafeEntry, TooLarge, WriteFailed };

class FileUnarchiver {
public:
    // `folder` must exist; entries land below it.
    static UnpackResult unarchive(const QString& archivePath, const QString& folder,
                                  const UnpackLimits& limits = {});

    // The entry's path made safe to put below a folder ("./a//b" is "a/b"); empty when it is
    // absolute, climbs with "..", or names nothing.
    static QString safeEntryPath(const QString& path);
    // Whether a symbolic link at `entryPath` (safe, relative) pointing at `target` stays inside.
    static bool linkStaysInside(const QString& entryPath, const QString& target);
};

} // namespace OXT_NS
