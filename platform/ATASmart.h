#pragma once

// The drives' ATA SMART interface: finding the whole disks that may speak ATA SMART and, for an
// opened drive, its 512-byte identify data, SMART data and thresholds, and its overall verdict.
// Only read commands exist here: nothing enables or disables SMART, attribute autosave or any
// other drive setting, and nothing is written to a drive.
//
// The machine's drives are reached through SG_IO with the ATA PASS-THROUGH (16) command (what
// the kernel and USB bridges offer for SATA drives), each command with a time-out. NVMe drives
// have no ATA SMART and are not offered. Below a fixture root ($OXTAL_SYSROOT) a drive "sda" is
// the folder dev/sda holding its raw blocks in the files "identify", "smart-data",
// "smart-thresholds" and "return-status" (the text "passed" or "exceeded"); a file "timeouts"
// lists the commands (by those names) that time out. A missing or short block fails its command.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace OXT_NS {

enum class ATAResult { Ok, Failed, TimedOut };

inline constexpr int kATABlockSize = 512;

// One drive as the search finds it: its device name (the disk's name in sys/class/block, such
// as sda, which the disk inventory knows it by) and where it is opened.
struct ATASMARTService {
    QString bsd;
    QString path;
    bool operator==(const ATASMARTService&) const = default;
};

// An opened drive; closed when destroyed.
class ATASMARTInterface {
public:
    virtual ~ATASMARTInterface() = default;
    virtual ATAResult identify(QByteArray& block) = 0;
    virtual ATAResult readData(QByteArray& block) = 0;
    virtual ATAResult readThresholds(QByteArray& block) = 0;
    // The drive's own verdict: `exceeded` is set when some attribute is past its threshold.
    virtual ATAResult returnStatus(bool& exceeded) = 0;
};

class ATASMARTBacking {
public:
    virtual ~ATASMARTBacking() = default;
    // The whole disks that may answer ATA SMART, in name order.
    virtual QList<ATASMARTService> smartCapableServices() = 0;
    // Nothing when the drive cannot be opened (gone, or no pass-through to it).
    virtual std::unique_ptr<ATASMARTInterface> open(const ATASMARTService& service) = 0;

    // The machine's drives below `root` ("/": SG_IO on dev/; any other root: fixture folders).
    static std::unique_ptr<ATASMARTBacking> forRoot(const QString& root);
    // forRoot of the root the disk layer reads ("/" unless $OXTAL_SYSROOT names another).
    static std::unique_ptr<ATASMARTBacking> forMachine();
};

// Milliseconds one command may take before it counts as timed out.
inline constexpr int kATACommandTimeoutMs = 5000;

// ---- the pass-through command, as plain values

// The 16-byte ATA PASS-THROUGH (16) command block of one read: IDENTIFY DEVICE, SMART READ
// DATA, SMART READ THRESHOLDS (each one 512-byte block in), or SMART RETURN STATUS (no data,
// registers asked back).
enum class ATACommand { Identify, ReadData, ReadThresholds, ReturnStatus };
QByteArray ataPassThroughCommand(ATACommand command);

// The LBA mid and high registers that SMART RETURN STATUS leaves in the sense data (descriptor
// or fixed format): nothing when the sense holds no ATA registers.
struct ATAStatusRegisters {
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t status = 0;
};
std::optional<ATAStatusRegisters> ataRegistersFromSense(const QByteArray& sense);
// The verdict of the registers: 4F/C2 passed, F4/2C exceeded, anything else none.
std::optional<bool> ataThresholdExceeded(const ATAStatusRegisters& registers);

} // namespace OXT_NS
