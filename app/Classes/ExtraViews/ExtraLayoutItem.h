#pragma once

// One item of a menu-bar strip in the settings panes: a live preview of a module's menu-bar item,
// 22 points high, drawn with the module's own menu-bar drawing on sample data. The strip
// (ExtraLayoutContainer) places the items and drags them between strips; the item keeps the
// display-item code it stands for and the bookkeeping the strips write during a drag.
//
// Previews always draw the normal look (never the open-menu look) and their graphs stand one
// point lower than in the bar: wells at y 1, the baseline at 3, the pie's centre at 10.5.

#include "OXTNamespace.h"

#include "OXTMenuExtraContentView.h"

#include <QImage>
#include <QPointF>

class QPainter;

namespace OXT_NS {

class ExtraLayoutItem : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;

    explicit ExtraLayoutItem(const QRect& frame = QRect(0, 0, 0, kHeight));

    // The display-item code (100: the module's label).
    int key() const { return _key; }
    void setKey(int key) { _key = key; }
    // The index in its strip; -1 while it floats over a strip during a drag.
    int order() const { return _order; }
    void setOrder(int order) { _order = order; }
    // The picture of the label and icon items.
    const QImage& image() const { return _image; }
    void setImage(const QImage& image);

    // Drag bookkeeping, written by the strip the item is dragged over.
    QPointF dragStart() const { return _dragStart; }
    void setDragStart(const QPointF& point) { _dragStart = point; }
    double dragOrigin() const { return _dragOrigin; }
    void setDragOrigin(double x) { _dragOrigin = x; }
    double dragOffset() const { return _dragOffset; }
    void setDragOffset(double offset) { _dragOffset = offset; }

    // The width range of a history graph, as the panes record it.
    bool resizable() const { return _resizable; }
    void setResizable(bool resizable) { _resizable = resizable; }
    int minimumWidth() const { return _minimumWidth; }
    void setMinimumWidth(int width) { _minimumWidth = width; }
    int maximumWidth() const { return _maximumWidth; }
    void setMaximumWidth(int width) { _maximumWidth = width; }

    // A graph of width w: the frame is w + 2 wide (11 for anything below 9).
    void setWidth(int width);
    // The width the item wants: its frame's, or a text preview's measured text.
    virtual double activeSize();

    // Ascending by order.
    static bool sort(const ExtraLayoutItem* a, const ExtraLayoutItem* b) { return a->order() < b->order(); }

    // A new item of the same kind with fresh sample data, carrying over the code, order, image,
    // width range, drag fields and frame. The caller owns it.
    ExtraLayoutItem* copy() const;

    // The preview as it is drawn now, at its frame's size.
    QImage renderedImage();

    // The shared drawers, one point lower than in the bar.
    void drawHistoryGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values,
                                    int width);
    void drawPieGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values);
    void drawVerticalGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values);

protected:
    // A new, empty item of the same kind (subclasses answer their own).
    virtual ExtraLayoutItem* createSimilar() const { return new ExtraLayoutItem(); }
    // The preview's picture; the base draws nothing.
    virtual void drawPreview(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;

private:
    int _key = 0;
    int _order = 0;
    QImage _image;
    QPointF _dragStart;
    double _dragOrigin = 0;
    double _dragOffset = 0;
    bool _resizable = false;
    int _minimumWidth = 0;
    int _maximumWidth = 0;
};

// The module label (code 100): its image whole at (0, 1).
class ItemLabel : public ExtraLayoutItem {
    Q_OBJECT
public:
    using ExtraLayoutItem::ExtraLayoutItem;

protected:
    ExtraLayoutItem* createSimilar() const override { return new ItemLabel(); }
    void drawPreview(QPainter& painter) override;
};

// Runs `draw` with the painter moved one point down: the previews' graphs stand there.
template <typename Draw> void drawLowered(QPainter& painter, Draw&& draw);

} // namespace OXT_NS

#include <QPainter>

namespace OXT_NS {

template <typename Draw> void drawLowered(QPainter& painter, Draw&& draw) {
    painter.save();
    painter.translate(0, 1);
    draw();
    painter.restore();
}

} // namespace OXT_NS
