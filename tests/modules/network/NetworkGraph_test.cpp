// The network graph: its cache from a service's history (gaps, merged pairs), the peaks and
// their labels, the points it draws, and where each mode draws.

#include "NetworkModuleTestSupport.h"

#include "Extras/Common/DrawingSupport.h"
#include "NetworkGraph.h"

using namespace oxt;
using namespace oxt::test;
using namespace networktest;

namespace {

class NetworkGraphTest : public NetworkModuleTest {
protected:
    void SetUp() override {
        NetworkModuleTest::SetUp();
        item = addService({QStringLiteral("eth0"), QStringLiteral("Ethernet")});
    }

    // Hour samples with these numbers and rates; numbers left out are gaps.
    void hour(const QList<std::tuple<double, double, double>>& samples) {
        for (const auto& [id, down, up] : samples)
            item->addSample({{"sample", id}, {"download", down}, {"upload", up}, {"time", kNow}}, HistoryStorageHour);
    }

    std::unique_ptr<NetworkGraph> graph(int width, int mode = HistoryStorageHour, bool all = false) {
        auto g = std::make_unique<NetworkGraph>(QRect(0, 0, width, 70));
        g->setServiceKey(QStringLiteral("eth0"));
        g->setStorageMode(mode);
        g->setUseAllSamples(all);
        g->setPreconverted(true);
        g->setLatestSampleID(g->newestSampleID());
        return g;
    }

