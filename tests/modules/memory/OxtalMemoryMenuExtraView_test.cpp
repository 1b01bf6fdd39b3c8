#include "OxtalMemoryMenuExtraView.h"

#include "Extras/Common/DrawingSupport.h"
#include "OXTPreferences.h"
#include "StatCollectors/MemoryStatCollector.h"
#include "TestExtra.h"
#include "support/BarWindow.h"
#include "support/WindowBuffer.h"

#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace oxt;
using namespace oxt::test;

namespace {

constexpr double GB = 1024.0 * 1024.0; // in kilobytes

struct Memory {
    double wired, active, inactive, total;
};

class MemoryMenuExtraView : public DrawingTest {
protected:
    void TearDown() override {
        MemoryStatCollector::cleanupShared();
        DrawingTest::TearDown();
    }

    static void set(const QString& key, const QVariant& value) {
        OXTPreferences::sharedPrefs()->setObject(value, key);
    }

    // Live samples, oldest first, into the shared collector the view reads.
    static void addLive(const QList<Memory>& samples) {
        MemoryStatCollector* collector = MemoryStatCollector::sharedMemoryCollector();
        for (const Memory& m : samples) {
            collector->addSample({{"wired", m.wired},
                                  {"active", m.active},
                                  {"inactive", m.inactive},
                                  {"total", m.total},
                                  {"time", 1.0}},
                                 HistoryStorageLive);
        }
    }

    // The view at the width it asks for, as the host lays it out.
    static std::unique_ptr<OxtalMemoryMenuExtraView> makeView(OXTMenuExtra* extra = nullptr) {
        auto view = std::make_unique<OxtalMemoryMenuExtraView>(QRect(0, 0, 20, 22), extra);
        view->resize(int(view->size()), 22);
        return view;
    }

    static QImage picture(const QString& mode, OXTMenuExtra* extra = nullptr) {
        set(QStringLiteral("MemoryDisplayMode"), mode);
        auto view = makeView(extra);
        return render(*view);
    }

    static void keep(const QImage& image, const QString& name) {
        image.save(outputPath(QStringLiteral("memory/") + name));
    }

    // The pixel that covers [fromBottom, fromBottom + 1] points above the bar's bottom edge.
    static QColor at(const QImage& image, int x, int fromBottom) {
        return image.pixelColor(x, 21 - fromBottom);
    }
};

const Memory kSixteen{2 * GB, 4 * GB, 2 * GB, 16 * GB};

TEST_F(MemoryMenuExtraView, TheDefaultListIsTheLabelThenTheBar) {
    addLive({kSixteen});
    auto view = makeView();
    EXPECT_DOUBLE_EQ(view->size(), 20);
    const QImage image = render(*view);
    keep(image, QStringLiteral("menubar-default.png"));

    // The label within its 11 points, dark on the plain bar.
    int label = 0;
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 22; ++y)
            if (image.pixelColor(x, y).alpha() > 128) {
                EXPECT_LT(image.pixelColor(x, y).red(), 90) << x << "," << y;
                ++label;
            }
    EXPECT_GT(label, 20);
    // The bar at 11: half full (8 of 16 GB), its fill 7 points wide from 12 to 19.
    MemoryStatCollector::cleanupShared();
    const QImage empty = render(*view);
    EXPECT_NE(at(image, 15, 8), at(empty, 15, 8));
    EXPECT_EQ(at(image, 15, 13), at(empty, 15, 13));
    EXPECT_EQ(at(image, 20, 8), at(empty, 20, 8));
}

