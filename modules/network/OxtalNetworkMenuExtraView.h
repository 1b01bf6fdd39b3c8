#pragma once

// The network module's item in the menu bar: the items of "NetworkDisplayMode" (label, the
// upload and download rates as two stacked texts, a small history graph of both rates, two
// activity dots) for the sum over all services of the network collector or the one service
// "primaryNetwork" names. Everything is read afresh from the preferences and the collector on
// every `size` and every drawing. The view keeps what its last drawing showed of the samples, so
// a sample that changes nothing of the picture (an idle link) needs no drawing at all; the rate
// texts' layouts are kept by the text attributes.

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

    bool operator==(const NetworkShownRates&) const = default;
};

// The history the graph draws: oldest first, `width` + 1 values of each series, and the peak.
struct NetworkMenubarHistory {
    QList<double> download;
    QList<double> upload;
    double peak = 0;

    bool operator==(const NetworkMenubarHistory&) const = default;
};

// What one drawing of the item shows of the samples, with the settings that place it: the rate
// texts, which dots are lit, and the graph's history (each only where its item is shown).
struct NetworkMenubarFrame {
    NetworkDisplaySettings settings;
    QList<NetworkDisplayPlacement> placements;
    NetworkShownRates rates;
    int dataFormat = 0; // "NetworkDataFormat", read where the rates show as texts
    QString downloadText;
    QString uploadText;
    bool downloadDot = false;
    bool uploadDot = false;
    bool graph = false;
    NetworkMenubarHistory history;

    // Equal frames draw the same picture (with the same preferences and menu state).
    bool showsTheSameAs(const NetworkMenubarFrame& other) const;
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
    // The same for a service chosen beforehand (null: the sum).
    static NetworkShownRates shownRates(const NetworkStatCollectorItem* chosen, int index);
    static NetworkMenubarHistory history(int width);

    // The text attributes of the two rate lines (built once into the preference store's cache).
    std::optional<OXTTextAttributes> downloadAttributes();
    std::optional<OXTTextAttributes> uploadAttributes();
    // The menu-bar rate text with the settings of now.
    static QString formattedBandwidth(double bytesPerSecond);

    NetworkDisplaySettings displaySettings() const;

    // The frame a drawing now would show. What follows from the same settings and rates as
    // the frame worked out last (the items' places, the rate texts) is taken from it.
    NetworkMenubarFrame currentFrame() const;
    // A live sample arrived: whether the picture changes with it (false while the view shows
    // just what it drew last time; true before its first drawing).
    bool sampleChangesPicture() override;

    // Where the graph reads its history: the collector unless a source is set (the settings'
    // previews hand their sample data in here).
    using HistorySource = std::function<NetworkMenubarHistory(int width)>;
    void setHistorySource(HistorySource source) { _historySource = std::move(source); }

    // The items, one at a time, at `x`.
    void drawRates(QPainter& painter, int x, const NetworkShownRates& rates, int boxWidth);
    void drawRateTexts(QPainter& painter, int x, const QString& download, const QString& upload,
                       int boxWidth);
    void drawDots(QPainter& painter, int x, const NetworkShownRates& rates);
    void drawHistoryGraph(QPainter& painter, int x, int width);
    void drawHistoryGraph(QPainter& painter, int x, int width, const NetworkMenubarHistory& data);

    void dropCaches() override;
    // How many rate-text layouts the view keeps.

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One series: upward or downward filled columns from (h, v), or an outline.
    void drawColumns(QPainter& painter, int h, int v, const QList<double>& values, double peak, int width,
                     bool download, bool upward, int mode);
    void drawOutline(QPainter& painter, int h, int v, const QList<double>& values, double peak, int width,
                     bool download);

    HistorySource _historySource;
    std::optional<NetworkMenubarFrame> _drawn;
    mutable std::optional<NetworkMenubarFrame> _latest;
};

} // namespace OXT_NS
