// The network item of the menu bar: which service it shows, the dots' threshold, the graph's
// history, and the pictures of its items as drawn.

#include "NetworkModuleTestSupport.h"

#include "Extras/Common/DrawingSupport.h"
#include "OxtalNetworkMenuExtraView.h"

#include <functional>
#include <vector>

using namespace oxt;
using namespace oxt::test;
using namespace networktest;

namespace {

class NetworkViewTest : public NetworkModuleTest {
protected:
    void SetUp() override {
        NetworkModuleTest::SetUp();
        rates(addService({"eth0", "Ethernet"}), 3000, 1000);
        rates(addService({"wlan0", "Wi-Fi", "AirPort"}), 1000, 24);
        view = std::make_unique<OxtalNetworkMenuExtraView>(QRect(0, 0, 20, 22), nullptr);
    }
    void TearDown() override {
        view.reset();
        NetworkModuleTest::TearDown();
    }
    void set(const char* key, const QVariant& value) { OXTPreferences::sharedPrefs()->setObject(value, key); }
    QImage draw() {
        view->resize(int(view->size()), 22);
        return render(*view);
    }
    // Painted pixels in the columns [from, to).
    static int inked(const QImage& image, int from, int to) {
        int count = 0;
        for (int x = from; x < to && x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                count += qAlpha(image.pixel(x, y)) > 40;
        return count;
    }

    std::unique_ptr<OxtalNetworkMenuExtraView> view;
};

TEST_F(NetworkViewTest, TheSumOrTheChosenService) {
    for (const char* sum : {"", "PRIMARY", "ALL", "ppp9"}) {
        set("primaryNetwork", sum);
        const NetworkShownRates shown = OxtalNetworkMenuExtraView::shownRates(0);
        EXPECT_DOUBLE_EQ(shown.download, 4000) << sum;
        EXPECT_DOUBLE_EQ(shown.upload, 1024) << sum;
    }
    set("primaryNetwork", "wlan0");
    EXPECT_DOUBLE_EQ(OxtalNetworkMenuExtraView::shownRates(0).download, 1000);
    // The graph's history: oldest first, width + 1 values, and the peak of both series.
    const NetworkMenubarHistory history = OxtalNetworkMenuExtraView::history(30);
    ASSERT_EQ(history.download.size(), 31);
    EXPECT_DOUBLE_EQ(history.download.last(), 1000);
    EXPECT_DOUBLE_EQ(history.download.first(), 0);
    EXPECT_DOUBLE_EQ(history.peak, 1000);
    EXPECT_EQ(OxtalNetworkMenuExtraView::formattedBandwidth(512), "0.5KB/s");
}

TEST_F(NetworkViewTest, DotsLightAboveOneKilobyteASecond) {
    set("NetworkDisplayMode", "2");
    const QImage both = draw(); // download 4000, upload 1024 (not above)
    keepPicture(both, "network-dots.png");
    set("primaryNetwork", "wlan0"); // 1000 and 24: neither
    const QImage none = draw();
    // The download dot is the lower one (y 3 to 10 from the bottom), the upload the upper.
    const auto dotInk = [](const QImage& image, int top) {
        int count = 0;
        for (int y = top; y < top + 7; ++y)
            for (int x = 0; x < 7; ++x)
                count += isBluish(image.pixelColor(x, y)) || isReddish(image.pixelColor(x, y));
        return count;
    };
    EXPECT_GT(dotInk(both, 22 - 10), 10);
    EXPECT_EQ(dotInk(both, 22 - 20), 0);
    EXPECT_EQ(dotInk(none, 22 - 10), 0);
}

TEST_F(NetworkViewTest, ItemsDrawWhereTheLayoutPutsThem) {
    set("NetworkDisplayMode", "100,0,1");
    set("NetworkGraphWidth", 30);
    const QImage image = draw();
    keepPicture(image, "network-menubar.png");
    EXPECT_EQ(image.width(), 11 + 54 + 34 - 4);
    EXPECT_GT(inked(image, 0, 11), 10);   // the label
    EXPECT_GT(inked(image, 11, 61), 20);  // the two rate texts
    EXPECT_GT(inked(image, 65, 95), 30);  // the graph: at least one point high in every column
    // Nothing at all draws for an empty list.
    set("NetworkDisplayMode", "");
    EXPECT_EQ(view->size(), 8);
    EXPECT_EQ(inked(draw(), 0, 8), 0);
    // Every graph mode draws inside its item; an unknown one draws nothing.
    set("NetworkDisplayMode", "1");
    for (int mode : {0, 1, 2, 3}) {
        set("NetworkGraphMode", mode);
        EXPECT_GT(inked(draw(), 0, 30), 15) << mode;
    }
    set("NetworkGraphMode", 7);
    EXPECT_EQ(inked(draw(), 0, 30), 0);
}

// A view that keeps its text layouts and its last frame draws, sample after sample, what a new
// view draws from nothing: through changing, repeated and idle rates, a change of the data
// format, and the view growing and shrinking with the decimal level and the graph's width.
TEST_F(NetworkViewTest, AKeptViewDrawsWhatAFreshViewDrawsOverARunOfSamples) {
    set("NetworkDisplayMode", "100,0,2,1");
    set("NetworkGraphWidth", 30);
    NetworkStatCollectorItem* eth0 = NetworkStatCollector::sharedNetworkCollector()->itemWithKey("eth0");
    double counters = 1000 + 3000, time = kNow, id = 2;
    const auto tick = [&](double download) {
        counters += download;
        time += 2;
        eth0->addSampleWithDownload(counters, counters, time, ++id);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"first drawing", [] {}},
        {"busy", [&] { tick(2.5e6); }},
        {"the same again", [&] { tick(2.5e6); }},
        {"idle", [&] { tick(0); }},
        {"still idle", [&] { tick(0); }},
        {"a little", [&] { tick(3000); }},
        {"wider numbers", [&] { set("NetworkDecimalLevel", 2); }},
        {"bits",
         [&] {
             set("NetworkDataFormat", 2);
             tick(9000);
         }},
        {"a narrower graph", [&] { set("NetworkGraphWidth", 12); }},
        {"bytes again, the same rates", [&] { set("NetworkDataFormat", 1); }},
        {"no decimals",
         [&] {
             set("NetworkDecimalLevel", 0);
             tick(0);
         }},
        {"back to idle", [&] { tick(0); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        OxtalNetworkMenuExtraView fresh(QRect(0, 0, 20, 22), nullptr);
        fresh.resize(int(fresh.size()), 22);
        const QImage kept = draw();
        ASSERT_EQ(kept.size(), fresh.QWidget::size());
        EXPECT_EQ(kept, render(fresh));
        EXPECT_FALSE(view->sampleChangesPicture()) << "it shows what it just drew";
    }
}

// What a sample has to change for the item to draw again: a rate text, a dot, the graph's
// history or the settings; never the rates alone.
TEST_F(NetworkViewTest, OnlyASampleThatChangesThePictureDrawsIt) {
    set("NetworkDisplayMode", "100,0,2");
    NetworkStatCollectorItem* eth0 = NetworkStatCollector::sharedNetworkCollector()->itemWithKey("eth0");
    NetworkStatCollectorItem* wlan0 = NetworkStatCollector::sharedNetworkCollector()->itemWithKey("wlan0");
    EXPECT_TRUE(view->sampleChangesPicture()) << "before its first drawing";
    draw(); // 4000 down (3.9KB/s, lit) and 1024 up (1.0KB/s, not lit)
    EXPECT_FALSE(view->sampleChangesPicture());
    const struct {
        const char* name;
        double download, upload; // eth0's; wlan0's stay 1000 and 24
        bool changes;
    } cases[] = {
        {"other rates, the same texts", 3010, 990, false},
        {"the upload's dot lights, its text stays 1.0KB/s", 3010, 1010, true},
        {"the upload's text", 3010, 1100, true},
        {"the download's text and dot", 0, 1100, true},
        {"idle", 0, 0, true},
        {"idle again", 0, 0, false},
    };
    double id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rates(eth0, c.download, c.upload, id += 2);
        rates(wlan0, 1000, 24, id);
        EXPECT_EQ(view->sampleChangesPicture(), c.changes);
        draw();
    }
    // A setting the picture depends on.
    set("NetworkDecimalLevel", 2);
    EXPECT_TRUE(view->sampleChangesPicture());
    draw();
    // With the graph, an idle history that only moves on stays the same picture.
    set("NetworkDisplayMode", "1");
    set("NetworkGraphWidth", 4);
    for (int i = 0; i < 6; ++i) {
        rates(eth0, 0, 0, id += 2);
        rates(wlan0, 0, 0, id);
    }
    EXPECT_TRUE(view->sampleChangesPicture());
    draw();
    rates(eth0, 0, 0, id += 2);
    rates(wlan0, 0, 0, id);
    EXPECT_FALSE(view->sampleChangesPicture());
    rates(eth0, 5000, 0, id += 2);
    EXPECT_TRUE(view->sampleChangesPicture());
    // Dropped caches (a settings notification) draw again.
    draw();
    view->dropCaches();
    EXPECT_TRUE(view->sampleChangesPicture());
    // A drawing of part of the view (an expose of a strip of it) leaves the rest as it was.
    draw();
    ASSERT_FALSE(view->sampleChangesPicture());
    QImage part(view->QWidget::size(), QImage::Format_ARGB32);
    part.fill(Qt::white);
    view->render(&part, QPoint(), QRegion(0, 0, 3, 22));
    EXPECT_TRUE(view->sampleChangesPicture());
}

} // namespace
