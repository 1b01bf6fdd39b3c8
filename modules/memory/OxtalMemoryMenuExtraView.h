#pragma once

// The memory module's item in the menu bar: the items of "MemoryDisplayMode" (label, history
// graph, vertical bar, percentage, used/free text, pie) drawn from the live history of the
// memory collector with the shared drawers of the base. The samples are read from the
// collector on every drawing; the preferences afresh too, unless the view keeps them
// (setKeepsPreferences: in the menu bar), one set per menu state.
//
// A view that keeps its preferences also keeps a record of what its last whole drawing showed
// (MemoryMenubarFrame), so that a live sample that would leave every pixel as it is (memory
// moving by less than the bar's smallest visible step) draws nothing.

#include "OXTNamespace.h"

#include "GraphSeries.h"
#include "MemoryDisplayItem.h"
#include "OXTMenuExtraContentView.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace OXT_NS {

struct memoryhistory;

// What one drawing of the items shows of the live samples, down to what decides its pixels
// (with the same kept preferences): equal frames draw the same picture.
struct MemoryMenubarFrame {
    bool menuDown = false;
    QSize size;
    qreal ratio = 1;
    // The top of each layer of the vertical bar where the raster fills it: on its grid of 1/64
    // of a device pixel. An antialiased fill whose corners fall on the same grid points covers
    // the same pixels by the same amounts; the bar's colours run across it, not up.
    QList<qint64> barTops;
    // Drawn as they are: the pie's slices and every point of the history graph.
    QList<double> values;
    QString percentage;
    QString used;
    QString free;

    bool operator==(const MemoryMenubarFrame&) const = default;
};

class OxtalMemoryMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OxtalMemoryMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    double size() override;
    // Moves the percentage text to suit "MemoryFontSize".
    int percentageOffset() override;
    // Each builds its two sets into the preference store's cache when missing ("Memory...Attributes"
    // and "Memory...AttributesSelected") and gives the selected set while the menu is down.
    std::optional<OXTTextAttributes> percentageAttributes() override;
    std::optional<OXTTextAttributes> usedAttributes() override;
    std::optional<OXTTextAttributes> freeAttributes() override;

    // A graph colour: the user's under "MemoryUseCustomGraphColors", else the built-in one of
    // `defaultIndex` (0 wired, 1 active, 2 inactive, 3 and 4 the overall gradient); white while
    // the menu is down.
    QColor menubarColorWithKey(const QString& key, int defaultIndex);

    // The graph items at `offset`.
    using OXTMenuExtraContentView::drawVerticalGraphWithOffset;
    void drawGraph(QPainter& painter, int offset);
    void drawVerticalGraphWithOffset(QPainter& painter, int offset);
    void drawPieGraph(QPainter& painter, int offset);
    // The newest live sample as the series of the bar and the pie.
    QList<GraphSeries> basicGraphData();
    // The history graph's series, graphWidth() + 1 points each, oldest first.
    QList<GraphSeries> graphData();
    // A size in kilobytes as the used/free text writes it.
    QString convertB(double kilobytes) const;

    // The settings as they stand now.
    MemoryDisplaySettings displaySettings();

    void dropCaches() override;

    // The frame a drawing now would show on a device of `ratio` (device pixels per point);
    // nothing where that cannot be told (a bar top too close to the edge of a grid step, a
    // ratio off the raster's grid).
    std::optional<MemoryMenubarFrame> currentFrame(qreal ratio);
    // A live sample arrived: whether the picture changes with it. False only while the view
    // keeps its preferences and shows just what the last whole drawing showed.
    bool sampleChangesPicture() override;

    // Mark the view for redrawing.
    void change() { update(); }

    // Samples to draw instead of the shared collector's live history: entry `index` (0 the
    // newest). The preferences' previews draw their sample data through the bar's own drawing
    // this way.
    using SampleSource = std::function<memoryhistory(int index)>;
    void setSampleSource(SampleSource source) { _sampleSource = std::move(source); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool drawsThroughContent() const override { return true; }
    void drawContent(QPainter& painter, const QRegion& region) override;

private:
    // Live entry `index` (0 the newest); zeros before the first sample.
    memoryhistory liveEntry(int index) const;
    std::optional<OXTTextAttributes> cachedAttributes(const QString& key, const QString& selectedKey,
                                                      const std::function<void(const QString&, bool)>& build);

    // What the drawing reads from the preferences, kept while the view keeps preferences.
    struct Kept {
        std::optional<MemoryDisplaySettings> settings;
        std::optional<QList<MemoryDisplayPlacement>> placements;
        std::optional<int> graphWidth;
        std::optional<bool> includeInactive;
        std::optional<bool> breakdown;
        // By the built-in colour's index (0 wired ... 4 the overall gradient's end).
        std::optional<QColor> colors[5];
    };
    Kept& keptForState();
    const MemoryDisplaySettings& settings();
    const QList<MemoryDisplayPlacement>& placements();
    int graphWidth();
    bool includeInactive();
    bool showBreakdown();
    QColor graphColor(int defaultIndex);

    QString percentageText();
    // The used and the free text.
    std::pair<QString, QString> usedFreeTexts();

    SampleSource _sampleSource;
    // By menu state: 0 up, 1 down.
    Kept _kept[2];
    // What the last drawing of the whole view showed.
    std::optional<MemoryMenubarFrame> _drawn;
};

} // namespace OXT_NS
