#pragma once

// The network module's previews: the upload and download rates (code 0), the history graph (1)
// and the activity dots (2), drawn by the network menu-bar view's own drawing. The texts show
// 123 bytes per second down and 65 up in the chosen format; the graph shows 200 random samples
// made when the preview is (0 to 15 bytes per second each way, against a peak of at least 10);
// both dots always show as active.

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>
#include <vector>

namespace OXT_NS {

class OxtalNetworkMenuExtraView;
struct NetworkMenubarHistory;

class NetworkDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    static constexpr int kSamples = 200;

    explicit NetworkDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~NetworkDrawing() override;

    struct Sample {
        double download = 0;
        double upload = 0;
    };
    const Sample& sample(int index) const { return _history[size_t(index)]; }
    // The graph's lists for `width` (samples width … 0, oldest first) and their peak.
    NetworkMenubarHistory graphs(int width) const;

protected:
    OxtalNetworkMenuExtraView& drawer();

private:
    std::vector<Sample> _history;
    std::unique_ptr<OxtalNetworkMenuExtraView> _drawer;
};

class NetworkText : public NetworkDrawing {
    Q_OBJECT
public:
    using NetworkDrawing::NetworkDrawing;
    // 42, 50 or 58 by "NetworkDecimalLevel" (0, 1, more).
    double activeSize() override;

protected:
    ExtraLayoutItem* createSimilar() const override { return new NetworkText(); }
    void drawPreview(QPainter& painter) override;
};

class NetworkHistoryGraph : public NetworkDrawing {
    Q_OBJECT
public:
    using NetworkDrawing::NetworkDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new NetworkHistoryGraph(); }
    void drawPreview(QPainter& painter) override;
};

class NetworkDots : public NetworkDrawing {
    Q_OBJECT
public:
    using NetworkDrawing::NetworkDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new NetworkDots(); }
    void drawPreview(QPainter& painter) override;
};

// Every network item in the palette's order (label, texts, graph, dots) with the widths they
// start with; the graph as wide as "NetworkGraphWidth" (8 to 115). The caller owns them.
QList<ExtraLayoutItem*> makeNetworkPreviewItems();

} // namespace OXT_NS
