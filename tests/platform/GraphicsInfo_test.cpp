/*
 * Runs the graphics readers over sysfs trees kept as fixtures, so the expected figures don't
 * depend on the machine's own hardware. The first tests feed text or bytes straight to the parsers
 * for sysfs numbers, uevent, mode lists, EDID and the PCI ID list. The later ones point the
 * readers' shared sources at a tree and compare the device list, then the profiler report and
 * accelerator entries for the same two controllers. The source setting is global to the process,
 * so it has to be swapped before a reader is called and put back afterwards.
 */
#include "GraphicsInfo.h"

#include "PropertyList.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::readFixture;

namespace {

// Points the global graphics sources at one fixture tree for the length of a scope. Keep the
// object alive while the readers run; a temporary would put the old sources back at the end of its
// own statement.
class SysRoot {
public:
    // The old sources are saved in the initialiser list, before the body replaces them; the
    // destructor can then restore them even when a failed ASSERT leaves the test early.
    explicit SysRoot(const QString& tree) : _old(graphicsSources()) {
        GraphicsSources sources;
        sources.sys = fixturePath(QStringLiteral("sys/") + tree);
        sources.pciIDs = {fixturePath(QStringLiteral("sys/pci.ids"))};
        setGraphicsSources(sources);
    }
    ~SysRoot() { setGraphicsSources(_old); }

private:
    GraphicsSources _old;
};

// Both paths lie in the two-gpus tree. The folder 0000:01:00.0 sits below 0000:00:01.0, which is
// why that card counts as not built in, while 0000:00:02.0 hangs directly from the root.
const char* kDellEDID = "sys/two-gpus/devices/pci0000:00/0000:00:01.0/0000:01:00.0/drm/card0/card0-DP-1/edid";
const char* kPanelEDID = "sys/two-gpus/devices/pci0000:00/0000:00:02.0/drm/card1/card1-eDP-1/edid";

} // namespace

TEST(GraphicsInfo, SysfsTexts) {
    // The trailing newline of a sysfs text is accepted, and so are digits without the 0x prefix,
    // in either case. A prefix with no digits after it is no number.
    EXPECT_EQ(parseSysfsHex("0x8086\n"), 0x8086u);
    EXPECT_EQ(parseSysfsHex("0x030000\n"), 0x030000u);
    EXPECT_EQ(parseSysfsHex("73DF"), 0x73dfu);
    EXPECT_FALSE(parseSysfsHex("0x\n"));
    EXPECT_FALSE(parseSysfsHex("0x1234567890\n")); // wider than 32 bits
    EXPECT_FALSE(parseSysfsHex("vga\n"));
    // Byte counts need 64 bits: 8573157376 is 0x1ff000000, one digit more than 32 bits can hold.
    // The 23-digit text below is past 64 bits and has to give no value instead of wrapping round.
    EXPECT_EQ(parseSysfsNumber("8573157376\n"), 8573157376u);
    EXPECT_FALSE(parseSysfsNumber("-1\n"));
    EXPECT_FALSE(parseSysfsNumber("99999999999999999999999\n"));
    EXPECT_FALSE(parseSysfsNumber(""));

    const auto uevent = parseUevent(readFixture("sys/two-gpus/bus/pci/devices/0000:01:00.0/uevent"));
    EXPECT_EQ(uevent.value("DRIVER"), "amdgpu");
    EXPECT_EQ(uevent.value("PCI_SLOT_NAME"), "0000:01:00.0");

    // The first line of the mode list is the one taken, and an interlaced mode keeps its i. Text
    // without a width and height gives an empty string.
    EXPECT_EQ(preferredResolution("3840x2160\n2560x1440\n1920x1080\n"), "3840 x 2160");
    EXPECT_EQ(preferredResolution("1920x1080i\n"), "1920 x 1080i");
    EXPECT_EQ(preferredResolution(""), "");
    EXPECT_EQ(preferredResolution("x\n"), "");
}

