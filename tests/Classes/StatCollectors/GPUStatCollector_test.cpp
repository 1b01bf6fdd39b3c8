/*
 * Checks the graphics collector: how it reads the profiler's report and the registry values, and
 * how a scan reaches its items. _updateStats() scans before it returns, so its results can be read
 * at once; updateStats() scans on the global thread pool, works on a copy, and hands the result
 * over through the event loop of the main thread. The graphics sources are global, so the fixture
 * points them at a tree of its own and puts the old ones back. Tests of the background scan have
 * to let the pool finish and then process events before they look.
 */
#include "Classes/StatCollectors/GPUStatCollector.h"

#include "GraphicsInfo.h"
#include "OXTPreferences.h"
#include "PropertyList.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;

namespace {

struct Recorder : StatCollectorDelegate {
    QList<int> modes;
    void collector(StatCollector*, int mode) override { modes.append(mode); }
};

class GPUCollectorTest : public ::testing::Test {
protected:
    void SetUp() override { _old = graphicsSources(); }
    void TearDown() override {
        // The order matters: a running scan may still read the sources, so the pool is emptied
        // first; its queued results are delivered next; then the shared collector goes, and the
        // sources are restored last.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        GPUStatCollector::cleanupShared();
        setGraphicsSources(_old);
    }
    static void useTree(const QString& tree) {
        GraphicsSources sources;
        sources.sys = fixturePath(QStringLiteral("sys/") + tree);
        // The names come from the fixture's own pci.ids, so the expected models do not depend on
        // the table installed on the host.
        sources.pciIDs = {fixturePath(QStringLiteral("sys/pci.ids"))};
        setGraphicsSources(sources);
    }
    // Lets a background scan finish without handing its result over.
    static void scanFinishes() { QThreadPool::globalInstance()->waitForDone(); }

private:
    GraphicsSources _old;
};

// What system_profiler prints, tabs and line ends included.
const QByteArray kMacReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
	<dict>
		<key>_dataType</key>
		<string>SPDisplaysDataType</string>
		<key>_items</key>
		<array>
			<dict>
				<key>_name</key>
				<string>Intel HD Graphics 3000</string>
				<key>sppci_bus</key>
				<string>spdisplays_builtin</string>
				<key>sppci_model</key>
				<string>Intel HD Graphics 3000</string>
				<key>spdisplays_device-id</key>
				<string>0x0116</string>
				<key>spdisplays_vram</key>
				<string>1 GB</string>
				<key>spdisplays_ndrvs</key>
				<array>
					<dict>
						<key>_name</key>
						<string>spdisplays_display_connector</string>
					</dict>
				</array>
			</dict>
			<dict>
				<key>sppci_bus</key>
				<string>spdisplays_pcie_device</string>
				<key>sppci_model</key>
				<string>AMD Radeon HD 6750M</string>
				<key>spdisplays_device-id</key>
				<string>0x6741</string>
				<key>spdisplays_vram</key>
				<string>256 MB</string>
				<key>spdisplays_ndrvs</key>
				<array>
					<dict>
						<key>_name</key>
						<string>Color LCD</string>
						<key>spdisplays_resolution</key>
						<string>1440 x 900</string>
					</dict>
					<dict>
						<key>_name</key>
						<string>spdisplays_display_connector</string>
					</dict>
				</array>
			</dict>
			<dict>
				<key>sppci_model</key>
				<string>Mystery</string>
				<key>spdisplays_device-id</key>
				<string>none</string>
			</dict>
			<dict>
				<key>spdisplays_device-id</key>
				<string>0x1234</string>
			</dict>
		</array>
	</dict>
</array>
</plist>
)";

} // namespace

