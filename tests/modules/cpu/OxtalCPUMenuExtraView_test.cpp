#include "OxtalCPUMenuExtraView.h"

#include "CPUFixture.h"
#include "support/BarWindow.h"
#include "support/WindowBuffer.h"

#include "NSMenuExtraView.h"
#include "OXTMenuExtra.h"
#include "TLVImage.h"

#include <QMenu>
#include <QPainter>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// In the bar, a graph of height v stands on y 18 (4 up from the bottom) and reaches 18 - 15 v.
int topFor(double fraction) {
    return int(std::lround(18 - 15 * fraction));
}

class CPUMenuBarView : public CPUDrawingTest {
protected:
    // An extra with a plain view, so that its menu can be down.
    OXTMenuExtra extra{QStringLiteral("cpu"), QStringLiteral("CPU"), OXTMenuExtra::Variant::SingleModule};
    QMenu menu;
    std::unique_ptr<OxtalCPUMenuExtraView> view;

    void SetUp() override {
        CPUDrawingTest::SetUp();
        extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
        menu.addAction(QStringLiteral("Item"));
    }
    void TearDown() override {
        view.reset();
        CPUDrawingTest::TearDown();
    }

    void usePreferences(const QVariantMap& values) { writeExtrasPreferences(home, values); }

    // Every live entry of the averaged CPU and of processor i (i + 1) x 20 % user.
    CPUStatCollector* feedProcessors(double user = 60, double system = 0, double nice = 0) {
        CPUStatCollector* cpu = CPUStatCollector::sharedCPUCollector();
        EXPECT_EQ(cpu->processors(), 4);
        for (int i = 1; i <= HistoryBuffer<cpuhistory>::Capacity; ++i) {
            cpu->addSample({{QStringLiteral("sample"), double(i)},
                            {QStringLiteral("user"), user},
                            {QStringLiteral("system"), system},
                            {QStringLiteral("nice"), nice}},
                           HistoryStorageLive);
            for (size_t core = 0; core < cpu->items().size(); ++core)
                cpu->items()[core]->addSample(float(20 * (core + 1)), 0, 0);
        }
        return cpu;
    }

    // The next live sample of a run that moves with every step: the averaged CPU and each processor.
    static void addMovingSample(CPUStatCollector* cpu, double& sample) {
        sample += 1;
        const int step = int(sample);
        cpu->addSample({{QStringLiteral("sample"), sample},
                        {QStringLiteral("user"), double(5 + step * 37 % 60)},
                        {QStringLiteral("system"), double(step % 7 * 3)},
                        {QStringLiteral("nice"), double(step % 3)}},
                       HistoryStorageLive);
        for (size_t core = 0; core < cpu->items().size(); ++core)
            cpu->items()[core]->addSample(float((step * 13 + core * 29) % 100), float(core), 0);
    }

    QImage draw(const QString& name) {
        if (!view)
            view = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, 20, 22), &extra);
        view->resize(int(std::ceil(view->size())), 22);
        QImage image = render(*view);
        keepCPUPicture(image, name);
        return image;
    }

    // The percentage `text` as the view draws it at x, on a transparent ground as large as `like`.
    QImage percentageAt(const QImage& like, const QString& text, int x) {
        QImage image(like.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const OXTTextAttributes attributes = *view->percentageAttributes();
        const QSizeF size = attributes.sizeOfString(QStringLiteral("100%"));
        const QRectF rect(x, view->percentageOffset() + 3, size.width(), size.height());
        attributes.draw(painter, unflippedRect(rect, 22), text);
        return image;
    }
    // Whether the columns [x, x + width) of both images are the same.
    static bool sameColumns(const QImage& a, const QImage& b, int x, int width) {
        for (int cx = x; cx < x + width && cx < a.width(); ++cx)
            for (int y = 0; y < a.height(); ++y)
                if (a.pixel(cx, y) != b.pixel(cx, y))
                    return false;
        return true;
    }
    static bool hasInk(const QImage& image, int x, int width) {
        for (int cx = x; cx < x + width; ++cx)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(cx, y)) > 100)
                    return true;
        return false;
    }
    int percentWidth() { return int(view->sizeForPercentageAttributes().width()); }
};

