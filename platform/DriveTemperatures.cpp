/*
 * Pairs temperature sensors with drives by comparing resolved device folders. A first pass over
 * the hwmon folders keeps the sensors that give a usable number; a second looks for the whole disk
 * whose device link leads to the same folder. The disks are read only when a sensor was found.
 * Both passes must work below one root, since resolved paths of different trees never compare
 * equal.
 */
#include "DriveTemperatures.h"

#include "DiskInfo.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace OXT_NS {

namespace {

QString trimmedText(const QString& path) {
    const auto bytes = readSystemFile(path);
    return bytes ? QString::fromUtf8(*bytes).trimmed() : QString();
}

} // namespace

std::vector<HwmonDriveTemperature> hwmonDriveTemperatures(const QString& root) {
    const QString base = root.isEmpty() ? DiskInfo::defaultRoot() : root;
    const QString hwmonDir = base + QStringLiteral("/sys/class/hwmon");
    struct Sensor {
        QString device;
        double celsius;
    };
    std::vector<Sensor> sensors;
    for (const QString& entry : QDir(hwmonDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = hwmonDir + QLatin1Char('/') + entry;
        const QString name = trimmedText(folder + QStringLiteral("/name"));
        if (name != QLatin1String("drivetemp") && name != QLatin1String("nvme"))
            continue;
        bool ok = false;
        const double milli = trimmedText(folder + QStringLiteral("/temp1_input")).toDouble(&ok);
        const QString device = QFileInfo(folder + QStringLiteral("/device")).canonicalFilePath();
        if (!ok || !std::isfinite(milli) || device.isEmpty())
            continue;
        sensors.push_back({device, milli / 1000.0});
    }
    std::vector<HwmonDriveTemperature> found;
    if (sensors.empty())
        return found;
    const QList<BlockDevice> devices = DiskInfo(base).blockDevices();
    for (const Sensor& sensor : sensors) {
        for (const BlockDevice& disk : devices) {
            if (disk.partition || disk.model.trimmed().isEmpty() || disk.serial.trimmed().isEmpty())
                continue;
            const QString device =
                QFileInfo(base + QStringLiteral("/sys/class/block/") + disk.name + QStringLiteral("/device"))
                    .canonicalFilePath();
            if (device != sensor.device)
                continue;
            // The first match in name order ends the search, so a sensor yields at most one entry
            // even when several disks share a device folder.
            found.push_back({disk.name, disk.model.trimmed(), disk.serial.trimmed(), sensor.celsius});
            break;
        }
    }
    return found;
}

} // namespace OXT_NS
