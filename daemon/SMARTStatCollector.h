#pragma once

// The daemon's SMART reader: the drive list, each drive's verdict and attributes. Reading
// drives is not in this build yet: the list stays empty, so the SMART replies are empty lists.

#include "OXTNamespace.h"

#include <QString>

#include <optional>
#include <vector>

namespace OXT_NS {

struct SMARTAttribute {
    QString name;
    int flags = 0;
    double current = 0;
    double worst = 0;
    double threshold = 0;
    std::optional<QString> value; // the formatted raw value, when its format gives one
};

struct SMARTDrive {
    QString bsdName; // such as disk0; empty when the drive has none
    QString model;
    QString key; // model and serial joined by "-"
    bool thresholdExceeded = false;
    std::vector<SMARTAttribute> attributes;

    // The value text of the first attribute named exactly "Temperature" that has one.
    std::optional<QString> temperature() const;
};

class SMARTStatCollector {
public:
    virtual ~SMARTStatCollector() = default;

    // Builds the drive list, reading each drive once as it is found.
    virtual void loadDisks() {}
    // Reads every known drive again.
    virtual void updateStats() {}

    const std::vector<SMARTDrive>& drives() const { return _drives; }

protected:
    std::vector<SMARTDrive> _drives;
};

} // namespace OXT_NS