// Label at 0, the 30-point graph of the averaged CPU at 11: 43 points in all.
TEST_F(CPUMenuBarView, DefaultsShowTheLabelAndTheGraph) {
    feedProcessors(60);
    const QImage image = draw(QStringLiteral("defaults.png"));
    EXPECT_EQ(view->size(), 43);
    // The label's ink lies in its 11 points; the graph's well begins at 11.
    const QImage label = imageNamed(QStringLiteral("menubar-label-cpu.tiff"));
    ASSERT_FALSE(label.isNull());
    EXPECT_TRUE(hasInk(image, 0, 10));
    for (int y = 0; y < 22; ++y)
        EXPECT_EQ(qAlpha(image.pixel(10, y)), 0) << y;
    // The averaged CPU at 60 % in the skin's gradient, across the graph's 30 points and more.
    for (int x : {13, 25, 40})
        EXPECT_NEAR(topOf(image, x, isBluish), topFor(0.6), 1) << x;
    EXPECT_FALSE(isBluish(pixel(image, 25, topFor(0.6) - 3)));
}

TEST_F(CPUMenuBarView, NothingListedIsEightPointsOfNothing) {
    usePreferences({{QStringLiteral("CPUDisplayMode"), QString()}});
    feedProcessors();
    const QImage image = draw(QStringLiteral("empty.png"));
    EXPECT_EQ(view->size(), 8);
    EXPECT_FALSE(hasInk(image, 0, image.width()));
}

// Four processors at 20, 40, 60 and 80 %: every graph shows its own processor, every text its
// own figure, in the order the setting asks.
TEST_F(CPUMenuBarView, PerProcessorSetsRepeatedOrGrouped) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "repeated");
        usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("0,2")},
                        {QStringLiteral("CPUMultiple"), false},
                        {QStringLiteral("CPUGroupItems"), grouped}});
        view.reset();
        CPUStatCollector::cleanupShared();
        feedProcessors();
        const QImage image = draw(grouped ? QStringLiteral("grouped4.png") : QStringLiteral("repeated4.png"));
        const double pw = view->sizeForPercentageAttributes().width();
        EXPECT_DOUBLE_EQ(view->size(), 4 * 36 + 4 * (pw + 4) - 4);

        const auto placements = cpuDisplayPlacements(view->displaySettings());
        ASSERT_EQ(placements.size(), 8);
        QList<int> order;
        for (const CPUDisplayPlacement& p : placements) {
            order.append(p.item);
            const int x = int(p.x);
            if (p.item == CPUDisplayHistoryGraph) {
                EXPECT_NEAR(topOf(image, x + 15, isBluish), topFor(0.2 * (p.core + 1)), 1) << p.core;
            } else {
                const QString text = QStringLiteral("%1%").arg(20 * (p.core + 1));
                EXPECT_TRUE(sameColumns(image, percentageAt(image, text, x), x, percentWidth()))
                    << text.toStdString() << " at " << x;
            }
        }
        const QList<int> expected =
            grouped ? QList<int>{0, 0, 0, 0, 2, 2, 2, 2} : QList<int>{0, 2, 0, 2, 0, 2, 0, 2};
        EXPECT_EQ(order, expected);
    }
}