TEST_F(MemoryMenuExtraView, BarLayersFollowTheBreakdownAndTheInactiveSwitch) {
    struct Case {
        bool breakdown, includeInactive;
        int inside, outside; // rows just under and just over the top of the bar
        bool grey;           // the inactive layer shows
    };
    const QImage empty = picture(QStringLiteral("1"));
    addLive({kSixteen});
    // Tops: all three 0.5 -> 11.5; wired + active 0.375 -> 9.6; wired 0.125 -> 5.9.
    for (const Case& c : {Case{false, false, 10, 13, false}, Case{false, true, 10, 13, false},
                          Case{true, false, 10, 13, true}, Case{true, true, 8, 11, false}}) {
        set(QStringLiteral("MemoryGraphsShowBreakdown"), c.breakdown);
        set(QStringLiteral("MemoryIncludeInactive"), c.includeInactive);
        const QImage image = picture(QStringLiteral("1"));
        const std::string what = std::to_string(c.breakdown) + std::to_string(c.includeInactive);
        EXPECT_NE(at(image, 4, c.inside), at(empty, 4, c.inside)) << what;
        EXPECT_EQ(at(image, 4, c.outside), at(empty, 4, c.outside)) << what;
        if (c.breakdown) {
            // Wired blue at the bottom, active red above it, inactive grey on top.
            EXPECT_TRUE(isBluish(at(image, 4, 4))) << what;
            EXPECT_TRUE(isReddish(at(image, 4, 7))) << what;
            EXPECT_EQ(bool(near(at(image, 4, 10), QColor::fromRgbF(0.424f, 0.424f, 0.424f))), c.grey) << what;
        }
    }
}

TEST_F(MemoryMenuExtraView, PieAloneSitsOnePointInAndAfterTheLabelAt11) {
    struct Case {
        QString mode;
        double width;
        int centre;
    };
    for (const Case& c : {Case{"6", 19, 9}, Case{"100,6", 29, 19}}) {
        MemoryStatCollector::cleanupShared();
        const QImage empty = picture(c.mode);
        addLive({kSixteen});
        EXPECT_DOUBLE_EQ(makeView()->size(), c.width);
        const QImage image = picture(c.mode);
        // Half full: the right half of the disc around (centre + 0.5, 11.5).
        EXPECT_NE(at(image, c.centre + 4, 11), at(empty, c.centre + 4, 11)) << c.mode.toStdString();
        EXPECT_EQ(at(image, c.centre - 4, 11), at(empty, c.centre - 4, 11)) << c.mode.toStdString();
    }
}

TEST_F(MemoryMenuExtraView, HistoryGraphShowsGraphWidthPlusOneSamples) {
    // 40 samples: the oldest 9 full, the newest 31 a quarter wired and a half inactive; with
    // width 30 only those 31 show, and with inactive memory counted as free only the quarter.
    QList<Memory> samples(9, Memory{4 * GB, 0, 0, 4 * GB});
    samples += QList<Memory>(31, Memory{1 * GB, 0, 2 * GB, 4 * GB});
    addLive(samples);
    set(QStringLiteral("MemoryIncludeInactive"), true);
    set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("0"));
    auto view = makeView();
    EXPECT_DOUBLE_EQ(view->size(), 32);
    const QImage image = render(*view);
    keep(image, QStringLiteral("menubar-graph.png"));
    MemoryStatCollector::cleanupShared();
    const QImage empty = render(*view);

    // A quarter reaches 4 + 3.75 points; the area runs from the oldest point at x 1 to the
    // newest at 31. Had a 32nd, full sample been shown, column 1 would rise towards 19.
    for (const int x : {1, 16, 30}) {
        EXPECT_NE(at(image, x, 5), at(empty, x, 5)) << x;
        EXPECT_EQ(at(image, x, 14), at(empty, x, 14)) << x;
    }
}

TEST_F(MemoryMenuExtraView, StoredGraphWidthIsKeptWithinTheLiveHistory) {
    struct Case {
        qint64 stored;
        double width;
    };
    set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("0"));
    set(QStringLiteral("MemoryGraphWidth"), 601);
    const QImage empty = render(*makeView());
    addLive(QList<Memory>(602, Memory{1 * GB, 0, 0, 2 * GB}));
    for (const Case& c : {Case{30, 32}, Case{601, 603}, Case{100000, 603}, Case{-40, 2}}) {
        set(QStringLiteral("MemoryGraphWidth"), c.stored);
        auto view = makeView();
        EXPECT_DOUBLE_EQ(view->size(), c.width) << c.stored;
        const QImage image = render(*view);
        if (c.stored == 100000) {
            // All 602 samples of the live history, from the oldest at x 1 to the newest at 602.
            for (const int x : {1, 301, 601})
                EXPECT_NE(at(image, x, 6), at(empty, x, 6)) << x;
        }
    }
}