TEST(GraphicsInfo, MonitorNamesFromTheirEDID) {
    const QByteArray dell = readFixture(kDellEDID);
    ASSERT_EQ(dell.size(), 128);
    EXPECT_EQ(edidDisplayName(dell), "DELL U2720Q");
    // A panel that names itself only in text descriptors has no monitor name.
    EXPECT_EQ(edidDisplayName(readFixture(kPanelEDID)), "");
    // The monitor name's descriptor spans bytes 90 to 107, so a cut at 100 would leave "DELL " to
    // be read. A block shorter than 128 bytes must give no name at all, not part of one.
    EXPECT_EQ(edidDisplayName(dell.left(100)), "");
    QByteArray wrongHeader = dell;
    // An EDID block opens with a fixed eight-byte header whose first byte is 0, so a 1 there makes
    // the whole block invalid.
    wrongHeader[0] = 1;
    EXPECT_EQ(edidDisplayName(wrongHeader), "");
    // Control characters in a name are not passed on.
    QByteArray noisy = dell;
    // Descriptors start at byte 54 and are 18 bytes long, so 54 + 36 is the third one. Its text
    // starts 5 bytes in, which makes + 6 the second letter: the E of DELL is overwritten and then
    // dropped.
    noisy[54 + 36 + 6] = '\x07';
    EXPECT_EQ(edidDisplayName(noisy), "DLL U2720Q");
}

TEST(GraphicsInfo, ModelNamesFromThePCIIDDatabase) {
    const QByteArray ids = readFixture("sys/pci.ids");
    EXPECT_EQ(pciModelName(ids, 0x8086, 0x9a49), "Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]");
    EXPECT_EQ(
        pciModelName(ids, 0x1002, 0x73df),
        "Advanced Micro Devices, Inc. [AMD/ATI] Navi 22 [Radeon RX 6700/6700 XT/6750 XT / 6800M/6850M XT]");
    // A subsystem line ("\t\t1002 0e36") is no device of the vendor.
    EXPECT_EQ(pciModelName(ids, 0x1002, 0x1002), "Advanced Micro Devices, Inc. [AMD/ATI] Device 1002");
    // The class list at the end names no devices.
    EXPECT_EQ(pciModelName(ids, 0x0003, 0x0000), "");
    // A vendor that isn't listed gives an empty name, unlike a listed vendor with an unlisted
    // device, which gets the vendor's name and "Device" with the hex number.
    EXPECT_EQ(pciModelName(ids, 0x1234, 0x5678), "");
    EXPECT_EQ(pciModelName("", 0x8086, 0x9a49), "");
}

TEST(GraphicsInfo, ReadsTheDisplayControllersOfATree) {
    {
        SysRoot root(QStringLiteral("none")); // this machine: PCI devices, none of them for display
        EXPECT_TRUE(readGraphicsDevices().empty());
        EXPECT_TRUE(readAccelerators().isEmpty());
        // The profiler still reports, with no controllers in it.
        const auto output = readSystemProfilerDisplays();
        ASSERT_TRUE(output);
        const QVariantList reports = propertyListFromData(*output).toList();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].toMap().value("_items").toList().isEmpty());
    }
    {
        SysRoot root(QStringLiteral("one-gpu"));
        const auto devices = readGraphicsDevices();
        ASSERT_EQ(devices.size(), 1u);
        const GraphicsDevice& igpu = devices[0];
        EXPECT_EQ(igpu.slot, "0000:00:02.0");
        EXPECT_EQ(igpu.card, "card0");
        EXPECT_EQ(igpu.driver, "i915");
        EXPECT_EQ(igpu.vendorID, 0x8086u);
        EXPECT_EQ(igpu.deviceID, 0x9a49u);
        EXPECT_EQ(igpu.classCode, 0x030000u);
        EXPECT_TRUE(igpu.builtIn);
        // Figures the tree doesn't offer stay without a value, so that a caller can tell unknown
        // from zero.
        EXPECT_FALSE(igpu.vramTotal);
        EXPECT_FALSE(igpu.busyPercent);
        ASSERT_EQ(igpu.connectors.size(), 3);
        QStringList connected;
        // Three connectors are listed, but just the connected ones are gathered here. The display
        // on eDP-1 is expected under its connector's own name.
        for (const auto& c : igpu.connectors) {
            if (c.connected)
                connected << c.name + ": " + c.displayName + ", " + c.resolution;
        }
        EXPECT_EQ(connected, QStringList{"eDP-1: eDP-1, 1920 x 1080"});
    }
    {
        SysRoot root(QStringLiteral("two-gpus"));
        const auto devices = readGraphicsDevices();
        ASSERT_EQ(devices.size(), 2u);
        // The expected order follows the PCI slots and not the card numbers: card1 in slot 00:02.0
        // comes before card0 in slot 01:00.0. The report and the accelerators in the next test are
        // indexed the same way.
        EXPECT_EQ(devices[0].slot, "0000:00:02.0");
        EXPECT_EQ(devices[0].card, "card1");
        const GraphicsDevice& amd = devices[1];
        EXPECT_EQ(amd.slot, "0000:01:00.0");
        EXPECT_EQ(amd.card, "card0");
        EXPECT_FALSE(amd.builtIn); // behind a port of the host bridge
        EXPECT_EQ(amd.vramTotal, 8573157376u);
        EXPECT_EQ(amd.vramUsed, 1073741824u);
        EXPECT_EQ(amd.busyPercent, 37);
        ASSERT_EQ(amd.connectors.size(), 2);
        EXPECT_EQ(amd.connectors[0].name, "DP-1");
        EXPECT_EQ(amd.connectors[0].displayName, "DELL U2720Q");
        EXPECT_EQ(amd.connectors[0].resolution, "3840 x 2160");
        EXPECT_FALSE(amd.connectors[1].connected);
    }
}