// One graph of the averaged CPU (at 60 %), then the four processors' bars.
TEST_F(CPUMenuBarView, LimitedToOneAveragedGraph) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "repeated");
        usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("0,1")},
                        {QStringLiteral("CPUMultiple"), false},
                        {QStringLiteral("CPUGroupItems"), grouped},
                        {QStringLiteral("CPULimitHistoryGraph"), true}});
        view.reset();
        CPUStatCollector::cleanupShared();
        feedProcessors(60);
        const QImage image =
            draw(grouped ? QStringLiteral("limit-grouped.png") : QStringLiteral("limit.png"));
        EXPECT_EQ(view->size(), 36 + 4 * 13 - 4);
        EXPECT_NEAR(topOf(image, 15, isBluish), topFor(0.6), 1);
        for (int core = 0; core < 4; ++core)
            EXPECT_NEAR(topOf(image, 36 + 13 * core + 4, isBluish), topFor(0.2 * (core + 1)), 1) << core;
    }
}

// With the breakdown the bands stack user (blue) at the bottom, then system (red), then nice
// (grey), in the graph as in the bar.
TEST_F(CPUMenuBarView, BreakdownStacksUserSystemNice) {
    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("0,1,3")},
                    {QStringLiteral("CPUGraphsShowBreakdown"), true}});
    feedProcessors(20, 20, 20);
    const QImage image = draw(QStringLiteral("breakdown.png"));
    for (const int x : {20, 36 + 4}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(isBluish(pixel(image, x, 16)));
        EXPECT_TRUE(isReddish(pixel(image, x, 13)));
        EXPECT_TRUE(isGrey(pixel(image, x, 10)));
        EXPECT_FALSE(isGrey(pixel(image, x, 7)));
    }
    // The pie at 49: the user's slice just right of 12 o'clock in blue; the quarter left of
    // 12 o'clock, past 60 %, stays unfilled.
    EXPECT_TRUE(isBluish(pixel(image, 49 + 10, 22 - 15)));
    EXPECT_FALSE(isBluish(pixel(image, 49 + 5, 22 - 15)) || isReddish(pixel(image, 49 + 5, 22 - 15)) ||
                 isGrey(pixel(image, 49 + 5, 22 - 15)));
}

// Parts that add up past 100 % show as 100 %, and the graph stops at its top.
TEST_F(CPUMenuBarView, BusyNeverShowsAboveTheWhole) {
    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("2,0")}});
    feedProcessors(90, 40, 20);
    const QImage image = draw(QStringLiteral("overfull.png"));
    EXPECT_TRUE(sameColumns(image, percentageAt(image, QStringLiteral("100%"), 0), 0, percentWidth()));
    const int graph = int(std::floor(view->sizeForPercentageAttributes().width() + 4));
    EXPECT_EQ(topOf(image, graph + 15, isBluish), topFor(1.0));
}

// A stored width past what the live buffer holds is drawn, and counted, as the widest the
// buffer allows.
TEST_F(CPUMenuBarView, GraphWidthIsHeldToTheBuffer) {
    usePreferences({{QStringLiteral("CPUGraphWidth"), 5000}});
    feedProcessors(60);
    const QImage image = draw(QStringLiteral("widest.png"));
    EXPECT_EQ(view->size(), 11 + kCPUMaximumGraphWidth + 6 - 4);
    EXPECT_NEAR(topOf(image, 11 + kCPUMaximumGraphWidth, isBluish), topFor(0.6), 1);
    EXPECT_EQ(topOf(image, 11 + kCPUMaximumGraphWidth + 3, isBluish), -1);

    usePreferences({{QStringLiteral("CPUGraphWidth"), -20}});
    EXPECT_EQ(view->size(), 11 + 6 - 4);
}

