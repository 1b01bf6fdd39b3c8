// The network item of the menu bar: which service it shows, the dots' threshold, the graph's
// history, and the pictures of its items as drawn.

#include "NetworkModuleTestSupport.h"

#include "Extras/Common/DrawingSupport.h"
#include "OxtalNetworkMenuExtraView.h"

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

} // namespace