TEST_F(GPUCollectorTest, TheProfilersReport) {
    const auto profile = GPUStatCollector::profileFromOutput(kMacReport);
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->gpus.size(), 3); // the one without a model is left out
    const QVariantMap intel = profile->gpus[0].toMap();
    EXPECT_EQ(intel.value("model"), "Intel HD Graphics 3000");
    EXPECT_EQ(intel.value("intergrated"), true);
    // Only an empty connector: not connected, and no display.
    EXPECT_EQ(intel.value("connected"), false);
    EXPECT_EQ(intel.value("deviceID").toUInt(), 0x0116u);
    EXPECT_EQ(intel.value("memory").toDouble(), 0); // "1 GB" is no count of megabytes
    const QVariantMap amd = profile->gpus[1].toMap();
    EXPECT_EQ(amd.value("intergrated"), false);
    EXPECT_EQ(amd.value("connected"), true);
    // 256 MB counts as 256 times 1048576 bytes.
    EXPECT_EQ(amd.value("memory").toDouble(), 268435456);
    // A device id that cannot be read as a number does not drop the processor; it is kept with all
    // bits set.
    EXPECT_EQ(profile->gpus[2].toMap().value("deviceID").toUInt(), 0xffffffffu);
    // The report lists three connectors, two of them empty placeholders; what is left is the Color
    // LCD, tied to its processor by the device id.
    ASSERT_EQ(profile->displays.size(), 1);
    EXPECT_EQ(profile->displays[0].toMap(),
              (QVariantMap{{"display", "Color LCD"}, {"resolution", "1440 x 900"}, {"gpu", 0x6741u}}));

    EXPECT_FALSE(GPUStatCollector::profileFromOutput("not a property list"));
    EXPECT_FALSE(GPUStatCollector::profileFromOutput(propertyListData(QVariantList{})));
    EXPECT_FALSE(
        GPUStatCollector::profileFromOutput(propertyListData(QVariantMap{{"_items", QVariantList{}}})));
}

