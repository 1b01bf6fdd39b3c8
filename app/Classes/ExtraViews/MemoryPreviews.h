#pragma once

// The memory module's previews: history graph (code 0), vertical bar (1), percentage text (2),
// used and free texts (3) and pie (6), drawn by the memory menu-bar view's own drawing. The
// history graph shows 200 random samples made when the preview is (wired, active and inactive
// each at most 15 % of the whole); the bar and the pie show fixed shares (wired 20 %, active
// 40 %, inactive 20 %), the texts "100%", "2.54GB" and "1.46GB".

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>
#include <vector>

namespace OXT_NS {

struct memoryhistory;
class OxtalMemoryMenuExtraView;

class MemoryDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    static constexpr int kSamples = 200;

    explicit MemoryDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~MemoryDrawing() override;

protected:
    // The bar's drawing, fed with this preview's random samples.
    OxtalMemoryMenuExtraView& drawer();
    // The bar's drawing, fed with the fixed shares of the bar and the pie.
    OxtalMemoryMenuExtraView& fixedDrawer();

private:
    std::vector<memoryhistory> _usage;
    std::unique_ptr<OxtalMemoryMenuExtraView> _drawer;
    std::unique_ptr<OxtalMemoryMenuExtraView> _fixedDrawer;
};

class MemoryHistoryGraph : public MemoryDrawing {
    Q_OBJECT
public:
    using MemoryDrawing::MemoryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new MemoryHistoryGraph(); }
    void drawPreview(QPainter& painter) override;
};

class MemoryVerticalGraph : public MemoryDrawing {
    Q_OBJECT
public:
    using MemoryDrawing::MemoryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new MemoryVerticalGraph(); }
    void drawPreview(QPainter& painter) override;
};

class MemoryText : public MemoryDrawing {
    Q_OBJECT
public:
    using MemoryDrawing::MemoryDrawing;
    // The width of "100%" in the memory percentage attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new MemoryText(); }
    void drawPreview(QPainter& painter) override;
};

class MemoryUsedFree : public MemoryDrawing {
    Q_OBJECT
public:
    using MemoryDrawing::MemoryDrawing;
    // 52 with the "U:"/"F:" labels ("MemoryShowUFLabel"), else 40.
    double activeSize() override;

protected:
    ExtraLayoutItem* createSimilar() const override { return new MemoryUsedFree(); }
    void drawPreview(QPainter& painter) override;
};

class MemoryPieGraph : public MemoryDrawing {
    Q_OBJECT
public:
    using MemoryDrawing::MemoryDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new MemoryPieGraph(); }
    void drawPreview(QPainter& painter) override;
};

// Every memory item in the palette's order (label, history graph, vertical bar, text, used and
// free, pie) with the widths they start with; the graph as wide as "MemoryGraphWidth" (8 to
// 115). The caller owns them.
QList<ExtraLayoutItem*> makeMemoryPreviewItems();

} // namespace OXT_NS