TEST_F(MemoryMenuExtraView, PercentageAndUsedFreeTextsOfTheNewestSample) {
    struct Case {
        QList<Memory> samples;
        bool includeInactive;
        QString percent, used, free;
    };
    for (const Case& c : {
             Case{{kSixteen}, false, "50%", "8.00GB", "8.00GB"},
             Case{{kSixteen}, true, "38%", "6.00GB", "10.00GB"},
             // The newest sample counts, not an older one.
             Case{{Memory{8 * GB, 8 * GB, 0, 16 * GB}, kSixteen}, true, "38%", "6.00GB", "10.00GB"},
             // Before the first sample everything reads as zeros.
             Case{{}, false, "0%", "0KB", "0KB"},
         }) {
        MemoryStatCollector::cleanupShared();
        addLive(c.samples);
        set(QStringLiteral("MemoryIncludeInactive"), c.includeInactive);

        // What the view draws is what its drawers draw with the expected texts.
        for (const bool usedFree : {false, true}) {
            set(QStringLiteral("MemoryDisplayMode"), usedFree ? QStringLiteral("3") : QStringLiteral("2"));
            auto view = makeView();
            const QImage drawn = render(*view);
            QImage expected(drawn.size(), QImage::Format_ARGB32);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                if (usedFree)
                    view->drawUsed(painter, c.used, c.free, true, 0);
                else
                    view->drawPecentage(painter, c.percent, 0);
            }
            EXPECT_EQ(drawn, expected) << c.percent.toStdString() << " " << usedFree;
            if (c.includeInactive && usedFree)
                keep(drawn, QStringLiteral("menubar-used-free.png"));
        }
    }
}

TEST_F(MemoryMenuExtraView, EveryItemSideBySide) {
    QList<Memory> samples;
    for (int i = 0; i < 40; ++i)
        samples.append(Memory{2 * GB, (1 + i % 8) * 0.5 * GB, 2 * GB, 16 * GB});
    addLive(samples);
    set(QStringLiteral("MemoryGraphsShowBreakdown"), true);
    set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("100,0,1,2,3,6"));
    auto view = makeView();
    // 11 + 36 + 13 + the integer part of "100%" + 4, then 56 + 22, less the last gap.
    const double percent = std::floor(view->sizeForPercentageAttributes().width() + 4);
    EXPECT_DOUBLE_EQ(view->size(), 11 + 36 + 13 + percent + 56 + 22 - 4);
    keep(render(*view), QStringLiteral("menubar-every-item.png"));
}

TEST_F(MemoryMenuExtraView, ListsWithoutItemsAre8WideAndDrawNothing) {
    addLive({kSixteen});
    for (const QString mode : {"", "4,5", ",", "7,abc"}) {
        set(QStringLiteral("MemoryDisplayMode"), mode);
        auto view = makeView();
        EXPECT_DOUBLE_EQ(view->size(), 8) << mode.toStdString();
        const QImage image = render(*view);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << mode.toStdString();
    }
}

TEST_F(MemoryMenuExtraView, WhileTheMenuIsDownLabelAndGraphsAreWhite) {
    addLive({kSixteen});
    set(QStringLiteral("MemoryGraphsShowBreakdown"), true);
    OxtalMenusTest extra;
    ASSERT_TRUE(extra.initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra.state() == OXTMenuExtra::State::Loaded; }));
    extra.view()->show();
    extra.popUpMenu(extra.menu());
    ASSERT_TRUE(waitUntil([&] { return extra.menu()->isVisible(); }));
    ASSERT_TRUE(extra.isMenuDown());

    const QImage image = picture(QStringLiteral("100,1"), &extra);
    keep(image, QStringLiteral("menubar-menu-down.png"));
    int label = 0;
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 22; ++y)
            if (image.pixelColor(x, y).alpha() > 128) {
                EXPECT_GT(image.pixelColor(x, y).red(), 200) << x << "," << y;
                ++label;
            }
    EXPECT_GT(label, 20);
    // Every layer of the bar is white.
    for (const int fromBottom : {4, 7, 10})
        EXPECT_TRUE(near(at(image, 15, fromBottom), Qt::white, 0.05)) << fromBottom;

    extra.menu()->hide();
    EXPECT_FALSE(extra.isMenuDown());
    extra.willUnload();
}

