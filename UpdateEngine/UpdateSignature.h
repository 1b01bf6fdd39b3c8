#pragma once

// An update is a signed archive: a detached Ed25519 signature (64 bytes, fetched from the
// archive's address plus ".sig") over the archive's bytes followed by the offered build number
// as decimal text. Binding the build into what is signed means an old archive cannot be passed
// off as a newer build; refusing builds that are not newer than the running one stops a replay
// of an older signed pair.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QString>

namespace OXT_NS {

enum class UpdateSignatureResult { Valid, NoKey, Unreadable, BadSignature, Rollback };

// Checks the archive at `archivePath` for `build` against the raw 32-byte public key, and that
// `build` is above `runningBuild`. The archive is read once, in pieces, never held whole; nothing
// of it is unpacked or run.
UpdateSignatureResult verifyUpdateArchive(const QString& archivePath, const QByteArray& signature, int build,
                                          int runningBuild, const QByteArray& publicKey);

} // namespace OXT_NS