// While the menu is down the label, the graphs and the text turn white.
TEST_F(CPUMenuBarView, WhiteWhileTheMenuIsDown) {
    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("100,0,2")}});
    feedProcessors(60);
    const QImage up = draw(QStringLiteral("menu-up.png"));
    EXPECT_EQ(topOf(up, 5, isWhite), -1);

    extra.view()->show();
    extra.popUpMenu(&menu);
    ASSERT_TRUE(extra.isMenuDown());
    const QImage down = draw(QStringLiteral("menu-down.png"));
    menu.hide();

    EXPECT_NE(topOf(down, 5, isWhite), -1);
    EXPECT_NEAR(topOf(down, 25, isWhite), topFor(0.6), 1);
    EXPECT_EQ(topOf(down, 25, isBluish), -1);
    const OXTTextAttributes selected = OXTPreferences::sharedPrefs()
                                           ->objectForKey(QStringLiteral("CPUPercentageAttributesSelected"))
                                           .value<OXTTextAttributes>();
    EXPECT_EQ(selected.color, QColor(Qt::white));
    EXPECT_FALSE(selected.shadow.has_value());
    EXPECT_NE(topOf(down, 47 + percentWidth() / 2, isWhite), -1);
}

// A view that keeps its preferences (as in the menu bar) draws what one reading them afresh
// draws: over a run of samples, across a change of the preferences (dropped as the module drops
// them), a resize and the menu going down and up again.
TEST_F(CPUMenuBarView, KeptPreferencesDrawAsReadAfresh) {
    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("100,0,1,3")},
                    {QStringLiteral("CPUGraphWidth"), 20}});
    CPUStatCollector* cpu = feedProcessors(10);
    OxtalCPUMenuExtraView keeping(QRect(0, 0, 20, 22), &extra);
    keeping.setKeepsPreferences(true);
    view = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, 20, 22), &extra);
    double sample = HistoryBuffer<cpuhistory>::Capacity;
    std::optional<int> width; // the host's width, else the one each asks for
    const auto compareOver = [&](int samples) {
        for (int i = 0; i < samples; ++i) {
            addMovingSample(cpu, sample);
            const int step = int(sample);
            for (OxtalCPUMenuExtraView* v : {&keeping, view.get()})
                v->resize(width.value_or(int(std::ceil(v->size()))), 22);
            const QImage kept = render(keeping);
            ASSERT_EQ(kept, render(*view)) << "sample " << step;
            ASSERT_TRUE(hasInk(kept, 11, 20));
        }
    };
    compareOver(12);

    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("0,2,1")},
                    {QStringLiteral("CPUGraphsShowBreakdown"), true},
                    {QStringLiteral("CPUGraphWidth"), 40},
                    {QStringLiteral("MenubarGraphOpacity"), 0.8}});
    keeping.dropCaches();
    compareOver(12);

    width = 30;
    compareOver(3);
    width.reset();

    extra.view()->show();
    extra.popUpMenu(&menu);
    ASSERT_TRUE(extra.isMenuDown());
    compareOver(3);
    menu.hide();
    compareOver(3);
}

// In the bar a live sample repaints only what it can change (liveSampleRegion): after a run of
// them the window holds the view drawn afresh, pixel for pixel, whatever the items and their
// order, with the menu down and up. In the usual layout, the label first and no text, the label
// is left as it is.
TEST_F(CPUMenuBarView, ALiveSampleRepaintsAllItChanges) {
    CPUStatCollector* cpu = feedProcessors(10);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    window.setPalette(palette);
    view = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, 20, 22), &extra);
    view->setKeepsPreferences(true);
    view->setParent(&window);
    // The fixture owns the view: the window lets it go before it is destroyed.
    const std::unique_ptr<QWidget, void (*)(QWidget*)> letGo(view.get(),
                                                             [](QWidget* v) { v->setParent(nullptr); });
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    double sample = HistoryBuffer<cpuhistory>::Capacity;
    const auto samples = [&](const char* layout) {
        view->resize(int(std::ceil(view->size())), 22);
        window.resize(view->QWidget::size() + QSize(4, 0));
        window.repaint();
        for (int i = 0; i < 8; ++i) {
            addMovingSample(cpu, sample);
            view->repaint(view->liveSampleRegion());
            const QImage shown = inWindowBuffer(window);
            ASSERT_FALSE(shown.isNull());
            ASSERT_EQ(shown, grabbed(window)) << layout << ", sample " << sample;
        }
    };
    const struct {
        const char* mode;
        bool multiple;
        bool labelKept;
    } layouts[] = {
        {"100,0", true, true},  {"100,1,3,0", true, true}, {"100,0,1", false, true},
        {"0,100", true, false}, {"100,2,0", true, false},  {"100,0,2", false, false},
    };
    for (const auto& layout : layouts) {
        usePreferences({{QStringLiteral("CPUDisplayMode"), QString::fromLatin1(layout.mode)},
                        {QStringLiteral("CPUMultiple"), layout.multiple},
                        {QStringLiteral("CPUGraphsShowBreakdown"), !layout.multiple}});
        view->dropCaches();
        EXPECT_EQ(view->liveSampleRegion() != QRegion(view->rect()), layout.labelKept) << layout.mode;
        samples(layout.mode);
    }

    usePreferences({{QStringLiteral("CPUDisplayMode"), QStringLiteral("100,0")}});
    view->dropCaches();
    extra.view()->show();
    extra.popUpMenu(&menu);
    ASSERT_TRUE(extra.isMenuDown());
    samples("menu down");
    menu.hide();
    samples("menu up");
}