// A view that keeps its preferences (as in the menu bar) draws what one reading them afresh
// draws: over a run of samples, across a change of the preferences (dropped as the module drops
// them), a resize and the menu going down.
TEST_F(MemoryMenuExtraView, KeptPreferencesDrawAsReadAfresh) {
    set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("100,0,1,3,6"));
    set(QStringLiteral("MemoryGraphWidth"), 20);
    OxtalMenusTest extra;
    ASSERT_TRUE(extra.initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra.state() == OXTMenuExtra::State::Loaded; }));
    auto keeping = makeView(&extra);
    keeping->setKeepsPreferences(true);
    auto fresh = makeView(&extra);
    std::optional<int> width; // the host's width, else the one each asks for
    int step = 0;
    const auto compareOver = [&](int samples) {
        for (int i = 0; i < samples; ++i) {
            ++step;
            addLive({{(1 + step % 3) * GB, (2 + step * 7 % 5) * GB, (step % 4) * GB, 16 * GB}});
            for (OxtalMemoryMenuExtraView* v : {keeping.get(), fresh.get()})
                v->resize(width.value_or(int(std::ceil(v->size()))), 22);
            ASSERT_EQ(render(*keeping), render(*fresh)) << "sample " << step;
        }
    };
    compareOver(12);

    set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("0,1,2"));
    set(QStringLiteral("MemoryGraphsShowBreakdown"), true);
    set(QStringLiteral("MenubarGraphOpacity"), 0.8);
    keeping->dropCaches();
    compareOver(12);
    set(QStringLiteral("MemoryIncludeInactive"), true);
    keeping->dropCaches();
    compareOver(3);

    width = 30;
    compareOver(3);
    width.reset();

    extra.view()->show();
    extra.popUpMenu(extra.menu());
    ASSERT_TRUE(waitUntil([&] { return extra.menu()->isVisible(); }));
    compareOver(3);
    extra.menu()->hide();
    compareOver(3);
    extra.willUnload();
}

// The picture at `ratio` device pixels per point.
QImage renderAt(QWidget& widget, qreal ratio) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(236, 236, 236));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// In the menu bar a live sample draws only when sampleChangesPicture says so: the picture the
// kept view leaves on the screen is what a fresh view draws, sample after sample, over memory
// that creeps by less than the bar's smallest step, crosses steps and jumps; across preference
// changes, the menu going down and up, and a resize; at one and two device pixels per point.
TEST_F(MemoryMenuExtraView, SamplesThatLeaveThePictureAsItIsDrawNothing) {
    OxtalMenusTest extra;
    ASSERT_TRUE(extra.initWithBundle(MenuExtraBundle{}));
    ASSERT_TRUE(waitUntil([&] { return extra.state() == OXTMenuExtra::State::Loaded; }));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("100,1"));
        set(QStringLiteral("MemoryGraphsShowBreakdown"), false);
        set(QStringLiteral("MemoryIncludeInactive"), false);
        auto kept = makeView(&extra);
        kept->setKeepsPreferences(true);
        QImage shown;
        int step = 0, drawn = 0, skipped = 0;
        std::optional<int> width;
        const auto sample = [&](double usedMB, double inactiveMB = 1024) {
            ++step;
            // A full bar is 15 points of 16 GB: a grid step (1/64 of a device pixel) is about
            // 17 MB at one device pixel per point.
            addLive({{2 * GB, usedMB * 1024 - 2 * GB, inactiveMB * 1024, 16 * GB}});
            auto fresh = makeView(&extra);
            for (OxtalMemoryMenuExtraView* v : {kept.get(), fresh.get()})
                v->resize(width.value_or(int(std::ceil(v->size()))), 22);
            if (shown.isNull() || shown.size() != kept->QWidget::size() * ratio ||
                kept->sampleChangesPicture()) {
                shown = renderAt(*kept, ratio);
                ++drawn;
            } else {
                ++skipped;
            }
            ASSERT_EQ(shown, renderAt(*fresh, ratio)) << "sample " << step;
        };
        const auto run = [&](double fromMB) {
            for (int i = 0; i < 24; ++i)
                sample(fromMB + i * 1.7); // creeping: many samples per step
            for (int i = 0; i < 8; ++i)
                sample(fromMB + 40 + i * 9.3); // about one step a sample
            sample(fromMB + 2000);
            sample(fromMB + 2000);
            sample(fromMB);
        };
        run(6000);
        EXPECT_GT(skipped, 10);
        EXPECT_GT(drawn, 5);

        // The layers of the breakdown, the inactive layer moving alone.
        set(QStringLiteral("MemoryGraphsShowBreakdown"), true);
        kept->dropCaches();
        run(7000);
        for (int i = 0; i < 12; ++i)
            sample(7000, 1024 + i * 2.9);
        set(QStringLiteral("MemoryIncludeInactive"), true);
        kept->dropCaches();
        run(5000);

        // The texts and the pie beside the bar, then the graph, which moves on with every sample.
        set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("100,1,2,3,6"));
        kept->dropCaches();
        run(9000);
        set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("0,1"));
        set(QStringLiteral("MemoryGraphWidth"), 8);
        kept->dropCaches();
        run(9000);
        set(QStringLiteral("MemoryDisplayMode"), QStringLiteral("100,1"));
        kept->dropCaches();

        width = 40;
        run(3000);
        width.reset();

        extra.view()->show();
        extra.popUpMenu(extra.menu());
        ASSERT_TRUE(waitUntil([&] { return extra.menu()->isVisible(); }));
        run(4000);
        extra.menu()->hide();
        run(4000);
        set(QStringLiteral("MemoryGraphsShowBreakdown"), false);
        set(QStringLiteral("MemoryIncludeInactive"), false);
        set(QStringLiteral("MemoryGraphWidth"), 30);
    }
    extra.willUnload();
}

