#pragma once

// The network module's item in the menu bar: the items of "NetworkDisplayMode" (label, the
// upload and download rates as two stacked texts, a small history graph of both rates, two
// activity dots) for the sum over all services of the network collector or the one service
// "primaryNetwork" names. Everything is read afresh from the preferences and the collector on
// every `size` and every drawing; the view keeps nothing but its extra.

#include "OXTNamespace.h"

#include "NetworkDisplayItem.h"
#include "OXTMenuExtraContentView.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace OXT_NS {

class NetworkStatCollectorItem;

// The rates the view shows at one live index: the chosen service's, else the sum of all.
struct NetworkShownRates {
    double download = 0;
    double upload = 0;
};

// The history the graph draws: oldest first, `width` + 1 values of each series, and the peak.
struct NetworkMenubarHistory {
    QList<double> download;
    QList<double> upload;
    double peak = 0;
};

class OxtalNetworkMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OxtalNetworkMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    double size() override;

    // The service "primaryNetwork" names while the collector has it; null for the sum (an empty
    // value, "PRIMARY", "ALL", or a service the collector does not know).
    static const NetworkStatCollectorItem* chosenService();
    // The rates of live sample `index` as the view shows them.
    static NetworkShownRates shownRates(int index);
    static NetworkMenubarHistory history(int width);

    // The text attributes of the two rate lines (built once into the preference store's cache).
    std::optional<OXTTextAttributes> downloadAttributes();
    std::optional<OXTTextAttributes> uploadAttributes();
    // The menu-bar rate text with the settings of now.
    static QString formattedBandwidth(double bytesPerSecond);

    NetworkDisplaySettings displaySettings() const;

    // Where the graph reads its history: the collector unless a source is set (the settings'
    // previews hand their sample data in here).
    using HistorySource = std::function<NetworkMenubarHistory(int width)>;
    void setHistorySource(HistorySource source) { _historySource = std::move(source); }

    // The items, one at a time, at `x`.
    void drawRates(QPainter& painter, int x, const NetworkShownRates& rates, int boxWidth);
    void drawDots(QPainter& painter, int x, const NetworkShownRates& rates);
    void drawHistoryGraph(QPainter& painter, int x, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One series: upward or downward filled columns from (h, v), or an outline.
    void drawColumns(QPainter& painter, int h, int v, const QList<double>& values, double peak, int width,
                     bool download, bool upward, int mode);
    void drawOutline(QPainter& painter, int h, int v, const QList<double>& values, double peak, int width,
                     bool download);

    HistorySource _historySource;
};

} // namespace OXT_NS
