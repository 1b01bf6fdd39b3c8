/*
 * Finds whole disks and reads their ATA SMART blocks and verdict through one of two backings,
 * chosen by the root path: SG_IO ioctls for an empty root or "/", plain files for another root.
 * Both backings share one search and differ only in the test of what counts as a drive. On the
 * SG_IO side a command block is built, sent with a time-out, and the returned sense bytes are
 * decoded into ATA registers. In both, a caller's output argument is written only when the result
 * is Ok, so after a failure or time-out it keeps its old value.
 */
#include "ATASmart.h"

#include "DiskInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// A whole disk that may be an ATA drive: not a partition, memory, a disk image, an array or a
// mapping over other disks, an optical drive, or NVMe (which has no ATA SMART).
bool mayHaveATASMART(const BlockDevice& device) {
    // NVMe is tested by protocol and again by name, so either sign alone is enough to leave the
    // disk out.
    return device.isLeafDisk() && !device.isLoop() && !device.optical &&
           device.protocol != QLatin1String("NVMe") &&
           device.protocol != QLatin1String(kDiskProtocolVirtual) &&
           !device.name.startsWith(QLatin1String("nvme"));
}

// Keeps the order of the disk inventory. `isDrive` is the only difference between the backings: a
// block node for SG_IO, a folder for fixtures. A root of "/" gives "/dev/sda" and "/tmp/x" gives
// "/tmp/x/dev/sda".
QList<ATASMARTService> servicesBelow(const QString& root, bool (*isDrive)(const QString& path)) {
    QList<ATASMARTService> services;
    const DiskInfo disks(root);
    const QString devices =
        (root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')) + QLatin1String("dev/");
    for (const BlockDevice& device : disks.blockDevices()) {
        if (!mayHaveATASMART(device))
            continue;
        const QString path = devices + device.name;
        if (isDrive(path))
            services.append({device.name, path});
    }
    return services;
}

// ---- SG_IO

constexpr uint8_t kATAPassThrough16 = 0x85;
constexpr uint8_t kProtocolNonData = 3;
constexpr uint8_t kProtocolPIODataIn = 4;
constexpr uint8_t kCommandIdentify = 0xEC;
constexpr uint8_t kCommandSMART = 0xB0;
constexpr uint8_t kSMARTReadData = 0xD0;
constexpr uint8_t kSMARTReadThresholds = 0xD1;
constexpr uint8_t kSMARTReturnStatus = 0xDA;
constexpr uint8_t kHostTimedOut = 0x03;   // DID_TIME_OUT
constexpr uint8_t kDriverTimedOut = 0x06; // DRIVER_TIMEOUT
constexpr uint8_t kATAStatusError = 0x01; // ERR
constexpr uint8_t kATAStatusFault = 0x20; // DF

// Owns the descriptor it is given and closes it when destroyed, so the caller must not close it as
// well.
class SGIOInterface : public ATASMARTInterface {
public:
    explicit SGIOInterface(int fd) : _fd(fd) {}
    ~SGIOInterface() override { ::close(_fd); }

    ATAResult identify(QByteArray& block) override { return readBlock(ATACommand::Identify, block); }
    ATAResult readData(QByteArray& block) override { return readBlock(ATACommand::ReadData, block); }
    ATAResult readThresholds(QByteArray& block) override {
        return readBlock(ATACommand::ReadThresholds, block);
    }
    // The verdict comes back in the sense data and not as a block. A drive or bridge that answers
    // without registers therefore ends as Failed, never as a passed verdict.
    ATAResult returnStatus(bool& exceeded) override {
        QByteArray sense;
        const ATAResult result = send(ATACommand::ReturnStatus, nullptr, sense);
        if (result != ATAResult::Ok)
            return result;
        // The error bits are looked at before the LBA registers, because those carry no verdict
        // when the command itself failed.
        const auto registers = ataRegistersFromSense(sense);
        if (!registers || (registers->status & (kATAStatusError | kATAStatusFault)))
            return ATAResult::Failed;
        const auto verdict = ataThresholdExceeded(*registers);
        if (!verdict)
            return ATAResult::Failed;
        exceeded = *verdict;
        return ATAResult::Ok;
    }

private:
    // Works in a local buffer and copies it out at the end. Sense data is normally absent after a
    // good read, so missing registers are no failure here, unlike in returnStatus.
    ATAResult readBlock(ATACommand command, QByteArray& block) {
        QByteArray data(kATABlockSize, '\0');
        QByteArray sense;
        const ATAResult result = send(command, &data, sense);
        if (result != ATAResult::Ok)
            return result;
        // A drive that reports an error in its registers sent no valid block.
        if (const auto registers = ataRegistersFromSense(sense);
            registers && (registers->status & (kATAStatusError | kATAStatusFault)))
            return ATAResult::Failed;
        block = data;
        return ATAResult::Ok;
    }

    // Sends one command and blocks until it ends or times out. A null `data` means that no block
    // is transferred. `sense` is filled only once the time-out checks have passed.
    ATAResult send(ATACommand command, QByteArray* data, QByteArray& sense) {
        QByteArray cdb = ataPassThroughCommand(command);
        unsigned char senseBuffer[64] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(cdb.size());
        io.cmdp = reinterpret_cast<unsigned char*>(cdb.data());
        io.mx_sb_len = sizeof senseBuffer;
        io.sbp = senseBuffer;
        io.timeout = kATACommandTimeoutMs;
        if (data) {
            io.dxfer_direction = SG_DXFER_FROM_DEV;
            io.dxferp = data->data();
            io.dxfer_len = static_cast<unsigned>(data->size());
        } else {
            io.dxfer_direction = SG_DXFER_NONE;
        }
        // A negative return means the request itself was not carried out; errors of the drive or
        // transport show up in the status fields of `io` instead.
        if (::ioctl(_fd, SG_IO, &io) < 0)
            return errno == ETIMEDOUT ? ATAResult::TimedOut : ATAResult::Failed;
        // Time-outs are told apart before other host errors, since the general check below would
        // report them as Failed. Only the low four bits of driver_status hold the code.
        if (io.host_status == kHostTimedOut || (io.driver_status & 0x0f) == kDriverTimedOut)
            return ATAResult::TimedOut;
        // Only the bytes actually written are kept, so the size checks on `sense` tell real sense
        // data from the zeroed rest of the buffer.
        sense = QByteArray(reinterpret_cast<const char*>(senseBuffer), io.sb_len_wr);
        if (io.host_status != 0)
            return ATAResult::Failed;
        // A short transfer would leave the zero fill at the end of the block, which would look
        // like drive data.
        if (data && io.resid != 0)
            return ATAResult::Failed;
        if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK)
            return ATAResult::Ok;
        // A check condition is fine when it only carries the registers asked back (or a
        // recovered error); any other sense key failed the command.
        if (sense.size() < 3)
            return ATAResult::Failed;
        // The top bit is a validity flag and no part of the format. Descriptor sense (0x72 and up)
        // keeps its key in byte 1, fixed sense in byte 2: 72 01 gives key 1, a recovered error and
        // Ok, while 70 00 05 gives key 5 and Failed.
        const uint8_t format = static_cast<uint8_t>(sense[0]) & 0x7f;
        const uint8_t key =
            format >= 0x72 ? static_cast<uint8_t>(sense[1]) & 0x0f : static_cast<uint8_t>(sense[2]) & 0x0f;
        return key == 0 || key == 1 ? ATAResult::Ok : ATAResult::Failed;
    }

    int _fd;
};

