#pragma once

// The CPU module's item in the menu bar: the items of "CPUDisplayMode" (label, history graph,
// vertical bar, percentage, pie) for the averaged CPU or for every processor, drawn from the
// live history of the CPU collector with the shared drawers of the base. The samples are read
// from the collector on every drawing; the preferences afresh too, unless the view keeps them
// (setKeepsPreferences: in the menu bar), one set per menu state.

#include "OXTNamespace.h"

#include "CPUDisplayItem.h"
#include "GraphSeries.h"
#include "OXTMenuExtraContentView.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace OXT_NS {

struct cpuhistory;

class OxtalCPUMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OxtalCPUMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    double size() override;
    int percentageOffset() override;
    // Built into the preference store's cache when missing ("CPUPercentageAttributes" and
    // "CPUPercentageAttributesSelected"); the selected set while the menu is down.
    std::optional<OXTTextAttributes> percentageAttributes() override;

    // A graph colour: the user's under "CPUUseCustomGraphColors", else the built-in one of
    // `defaultIndex` (0 user, 1 system, 2 nice, 3 and 4 the overall gradient); white while the
    // menu is down.
    QColor menubarColorWithKey(const QString& key, int defaultIndex);

    // The items at `offset` for processor `core`, or kCPUAveraged for the averaged CPU.
    using OXTMenuExtraContentView::drawHistoryGraphWithOffset;
    using OXTMenuExtraContentView::drawVerticalGraphWithOffset;
    void drawHistoryGraphWithOffset(QPainter& painter, int offset, int core);
    void drawVerticalGraphWithOffset(QPainter& painter, int offset, int core);
    void drawPieGraph(QPainter& painter, int offset, int core);
    // The latest live sample as stacked series for the pie and the bar.
    QList<GraphSeries> basicGraphDataForCore(int core);

    // The settings as they stand now, with the collector's processor count.
    CPUDisplaySettings displaySettings();

    void dropCaches() override;
    // All but the label, when the label comes first and no percentage shows: the label is the
    // same whatever the samples, and nothing else reaches into its 11 points (a text might, at
    // its font's whim, so with one the whole view is redrawn).
    QRegion liveSampleRegion() override;

    // Mark the view for redrawing.
    void change() { update(); }
    void fontChange() { update(); }

    // Samples to draw instead of the shared collector's live history: entry `index` (0 the
    // newest) of the averaged CPU or of a processor. The preferences' previews draw their sample
    // data through the bar's own drawing this way.
    using SampleSource = std::function<cpuhistory(int core, int index)>;
    void setSampleSource(SampleSource source) { _sampleSource = std::move(source); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool drawsThroughContent() const override { return true; }
    void drawContent(QPainter& painter, const QRegion& region) override;

private:
    // Live entry `index` (0 the newest) of the averaged CPU or of a processor.
    cpuhistory liveEntry(int core, int index) const;
    // Entries 0 to count - 1 (0 the newest) of liveEntry, read under one lock of the history.
    void liveEntries(int core, int count, cpuhistory* out) const;
    // The series the graphs stack, coloured, without values: with "CPUGraphsShowBreakdown" the
    // total (nice colour), user + system (system colour) and user (user colour), painted in
    // that order so that each band shows above the one below; else the total in the overall
    // gradient.
    QList<GraphSeries> coloredSeries(bool breakdown);

    // What the drawing reads from the preferences, kept while the view keeps preferences.
    struct Kept {
        std::optional<CPUDisplaySettings> settings;
        std::optional<QList<CPUDisplayPlacement>> placements;
        std::optional<int> graphWidth;
        std::optional<bool> breakdown;
        std::optional<QList<GraphSeries>> series;
        // The history graph's points, refilled by every drawing (see drawHistoryGraphWithOffset).
        std::optional<QList<GraphSeries>> points;
    };
    Kept& keptForState();
    const CPUDisplaySettings& settings();
    const QList<CPUDisplayPlacement>& placements();
    int graphWidth();
    bool breakdown();
    // The coloured series of the current breakdown setting.
    const QList<GraphSeries>& series();

    SampleSource _sampleSource;
    // By menu state: 0 up, 1 down.
    Kept _kept[2];
};

} // namespace OXT_NS
