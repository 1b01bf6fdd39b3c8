/*
 * Paints the network item's rates, graph and dots from made-up data through the real menu-bar
 * view. Each preview fills its history once, when constructed, and creates its view at the first
 * request for it. The view asks for graph data through a callback that leads back to graphs, so no
 * live traffic is needed. makeNetworkPreviewItems then gives the items their keys and starting
 * widths.
 */
#include "NetworkPreviews.h"

#include "NetworkDisplayItem.h"
#include "OXTPreferences.h"
#include "OxtalNetworkMenuExtraView.h"
#include "PreviewSamples.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

constexpr double kSampleRange = 15;
// Small rates stay low shapes.
constexpr double kSmallestPeak = 10;
constexpr int kLargestGraphWidth = 115;
constexpr double kDownloadRate = 123;
constexpr double kUploadRate = 65;

// The clamp comes before the narrowing to int, so a huge stored value cannot wrap: 500 gives 115
// and -3 gives 0.
int graphWidthSetting() {
    return int(
        std::clamp<qint64>(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkGraphWidth")),
                           0, kLargestGraphWidth));
}

} // namespace

NetworkDrawing::NetworkDrawing(const QRect& frame) : ExtraLayoutItem(frame), _history(kSamples) {
    for (Sample& entry : _history) {
        entry.upload = kSampleRange * previewRandomFraction();
        entry.download = kSampleRange * previewRandomFraction();
    }
}

// Defined here because unique_ptr needs the complete view type to delete it, and the header only
// declares that type.
NetworkDrawing::~NetworkDrawing() = default;

NetworkMenubarHistory NetworkDrawing::graphs(int width) const {
    NetworkMenubarHistory data;
    data.peak = kSmallestPeak;
    // Counting down to 0 makes both ends count: width 36 yields 37 samples, 36 to 0. Widths from
    // 199 up stop at index 199, the last sample, and a negative width yields empty lists with the
    // peak still 10.
    for (int index = std::min(width, kSamples - 1); index >= 0; --index) {
        const Sample& s = _history[size_t(index)];
        data.download.append(s.download);
        data.upload.append(s.upload);
        data.peak = std::max({data.peak, s.download, s.upload});
    }
    return data;
}

OxtalNetworkMenuExtraView& NetworkDrawing::drawer() {
    if (!_drawer) {
        _drawer = std::make_unique<OxtalNetworkMenuExtraView>(QRect(0, 0, kHeight, kHeight), nullptr);
        // The callback holds a bare this, which works because the preview owns the view that
        // stores it.
        _drawer->setHistorySource([this](int width) { return graphs(width); });
    }
    return *_drawer;
}

double NetworkText::activeSize() {
    return networkTextBoxWidth(
        int(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("NetworkDecimalLevel"))));
}

void NetworkText::drawPreview(QPainter& painter) {
    drawer().drawRates(painter, 0, NetworkShownRates{kDownloadRate, kUploadRate}, int(activeSize()));
}

void NetworkHistoryGraph::drawPreview(QPainter& painter) {
    drawLowered(painter, [&] { drawer().drawHistoryGraph(painter, 0, graphWidthSetting()); });
}

void NetworkDots::drawPreview(QPainter& painter) {
    // Above the bar's threshold both ways: both dots lit.
    const NetworkShownRates active{kNetworkDotThreshold + 1, kNetworkDotThreshold + 1};
    drawLowered(painter, [&] { drawer().drawDots(painter, 0, active); });
}

QList<ExtraLayoutItem*> makeNetworkPreviewItems() {
    auto* label = new ItemLabel(QRect(0, 0, 7, ExtraLayoutItem::kHeight));
    label->setKey(NetworkDisplayLabel);
    label->setImage(OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("menubar-label-network.tiff")));

    auto* text = new NetworkText(QRect(0, 0, 36, ExtraLayoutItem::kHeight));
    text->setKey(NetworkDisplayRates);

    auto* graph = new NetworkHistoryGraph(QRect(0, 0, 36, ExtraLayoutItem::kHeight));
    graph->setKey(NetworkDisplayGraph);
    graph->setResizable(true);
    graph->setMinimumWidth(8);
    graph->setMaximumWidth(kLargestGraphWidth);
    // The setting may be as low as 0, so it is raised to the item's minimum: a stored 3 starts at
    // 8, a stored 200 at 115.
    graph->setWidth(std::max(graphWidthSetting(), 8));

    auto* dots = new NetworkDots(QRect(0, 0, 11, ExtraLayoutItem::kHeight));
    dots->setKey(NetworkDisplayDots);
    return {label, text, graph, dots};
}

} // namespace OXT_NS
