#pragma once

// Facts about the running machine, as the model objects ask for them, read below the system
// root (Paths.h: resolveSystemPath): the model identifier from DMI's product name, the system
// version from os-release, the processor's brand from /proc/cpuinfo, the memory size from
// /proc/meminfo. What only root may read (the serial number) is absent for anyone else; nothing
// is invented. The parse functions take text; reading happens in MachineFacts.cpp only.

#include "OXTNamespace.h"

#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <array>
#include <optional>

namespace OXT_NS {

struct SystemVersion {
    std::array<int, 3> numbers = {0, 0, 0};
    // Why it could not be had (an errno value, or EINVAL for text that holds no version); 0 when it could.
    long error = 0;
};

// "12", "22.04" or "3.19.1" of VERSION_ID in os-release text; the missing numbers are 0.
std::optional<std::array<int, 3>> parseOSReleaseVersion(QByteArrayView osRelease);
// The "model name" of the first processor in /proc/cpuinfo text.
std::optional<QString> parseProcessorBrand(QByteArrayView cpuinfo);
// MemTotal of /proc/meminfo text, in bytes.
std::optional<qint64> parsePhysicalMemory(QByteArrayView meminfo);

// DMI's product name ("MacBookPro8,2" on a Mac); nothing when it cannot be read or is empty.
std::optional<QString> readModelIdentifier();
SystemVersion readSystemVersion();
std::optional<QString> readProcessorBrand();
std::optional<qint64> readPhysicalMemory();
// The platform serial number; nothing when it cannot be read (it can by root only).
std::optional<QString> readSerialNumber();
// The memory slots as the system profiler describes them; this machine's firmware tables are
// root's only, so none.
QVariantList readMemorySlots();

} // namespace OXT_NS