// In the bar each sample that changes the picture is painted straight into the window's buffer:
// after a run of them, with the bar, the graph, the pie and the texts, the window holds the bar
// drawn afresh, pixel for pixel.
TEST_F(MemoryMenuExtraView, ALiveSamplePaintedStraightIntoTheWindowIsTheBarDrawnAfresh) {
    OXTMenuExtra extra{QStringLiteral("memory"), QStringLiteral("Memory"),
                       OXTMenuExtra::Variant::SingleModule};
    extra.NSMenuExtra::initWithBundle(MenuExtraBundle{});
    extra.setView(std::make_unique<OXTMenuExtraView>(QRect(0, 0, 20, 22), &extra));
    addLive({kSixteen});
    auto view = makeView(&extra);
    view->setKeepsPreferences(true);
    BarWindow bar(extra.view(), view.get());
    ASSERT_TRUE(bar.show());
    for (const char* mode : {"100,1", "100,0", "100,1,2,3,6"}) {
        set(QStringLiteral("MemoryDisplayMode"), QString::fromLatin1(mode));
        view->dropCaches();
        bar.layOut(int(std::ceil(view->size())));
        int painted = 0;
        for (int i = 0; i < 8; ++i) {
            // Every other sample moves the bar by less than a grid step.
            addLive({{2 * GB, (5000 + (i / 2) * 700 + (i % 2)) * 1024.0 - 2 * GB, GB, 16 * GB}});
            if (view->sampleChangesPicture()) {
                ASSERT_TRUE(view->paintNow(view->liveSampleRegion())) << mode;
                ++painted;
            }
            ASSERT_EQ(inWindowBuffer(bar.window()), grabbed(bar.window())) << mode << ", sample " << i;
        }
        EXPECT_GE(painted, 4) << mode;
    }
}

// A drawing of part of the view (an expose of a strip of it) leaves the rest as it was on the
// screen, so the next sample draws whatever it holds.
TEST_F(MemoryMenuExtraView, ADrawingOfPartOfTheViewIsNotTakenForTheWholePicture) {
    auto view = makeView();
    view->setKeepsPreferences(true);
    view->resize(int(std::ceil(view->size())), 22);
    addLive({kSixteen});
    render(*view);
    addLive({kSixteen});
    ASSERT_FALSE(view->sampleChangesPicture()) << "the same sample after a whole drawing";
    QImage part(view->QWidget::size(), QImage::Format_ARGB32);
    part.fill(Qt::white);
    view->render(&part, QPoint(), QRegion(0, 0, 3, 22));
    EXPECT_TRUE(view->sampleChangesPicture());
}

// A view that reads its preferences afresh cannot tell a change of them, so every sample draws.
TEST_F(MemoryMenuExtraView, AViewReadingItsPreferencesAfreshDrawsEverySample) {
    auto view = makeView();
    addLive({kSixteen});
    render(*view);
    addLive({kSixteen});
    EXPECT_TRUE(view->sampleChangesPicture());
}

} // namespace