TEST_F(GPUCollectorTest, ValuesOfTextAndRegistry) {
    // A count is digits, a space and MB. In "12 GB, 64MB or 512 MB" the first part has the wrong
    // unit and the second no space, so 512 is taken and gives 512 times 1048576, which is
    // 536870912. Text without such a count gives 0.
    EXPECT_EQ(GPUStatCollector::memoryFromText("256 MB"), 268435456);
    EXPECT_EQ(GPUStatCollector::memoryFromText("8192 MB"), 8589934592.0); // past 32 bits
    EXPECT_EQ(GPUStatCollector::memoryFromText("1 GB"), 0);
    EXPECT_EQ(GPUStatCollector::memoryFromText(""), 0);
    // The first count of megabytes, wherever it stands.
    EXPECT_EQ(GPUStatCollector::memoryFromText("12 GB, 64MB or 512 MB"), 536870912);
    EXPECT_EQ(GPUStatCollector::memoryFromText("VRAM (Dynamic, Max): 1536 MB"), 1610612736);

    struct IDCase {
        QVariant value;
        // Empty when the registry holds no bytes and no number; that is different from -1, which
        // is a value that four set bytes really give.
        std::optional<qint32> id;
    };
    // The lowest byte comes first, and the lengths are written out because the data contains zero
    // bytes at which a C string would end.
    const IDCase ids[] = {
        {QByteArray("\x16\x01\x00\x00", 4), 0x0116},
        {QByteArray("\x41\x67\x00\x00\x99\x99", 6), 0x6741}, // the first four bytes only
        {QByteArray("\x41\x67", 2), 0x6741},                 // shorter data is not read past its end
        {QByteArray("\xff\xff\xff\xff", 4), -1},
        {QByteArray(), std::nullopt},
        {QVariant(qint64(0x6741)), 0x6741},
        {QVariant(QStringLiteral("0x6741")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const IDCase& c : ids) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(GPUStatCollector::deviceIDFromRegistry(c.value), c.id);
    }

    struct SizeCase {
        QVariant value;
        double bytes;
    };
    // Up to four bytes are read as an unsigned number, since 0xc0000000 would turn negative as a
    // signed one; eight bytes fill 64 bits. The result is a double, and text gives 0.
    const SizeCase sizes[] = {
        {QByteArray("\x00\x00\x00\x10", 4), 268435456},
        {QByteArray("\x00\x00\x00\xc0", 4), 3221225472.0},                 // 3 GiB, not negative
        {QByteArray("\x00\x00\x00\xff\x01\x00\x00\x00", 8), 8573157376.0}, // 64 bits
        {QByteArray("\x00\x10", 2), 4096},
        {QVariant(qint64(1) << 33), 8589934592.0},
        {QVariant(QStringLiteral("1 GB")), 0},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(GPUStatCollector::memorySizeFromRegistry(c.value), c.bytes);
}

TEST_F(GPUCollectorTest, TwoGraphicsProcessors) {
    useTree(QStringLiteral("two-gpus"));
    GPUStatCollector gpu;
    gpu._updateStats();
    ASSERT_EQ(gpu.items().size(), 2u);

    const GPUStatCollectorItem& intel = *gpu.items()[0];
    EXPECT_EQ(intel.key(), "39497"); // 0x9a49
    EXPECT_EQ(intel.model(), "Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]");
    EXPECT_TRUE(intel.intergrated());
    EXPECT_TRUE(intel.connected());
    EXPECT_EQ(intel.display(), "eDP-1");
    EXPECT_EQ(intel.resolution(), "1920 x 1080");
    // This processor reports no memory of its own, which shows as 0, whereas the missing
    // utilisation below shows as -1, because 0 would be a valid reading there.
    EXPECT_EQ(intel.totalyMemory(), 0);
    EXPECT_EQ(intel.usedMemory(), 0);
    EXPECT_EQ(intel.freeMemory(), 0);
    EXPECT_EQ(intel.processor(), -1); // no statistics: the utilisation row hides

    const GPUStatCollectorItem& amd = *gpu.items()[1];
    EXPECT_EQ(amd.key(), "29663"); // 0x73df
    EXPECT_FALSE(amd.intergrated());
    EXPECT_TRUE(amd.connected());
    EXPECT_EQ(amd.display(), "DELL U2720Q");
    EXPECT_EQ(amd.resolution(), "3840 x 2160");
    EXPECT_EQ(amd.totalyMemory(), 8573157376.0);
    EXPECT_EQ(amd.usedMemory(), 1073741824.0);
    // Free memory is total minus used, here 7499415552 bytes.
    EXPECT_EQ(amd.freeMemory(), 8573157376.0 - 1073741824.0);
    EXPECT_EQ(amd.processor(), 37);
    EXPECT_TRUE(amd.gpuInfo().contains("PerformanceStatistics"));
    EXPECT_TRUE(amd.parentInfo().contains("device-id"));

    EXPECT_EQ(gpu.gpus().size(), 2);
    EXPECT_EQ(gpu.displays().size(), 2);
    const QVariantList overview = gpu.overview()->value("items").toList();
    ASSERT_EQ(overview.size(), 2);
    EXPECT_EQ(overview[0].toMap().value("description"),
              "key = 39497, model = Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics], intergrated = 1, "
              "connected = 1, display = eDP-1, resolution = 1920 x 1080");
    EXPECT_EQ(overview[1].toMap().value("parent").toMap(), amd.parentInfo());
    EXPECT_FALSE(gpu.fps()); // no frame rate on this platform
}

TEST_F(GPUCollectorTest, NoneOrOneAndTheProfilerRunsOnce) {
    useTree(QStringLiteral("none"));
    GPUStatCollector gpu;
    gpu._updateStats();
    EXPECT_TRUE(gpu.items().empty());
    EXPECT_TRUE(gpu.gpus().isEmpty());
    EXPECT_EQ(gpu.overview()->value("items").toList(), QVariantList{});

    // The profiler ran at the first scan only: processors found later have no name, and their
    // memory comes from the registry (above 4 GiB here).
    useTree(QStringLiteral("two-gpus"));
    gpu._updateStats();
    ASSERT_EQ(gpu.items().size(), 2u);
    EXPECT_EQ(gpu.items()[1]->model(), "");
    EXPECT_EQ(gpu.items()[1]->totalyMemory(), 8573157376.0);
    EXPECT_EQ(gpu.items()[1]->processor(), 37);
    // The connection is known from the profiler, so a processor found after its single run counts
    // as not connected, although the same tree says connected when it is there at the first scan.
    EXPECT_FALSE(gpu.items()[1]->connected());

    useTree(QStringLiteral("one-gpu"));
    GPUStatCollector one;
    one._updateStats();
    ASSERT_EQ(one.items().size(), 1u);
    EXPECT_EQ(one.items()[0]->display(), "eDP-1");
    EXPECT_EQ(one.items()[0]->processor(), -1);
    EXPECT_EQ(one.gpus().size(), 1);
}

TEST_F(GPUCollectorTest, ScansInTheBackgroundOneAtATime) {
    useTree(QStringLiteral("one-gpu"));
    GPUStatCollector gpu;
    Recorder recorder;
    gpu.setDelegate(&recorder);

    // Closed menu: no sample.
    gpu.updateStats();
    EXPECT_FALSE(gpu.isScanning());

    gpu.setEnabled(true);
    gpu.updateStats();
    EXPECT_TRUE(gpu.isScanning());
    gpu.updateStats(); // skipped: the first is still running
    scanFinishes();
    // Done, but handed over only on the main thread.
    EXPECT_TRUE(gpu.items().empty());
    ASSERT_TRUE(oxt::test::waitUntil([&] { return !recorder.modes.isEmpty(); }));
    // One more turn of the event loop would bring in a second result, had the skipped call started
    // a scan; the list must still hold a single mode.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.modes, QList<int>{HistoryStorageLive});
    ASSERT_EQ(gpu.items().size(), 1u);
    const GPUStatCollectorItem* first = gpu.items()[0].get();
    EXPECT_EQ(first->model(), "Intel Corporation TigerLake-LP GT2 [Iris Xe Graphics]");

    // The next scan works on a copy: items change when it is taken over, and stay the same objects.
    useTree(QStringLiteral("two-gpus"));
    EXPECT_TRUE(gpu.shouldUpdateStateForSequence(-1));
    gpu.updateStats();
    scanFinishes();
    // The scan has finished, but its result is waiting for the event loop, so the old single item
    // must still be seen.
    EXPECT_EQ(gpu.items().size(), 1u);
    ASSERT_TRUE(oxt::test::waitUntil([&] { return recorder.modes.size() == 2; }));
    ASSERT_EQ(gpu.items().size(), 2u);
    // The processor that is in both trees keeps its object, so pointers to an item stay valid from
    // one scan to the next.
    EXPECT_EQ(gpu.items()[0].get(), first);
    EXPECT_EQ(gpu.items()[1]->processor(), 37);
}

TEST_F(GPUCollectorTest, AScanOutlivingItsCollectorIsDropped) {
    useTree(QStringLiteral("two-gpus"));
    Recorder recorder;
    GPUStatCollector* gpu = GPUStatCollector::sharedGPUCollector();
    gpu->setDelegate(&recorder);
    gpu->setEnabled(true);
    gpu->updateStats();
    // The collector goes while its scan may still be running, so the scan must not touch it;
    // neither the thread nor the queued hand-over may reach the delegate.
    GPUStatCollector::cleanupShared();
    // Both steps are needed to prove it: the first lets the thread end, the second would deliver
    // the result if one were queued.
    scanFinishes();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.modes.isEmpty());

    // A collector cleaned up but still there takes nothing over either.
    GPUStatCollector kept;
    kept.setDelegate(&recorder);
    kept.setEnabled(true);
    kept.updateStats();
    // Here the object lives on, so it is cleanup() and not destruction that has to make the late
    // result void.
    kept.cleanup();
    scanFinishes();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.modes.isEmpty());
    EXPECT_TRUE(kept.items().empty());
}