bool isBlockDevice(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISBLK(info.st_mode);
}

class SGIOBacking : public ATASMARTBacking {
public:
    QList<ATASMARTService> smartCapableServices() override {
        return servicesBelow(QStringLiteral("/"), isBlockDevice);
    }
    std::unique_ptr<ATASMARTInterface> open(const ATASMARTService& service) override {
        // Tested again because the drive may have gone since it was listed.
        if (!isBlockDevice(service.path))
            return nullptr;
        // Read-only: the pass-through commands sent are reads, and nothing else is done.
        const int fd = ::open(QFile::encodeName(service.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        return std::make_unique<SGIOInterface>(fd);
    }
};

// ---- fixture folders

bool isFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

class FolderInterface : public ATASMARTInterface {
public:
    // The list is read once, here. Without a "timeouts" file it stays empty and no command times
    // out. Trimming matters because names are later compared whole.
    explicit FolderInterface(QString folder) : _folder(std::move(folder)) {
        QFile timeouts(_folder + QLatin1String("/timeouts"));
        if (timeouts.open(QIODevice::ReadOnly))
            _timeouts = QString::fromUtf8(timeouts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& name : _timeouts)
            name = name.trimmed();
    }

    ATAResult identify(QByteArray& block) override { return readBlock(QStringLiteral("identify"), block); }
    ATAResult readData(QByteArray& block) override { return readBlock(QStringLiteral("smart-data"), block); }
    ATAResult readThresholds(QByteArray& block) override {
        return readBlock(QStringLiteral("smart-thresholds"), block);
    }
    // Only the exact lower-case words count, with blanks around them ignored; other text fails
    // just as registers without a verdict do.
    ATAResult returnStatus(bool& exceeded) override {
        QByteArray text;
        const ATAResult result = readFile(QStringLiteral("return-status"), text);
        if (result != ATAResult::Ok)
            return result;
        text = text.trimmed();
        if (text != "passed" && text != "exceeded")
            return ATAResult::Failed;
        exceeded = text == "exceeded";
        return ATAResult::Ok;
    }

private:
    // The time-out list comes first, so a listed command times out even when its file does not
    // exist.
    ATAResult readFile(const QString& name, QByteArray& contents) {
        if (_timeouts.contains(name))
            return ATAResult::TimedOut;
        QFile file(_folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return ATAResult::Failed;
        // One byte more than a block is asked for so that readBlock can notice a file that is too
        // long: it then gets 513 bytes, not 512, and fails.
        contents = file.read(kATABlockSize + 1);
        return ATAResult::Ok;
    }
    ATAResult readBlock(const QString& name, QByteArray& block) {
        QByteArray contents;
        const ATAResult result = readFile(name, contents);
        if (result != ATAResult::Ok)
            return result;
        if (contents.size() != kATABlockSize)
            return ATAResult::Failed;
        block = contents;
        return ATAResult::Ok;
    }

    QString _folder;
    QStringList _timeouts;
};

class FolderBacking : public ATASMARTBacking {
public:
    explicit FolderBacking(QString root) : _root(std::move(root)) {}
    QList<ATASMARTService> smartCapableServices() override { return servicesBelow(_root, isFolder); }
    std::unique_ptr<ATASMARTInterface> open(const ATASMARTService& service) override {
        if (!isFolder(service.path))
            return nullptr;
        return std::make_unique<FolderInterface>(service.path);
    }

private:
    QString _root;
};

} // namespace

std::unique_ptr<ATASMARTBacking> ATASMARTBacking::forRoot(const QString& root) {
    if (root.isEmpty() || root == QLatin1String("/"))
        return std::make_unique<SGIOBacking>();
    return std::make_unique<FolderBacking>(root);
}

std::unique_ptr<ATASMARTBacking> ATASMARTBacking::forMachine() {
    return forRoot(DiskInfo::defaultRoot());
}

// Unset bytes stay zero. ReadData, for example, gives 85 08 0E 00 D0 00 01 00 00 00 4F 00 C2 00 B0
// 00.
QByteArray ataPassThroughCommand(ATACommand command) {
    QByteArray cdb(16, '\0');
    cdb[0] = char(kATAPassThrough16);
    if (command == ATACommand::ReturnStatus) {
        // The protocol sits one bit up in its byte, so 3 becomes 0x06 here and 4 becomes 0x08 for
        // the block reads.
        cdb[1] = char(kProtocolNonData << 1);
        cdb[2] = char(0x20); // CK_COND: hand back the registers
    } else {
        cdb[1] = char(kProtocolPIODataIn << 1);
        cdb[2] = char(0x0E); // from the device, in blocks, the count in the sector-count field
        cdb[6] = 1;          // one block
    }
    switch (command) {
    case ATACommand::Identify:
        cdb[14] = char(kCommandIdentify);
        // Returns early because IDENTIFY takes neither a SMART subcommand nor the SMART signature
        // set below.
        return cdb;
    case ATACommand::ReadData:
        cdb[4] = char(kSMARTReadData);
        break;
    case ATACommand::ReadThresholds:
        cdb[4] = char(kSMARTReadThresholds);
        break;
    case ATACommand::ReturnStatus:
        cdb[4] = char(kSMARTReturnStatus);
        break;
    }
    cdb[10] = char(0x4F); // LBA mid and high: the SMART signature
    cdb[12] = char(0xC2);
    cdb[14] = char(kCommandSMART);
    return cdb;
}

// Accepts both sense layouts and reads nothing beyond the bytes given. In descriptor form with
// byte 7 at 14 and 22 bytes of sense, a descriptor 09 0C at offset 8 ends exactly at 22, and its
// registers are taken from bytes 17, 19 and 21.
std::optional<ATAStatusRegisters> ataRegistersFromSense(const QByteArray& sense) {
    if (sense.size() < 8)
        return std::nullopt;
    const auto byte = [&](qsizetype i) { return static_cast<uint8_t>(sense[i]); };
    const uint8_t format = byte(0) & 0x7f;
    if (format == 0x72 || format == 0x73) {
        // Descriptor format: look for the ATA status return descriptor.
        const qsizetype end = std::min<qsizetype>(sense.size(), 8 + byte(7));
        for (qsizetype at = 8; at + 2 <= end;) {
            const uint8_t code = byte(at);
            // The length byte does not count the two header bytes. Adding them also makes each
            // step at least 2, so a zero length cannot hold the loop in place.
            const qsizetype length = 2 + byte(at + 1);
            // A descriptor cut off by the end of the sense data is not read; the step below then
            // leaves the loop.
            if (code == 0x09 && length >= 14 && at + 14 <= end)
                return ATAStatusRegisters{byte(at + 9), byte(at + 11), byte(at + 13)};
            at += length;
        }
        return std::nullopt;
    }
    if ((format == 0x70 || format == 0x71) && sense.size() >= 14) {
        // Fixed format carries the registers only with "ATA pass through information available".
        if (byte(12) != 0x00 || byte(13) != 0x1D)
            return std::nullopt;
        return ATAStatusRegisters{byte(10), byte(11), byte(4)};
    }
    return std::nullopt;
}

// The command goes out with 4F/C2, and a drive past a threshold answers with F4/2C. Both registers
// must match, so a mixed pair such as 4F/2C gives no verdict.
std::optional<bool> ataThresholdExceeded(const ATAStatusRegisters& registers) {
    if (registers.lbaMid == 0x4F && registers.lbaHigh == 0xC2)
        return false;
    if (registers.lbaMid == 0xF4 && registers.lbaHigh == 0x2C)
        return true;
    return std::nullopt;
}

} // namespace OXT_NS