TEST(GraphicsInfo, TheProfilerReportAndTheRegistry) {
    SysRoot root(QStringLiteral("two-gpus"));
    const auto output = readSystemProfilerDisplays();
    ASSERT_TRUE(output);
    const QVariantList reports = propertyListFromData(*output).toList();
    ASSERT_EQ(reports.size(), 1);
    const QVariantMap report = reports[0].toMap();
    EXPECT_EQ(report.value("_dataType"), "SPDisplaysDataType");
    const QVariantList items = report.value("_items").toList();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap amd = items[1].toMap();
    // The first 29 characters are the vendor's name with its trailing space, so the model's own
    // name is left out of this check.
    EXPECT_EQ(amd.value("sppci_model").toString().left(29), "Advanced Micro Devices, Inc. ");
    EXPECT_EQ(amd.value("sppci_bus"), "spdisplays_pcie_device");
    EXPECT_EQ(amd.value("spdisplays_device-id"), "0x73df");
    // 8573157376 bytes divided by 1048576 are 8176 MB.
    EXPECT_EQ(amd.value("spdisplays_vram"), "8176 MB");
    const QVariantList outputs = amd.value("spdisplays_ndrvs").toList();
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].toMap().value("_name"), "DELL U2720Q");
    EXPECT_EQ(outputs[0].toMap().value("spdisplays_resolution"), "3840 x 2160");
    // An output with nothing connected stays in the list under this placeholder, so the list has
    // an entry for both connectors.
    EXPECT_EQ(outputs[1].toMap().value("_name"), "spdisplays_display_connector");
    const QVariantMap intel = items[0].toMap();
    EXPECT_EQ(intel.value("sppci_bus"), "spdisplays_builtin");
    EXPECT_FALSE(intel.contains("spdisplays_vram"));

    const QList<AcceleratorEntry> accelerators = readAccelerators();
    ASSERT_EQ(accelerators.size(), 2);
    const AcceleratorEntry& card = accelerators[1];
    EXPECT_EQ(card.properties.value("IOClass"), "amdgpu");
    const QVariantMap statistics = card.properties.value("PerformanceStatistics").toMap();
    EXPECT_EQ(statistics.value("vramUsedBytes").toLongLong(), 1073741824);
    EXPECT_EQ(statistics.value("vramFreeBytes").toLongLong(), 8573157376 - 1073741824);
    // A busy share of 37 percent is reported as 37 times 10000000, a scale on which 1000000000 is
    // fully busy.
    EXPECT_EQ(statistics.value("GPU Core Utilization").toLongLong(), 370000000);
    // DP-1 is the connected one of the card's two connectors; the other is left out here, though
    // the profiler report lists it.
    EXPECT_EQ(card.properties.value("SurfaceList").toList(), QVariantList{"DP-1"});
    // The registry holds numbers as little-endian bytes: 0x73df becomes df 73 00 00, and the
    // memory size 0x1ff000000 fills eight bytes, with ff in the fourth and 01 in the fifth.
    EXPECT_EQ(card.parentProperties.value("device-id").toByteArray(), QByteArray("\xdf\x73\x00\x00", 4));
    EXPECT_EQ(card.parentProperties.value("VRAM,totalsize").toByteArray(),
              QByteArray("\x00\x00\x00\xff\x01\x00\x00\x00", 8));
    // The processor's graphics report no figures.
    EXPECT_FALSE(accelerators[0].properties.contains("PerformanceStatistics"));
    EXPECT_FALSE(accelerators[0].parentProperties.contains("VRAM,totalsize"));

    EXPECT_FALSE(readFrameRate());
}
