#pragma once

// Drive temperatures the kernel's hwmon drivers report: "drivetemp" for SATA and SAS drives,
// "nvme" for NVMe controllers. Each is matched to its whole disk of the disk layer (below the
// same root) for the drive's model and serial number; a sensor whose disk cannot be told, or
// whose disk names no model or serial, is left out.

#include "OXTNamespace.h"

#include <QString>

#include <vector>

namespace OXT_NS {

struct HwmonDriveTemperature {
    QString disk; // the whole disk's device name ("sda", "nvme0n1")
    QString model;
    QString serial;
    double celsius = 0;
};

// Below `root` ("/" or $OXTAL_SYSROOT when empty), in hwmon's order.
std::vector<HwmonDriveTemperature> hwmonDriveTemperatures(const QString& root = QString());

} // namespace OXT_NS