    NetworkStatCollectorItem* item = nullptr;
};

TEST_F(NetworkGraphTest, PeaksAreAtLeast1KBAndLabelledForThePeriod) {
    hour({{1, 0, 0}, {2, 500, 100}});
    auto quiet = graph(304);
    render(*quiet);
    EXPECT_EQ(quiet->peakDownload(), 1024);
    EXPECT_EQ(quiet->peakUpload(), 1024);
    EXPECT_EQ(quiet->formattedBandwidth(quiet->peakUpload(), quiet->peakDownload() < 1048576), "1KB/s");

    hour({{3, 2000000, 10}});
    auto busy = graph(304);
    const QImage image = render(*busy);
    keepPicture(image, QStringLiteral("network-graph-hour.png"));
    EXPECT_EQ(busy->peakDownload(), float(2000000));
    EXPECT_EQ(busy->peakUpload(), 1024);
    // A download peak past a megabyte: the hour graph's labels start at mega.
    const bool allowKB = busy->peakDownload() < 1048576;
    EXPECT_EQ(busy->formattedBandwidth(busy->peakDownload(), allowKB), "1.91MB/s");
    EXPECT_EQ(busy->formattedBandwidth(busy->peakUpload(), allowKB), "0.00MB/s");
    // The live graph keeps kilo whatever the peak.
    EXPECT_EQ(graph(304, HistoryStorageLive)->formattedBandwidth(1024, false), "1KB/s");
}

TEST_F(NetworkGraphTest, ASampleAfterAGapIsAGapAndPairsMergeWithEveryShownSample) {
    // 5 is missing: 6 follows a gap.
    hour({{3, 100, 10}, {4, 200, 20}, {6, 300, 30}, {7, 400, 40}});
    auto g = graph(304);
    g->updateCache();
    const QList<HistoryGraphPoint>& cache = g->cache();
    ASSERT_GE(cache.size(), 4);
    EXPECT_EQ(cache[0].id, 7);
    EXPECT_FALSE(cache[0].empty);
    EXPECT_DOUBLE_EQ(cache[0].value("d"), 400);
    EXPECT_EQ(cache[1].id, 6);
    EXPECT_TRUE(cache[1].empty);
    EXPECT_EQ(cache[1].value("d"), 0);
    EXPECT_TRUE(cache[2].empty); // 5 itself
    EXPECT_FALSE(cache[3].empty);

    // With every sample shown, an even number merges into the point before it.
    NetworkStatCollectorItem* pairs = addService({QStringLiteral("wlan0"), QStringLiteral("Wi-Fi")});
    for (const auto& [id, down] : {std::pair{6.0, 50.0}, {7.0, 100.0}, {8.0, 300.0}, {9.0, 100.0}, {10.0, 0.0}})
        pairs->addSample({{"sample", id}, {"download", down}, {"upload", 0.0}, {"time", kNow}}, HistoryStorageHour);
    auto merged = graph(304, HistoryStorageHour, true);
    merged->setServiceKey(QStringLiteral("wlan0"));
    merged->setLatestSampleID(merged->newestSampleID());
    merged->updateCache();
    ASSERT_GE(merged->cache().size(), 2);
    EXPECT_EQ(merged->cache()[0].id, 10);
    EXPECT_DOUBLE_EQ(merged->cache()[0].value("d"), 100); // 100 and 0: the one that is not 0
    EXPECT_EQ(merged->cache()[1].id, 8);
    EXPECT_DOUBLE_EQ(merged->cache()[1].value("d"), 200); // 100 and 300
}

TEST_F(NetworkGraphTest, PointsFollowTheWidthUpToTheCache) {
    EXPECT_EQ(graph(120)->pointCount(), 121);
    EXPECT_EQ(graph(400)->pointCount(), 301);
    // A graph of a service the collector does not have is empty, not broken.
    auto orphan = graph(195);
    orphan->setServiceKey(QStringLiteral("gone"));
    EXPECT_EQ(orphan->newestSampleID(), 0);
    render(*orphan);
    EXPECT_EQ(orphan->peakDownload(), 1024);
}

TEST_F(NetworkGraphTest, ModesPlaceTheTwoSeries) {
    // A view 70 high: h = 29.
    const NetworkGraphBands hanging = networkGraphBands(0, 70, 121);
    EXPECT_EQ(hanging.download, QRectF(2, 2, 121, 29));
    EXPECT_FALSE(hanging.downloadUpward);
    EXPECT_TRUE(hanging.uploadUpward);
    EXPECT_TRUE(hanging.middleLine);
    const NetworkGraphBands middle = networkGraphBands(1, 70, 121);
    EXPECT_EQ(middle.download, QRectF(2, 34, 121, 29));
    EXPECT_EQ(middle.upload, QRectF(2, 35, 121, 29));
    EXPECT_FALSE(middle.uploadUpward);
    const NetworkGraphBands stacked = networkGraphBands(2, 70, 121);
    EXPECT_EQ(stacked.download, QRectF(2, 34, 121, 29));
    EXPECT_EQ(stacked.upload, QRectF(2, 2, 121, 29));
    const NetworkGraphBands overlaid = networkGraphBands(3, 70, 121);
    EXPECT_EQ(overlaid.download, QRectF(2, 2, 121, 58));
    EXPECT_TRUE(overlaid.uploadFirst);
    EXPECT_FALSE(overlaid.middleLine);
    EXPECT_FALSE(networkGraphBands(5, 70, 121).any);

    // Mode 5 draws only the well and the labels: a steady download leaves no trace.
    QList<std::tuple<double, double, double>> steady;
    for (int i = 1; i <= 200; ++i)
        steady.append({double(i), 50000, 50000});
    hour(steady);
    OXTPreferences::sharedPrefs()->setInteger(2, "NetworkGraphMode");
    const QImage drawn = render(*graph(304));
    OXTPreferences::sharedPrefs()->setInteger(5, "NetworkGraphMode");
    const QImage none = render(*graph(304));
    OXTPreferences::sharedPrefs()->setInteger(0, "NetworkGraphMode");
    keepPicture(drawn, QStringLiteral("network-graph-stacked.png"));
    int differing = 0;
    for (int x = 150; x < 290; ++x)
        for (int y = 5; y < 65; ++y)
            differing += drawn.pixel(x, y) != none.pixel(x, y);
    EXPECT_GT(differing, 100);
}

} // namespace
