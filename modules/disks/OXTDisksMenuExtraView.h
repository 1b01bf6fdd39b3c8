#pragma once

// The disk module's item in the menu bar: the items of "DiskDisplayMode" for every volume chosen
// in "DisksMenubar" (usage bar, pie, percentage, used and free texts), and once for all drives
// the activity dots, arrows and read/write history, with the module's label. Volume figures come
// from the space collector, activity from the drive activity collector, both read afresh on
// every drawing. A drawing whose width differs from the last one asks the extra to lay the bar
// out again.
//
// The layout (settings, items, their places and the view's width) is worked out once and kept
// while what it was made from stays: the preference store and its stored values, the menu state,
// the space collector's record list and the view's size; the activity colours while the store
// and its stored values stay. Any change of one of them, or dropCaches, makes the next use work
// them out again.
//
// The view also keeps what its drawings left on the screen of the samples (the volume items'
// figures, the lit dots and arrows, the graph's point heights) with the layout they were drawn
// in, so that a sample which changes none of it (idle disks, the same space) needs no drawing.

#include "OXTNamespace.h"

#include "DiskDisplayItem.h"
#include "GraphSeries.h"
#include "OXTMenuExtraContentView.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace OXT_NS {

class DiskStatCollectorItem;
class DisksStatCollector;
class OXTPreferences;

// The sums over every drive of the activity collector: now, and the live history oldest first.
struct DiskActivityTotals {
    double read = 0;
    double write = 0;
};
DiskActivityTotals currentDiskActivity();
// `count` live samples, oldest first (index count - 1 down to 0); a NaN sum is 0.
QList<DiskActivityTotals> diskActivityHistory(int count);
// The height of one history point: value / peak × 8 floored, within 1 and 8, and at least 2 for
// a value above 0.
int diskActivityPointHeight(double value, double peak);

// What the activity items show of the samples: which dots and arrows are lit, and the height of
// every point of the graph's two series, oldest first (each only where its item is shown).
struct DiskActivityFrame {
    bool writeDot = false; // a write rate other than 0
    bool readDot = false;
    bool writeArrow = false; // a write rate above 0
    bool readArrow = false;
    QList<int> readHeights;
    QList<int> writeHeights;

    bool operator==(const DiskActivityFrame&) const = default;
};

// What one volume item shows: the used share (bar and pie), or its texts (the percentage; the
// used and the free space).
struct DiskVolumeFigures {
    double share = 0;
    QString text;
    QString secondText;

    bool operator==(const DiskVolumeFigures&) const = default;
};

class OXTDisksMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OXTDisksMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    // The width of the items as they stand now.
    double size() override;
    // The width of the last drawing (0 before the first).
    double drawnWidth() const { return _width; }

    int percentageOffset() override;
    std::optional<OXTTextAttributes> percentageAttributes() override;
    std::optional<OXTTextAttributes> usedAttributes() override;
    std::optional<OXTTextAttributes> freeAttributes() override;

    // A graph colour: the user's under "DisksUseCustomGraphColors", else the built-in one of
    // `defaultIndex`; white while the menu is down.
    QColor menubarColorWithKey(const QString& key, int defaultIndex);
    // A colour preference of the activity items: black on the black skin, white while the menu
    // is down.
    QColor activityColor(const QString& key);

    // The settings and chosen volumes as they stand now.
    DiskDisplaySettings displaySettings();

    // Where the activity items read their figures: the drive activity collector unless a source
    // is set (the settings' previews hand their sample data in here).
    using ActivityNow = std::function<DiskActivityTotals()>;
    using ActivityHistory = std::function<QList<DiskActivityTotals>(int count)>;
    void setActivitySource(ActivityNow now, ActivityHistory history);

    // The usage bar's and pie's series for a used share from 0 to 1.
    QList<GraphSeries> usageSeries(double share);

    // The items, one at a time, at `x` (the volume may be none: every figure 0).
    void drawVerticalGraph(QPainter& painter, int x, const DiskStatCollectorItem* disk);
    void drawPieGraph(QPainter& painter, int x, const DiskStatCollectorItem* disk);
    void drawPercentage(QPainter& painter, int x, const DiskStatCollectorItem* disk);
    void drawUsedFree(QPainter& painter, int x, const DiskStatCollectorItem* disk, bool labels);
    void drawActivityDots(QPainter& painter, int x);
    void drawActivityArrows(QPainter& painter, int x);
    void drawActivityHistory(QPainter& painter, int x, int width);

    // Where the activity items (dots, arrows, history) stand now: what an activity sample changes.
    // Empty when none is shown.
    QList<QRect> activityRects();
    // Marks only the activity items for drawing, here and in `host` (the extra's view, when it
    // holds this one); nothing when none is shown.
    void updateActivity(QWidget* host);

    // A sample arrived: whether the activity items' picture changes with it, or that of the
    // whole view (false while the screen shows just what would be drawn now; true before the
    // first drawing, and after a change of the layout or the size).
    bool activityChangesPicture();
    bool sampleChangesPicture() override;

    // What the last drawing drew, in order (for the tests of the layout and the partial redraw).
    const QList<DiskDisplayPlacement>& lastPlacements() const { return _lastPlacements; }

    void change() { update(); }
    void dropCaches() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawArrow(QPainter& painter, double px, double py, bool flipped, const QColor& color);
    void drawDots(QPainter& painter, int x, bool writeLit, bool readLit);
    void drawArrows(QPainter& painter, int x, bool writeLit, bool readLit);
    void drawHistoryHeights(QPainter& painter, int x, int width, const QList<int>& readHeights,
                            const QList<int>& writeHeights);
    void historyHeights(int width, QList<int>& reads, QList<int>& writes) const;
    std::optional<OXTTextAttributes> cachedAttributes(const QString& key, const QString& selectedKey,
                                                      const std::function<void(const QString&, bool)>& build);

    DiskActivityTotals activityNow() const;
    QList<DiskActivityTotals> activityHistory(int count) const;

    struct Layout {
        // Different for every layout the view makes.
        quint64 serial = 0;
        // What it was made from.
        const OXTPreferences* prefs = nullptr;
        QVariantMap stored; // shares the store's values until they change
        const DisksStatCollector* collector = nullptr;
        quint64 generation = 0;
        bool menuDown = false;
        // What it holds.
        DiskDisplaySettings settings;
        QList<DiskDisplayPlacement> placements;
        double width = 0;
        // The columns of the placements and of the activity items, for the view's size then.
        QSize viewSize;
        QList<QRect> rects;
        QList<QRect> activityRects;
    };
    // The activity colours asked for so far, while the store and its stored values stay (the
    // menu open draws white, not kept here). Apart from the layout: the settings' previews draw
    // the activity items with no space collector.
    struct ActivityColors {
        const OXTPreferences* prefs = nullptr;
        QVariantMap stored;
        QList<std::pair<QString, QColor>> colors;
    };
    // What the drawings left on the screen in one layout at one size: the volume items' figures
    // (in the order of their placements) and the activity items' frame, each while all of its
    // items show what one drawing drew.
    struct Shown {
        quint64 layout = 0;
        QSize size;
        std::optional<QList<DiskVolumeFigures>> volumes;
        std::optional<DiskActivityFrame> activity;
    };
    // The layout as things stand now.
    Layout& layout();
    // Its columns, for the view's size now.
    const Layout& layoutWithRects();
    bool layoutIsCurrent() const;
    // What the items of `kept` would show now.
    QList<DiskVolumeFigures> volumeFigures(const Layout& kept) const;
    DiskActivityFrame activityFrame(const Layout& kept);
    // The record for the layout and size now; null when there is none.
    const Shown* shownNow(const Layout& kept) const;

    std::optional<Layout> _layout;
    quint64 _layouts = 0;
    std::optional<Shown> _shown;
    ActivityColors _activityColors;
    double _width = 0;
    QList<DiskDisplayPlacement> _lastPlacements;
    ActivityNow _activityNow;
    ActivityHistory _activityHistory;
    // The activity frame worked out last (a sample's check, then the drawing it asks for), with
    // what it was made from: the layout, and of every drive of the activity collector its rates
    // and newest live record, which any sample or change of its history changes.
    struct ActivityDrive {
        const void* drive = nullptr;
        bool temporary = false;
        double read = 0, write = 0, sampleID = 0, time = 0;
        qint32 empty = 0;
        bool operator==(const ActivityDrive&) const = default;
    };
    struct LatestActivity {
        quint64 layout = 0;
        std::vector<ActivityDrive> drives;
        DiskActivityFrame frame;
    };
    std::optional<LatestActivity> _latestActivity;
};

} // namespace OXT_NS