// In the bar the view lies alone over its extra's view, which lays the bar's background under it:
// a live sample is painted straight into the window's buffer and put on the display. After a run
// of them the window holds the bar drawn afresh, pixel for pixel, in every layout (text among
// them). Where something else would take part in the repaint (the selection band while the menu
// is down, another subview, a hidden view), nothing is painted and the caller repaints.
TEST_F(CPUMenuBarView, ALiveSamplePaintedStraightIntoTheWindowIsTheBarDrawnAfresh) {
    CPUStatCollector* cpu = feedProcessors(10);
    // The extra's own view, which draws the selection band while the menu is down.
    extra.setView(std::make_unique<OXTMenuExtraView>(QRect(0, 0, 20, 22), &extra));
    view = std::make_unique<OxtalCPUMenuExtraView>(QRect(0, 0, 20, 22), &extra);
    view->setKeepsPreferences(true);
    BarWindow bar(extra.view(), view.get());
    QWidget& window = bar.window();
    NSMenuExtraView* host = extra.view();
    ASSERT_TRUE(bar.show());
    double sample = HistoryBuffer<cpuhistory>::Capacity;
    const auto samples = [&](const char* layout) {
        bar.layOut(int(std::ceil(view->size())));
        for (int i = 0; i < 6; ++i) {
            addMovingSample(cpu, sample);
            ASSERT_TRUE(view->paintNow(view->liveSampleRegion())) << layout;
            const QImage shown = inWindowBuffer(window);
            ASSERT_FALSE(shown.isNull());
            ASSERT_EQ(shown, grabbed(window)) << layout << ", sample " << sample;
        }
    };
    for (const char* mode : {"100,0", "100,1,3,0", "0,100", "100,2,0", "100,0,2"}) {
        usePreferences({{QStringLiteral("CPUDisplayMode"), QString::fromLatin1(mode)}});
        view->dropCaches();
        samples(mode);
    }

    // Declined, with the window's buffer left as it was.
    const auto declines = [&](const char* why) {
        const QImage before = inWindowBuffer(window);
        addMovingSample(cpu, sample);
        EXPECT_FALSE(view->paintNow(view->liveSampleRegion())) << why;
        EXPECT_EQ(inWindowBuffer(window), before) << why;
    };
    extra.popUpMenu(&menu);
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    ASSERT_TRUE(extra.isMenuDown());
    declines("menu down");
    menu.hide();
    ASSERT_FALSE(extra.isMenuDown());
    window.repaint();
    QWidget other;
    host->addSubview(&other);
    other.setGeometry(2, 2, 5, 5);
    declines("another subview");
    NSMenuExtraView::removeFromSuperview(&other);
    view->hide();
    declines("hidden");
    view->show();
    samples("shown again");
}

} // namespace
