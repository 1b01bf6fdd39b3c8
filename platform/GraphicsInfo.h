#pragma once

// The machine's graphics processors, in the two forms the GPU collector reads: the system
// profiler's report of "SPDisplaysDataType" as XML text, and the registry properties of each
// graphics accelerator and of its parent (PCI) device. Both are made from the display
// controllers among the PCI devices of /sys/bus/pci and the cards and connectors of
// /sys/class/drm. There is no source of the window server's frame rate: it is reported as none.
//
// The parse functions take text; reading happens in one place, below a root folder that stands
// for /sys (tests point it at a fixture tree).

#include "OXTNamespace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace OXT_NS {

// One output of a card ("eDP-1", "HDMI-A-1", "DP-2").
struct DisplayConnector {
    QString name;
    bool connected = false;
    QString displayName; // the monitor's own name from its EDID, else the connector's name
    QString resolution;  // the preferred mode, "1920 x 1080"; empty when none is listed
};

// One display controller on the PCI bus, with its DRM card when a driver drives it.
struct GraphicsDevice {
    QString slot; // "0000:00:02.0"
    QString card; // "card0"; empty when no driver made one
    QString driver;
    quint32 vendorID = 0;
    quint32 deviceID = 0;
    quint32 subsystemVendorID = 0;
    quint32 subsystemID = 0;
    quint32 classCode = 0;
    quint32 revision = 0;
    // On a root bus of the host bridge (a processor's own graphics) rather than behind a port.
    bool builtIn = false;
    // Only what the driver reports (amdgpu does; most others do not).
    std::optional<quint64> vramTotal;
    std::optional<quint64> vramUsed;
    std::optional<int> busyPercent;
    QList<DisplayConnector> connectors;
};

// The properties of one graphics accelerator and of its parent device.
struct AcceleratorEntry {
    QVariantMap properties;
    QVariantMap parentProperties;
};

// ---- parsing text

// A sysfs number in hexadecimal ("0x8086\n").
std::optional<quint32> parseSysfsHex(QByteArrayView text);
// A sysfs number in decimal ("8573157376\n").
std::optional<quint64> parseSysfsNumber(QByteArrayView text);
// "KEY=value" lines of a uevent file.
QMap<QString, QString> parseUevent(QByteArrayView text);
// The first (preferred) mode of a connector's "modes" list as "1920 x 1080"; empty for none.
QString preferredResolution(QByteArrayView modesText);
// The monitor name of an EDID block; empty when it has none or is no EDID.
QString edidDisplayName(QByteArrayView edid);
// "<vendor> <device>" as the PCI ID database (pci.ids) names them; empty when it does not.
QString pciModelName(QByteArrayView pciIDs, quint32 vendorID, quint32 deviceID);

// ---- the two answers

// The system profiler's report of the displays: an array holding one dictionary whose "_items"
// lists each display controller. `pciIDs` is the text of the PCI ID database (may be empty).
QByteArray systemProfilerDisplays(const std::vector<GraphicsDevice>& devices, QByteArrayView pciIDs);
// One accelerator for every device a driver drives.
QList<AcceleratorEntry> acceleratorEntries(const std::vector<GraphicsDevice>& devices);

// ---- reading the machine

struct GraphicsSources {
    QString sys = QStringLiteral("/sys");
    // The first of these that exists is the PCI ID database.
    QStringList pciIDs = {QStringLiteral("/usr/share/misc/pci.ids"),
                          QStringLiteral("/usr/share/hwdata/pci.ids")};
};
GraphicsSources graphicsSources();
void setGraphicsSources(const GraphicsSources& sources);

// Every display controller, in slot order. Safe on any thread.
std::vector<GraphicsDevice> readGraphicsDevices();
// What "system_profiler SPDisplaysDataType -xml" prints; nothing when it cannot be made.
std::optional<QByteArray> readSystemProfilerDisplays();
// The services matching "IOAccelerator", each with its parent.
QList<AcceleratorEntry> readAccelerators();
// The window server's frames per second: none here.
std::optional<float> readFrameRate();

} // namespace OXT_NS
