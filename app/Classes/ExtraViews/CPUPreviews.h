#pragma once

// The CPU module's previews: history graph (code 0), vertical bar (1), percentage text (2) and
// pie (3), drawn by the CPU menu-bar view's own drawing from 200 random samples made when the
// preview is (user, system and nice each a random fraction scaled to at most 15 %, so a total
// stays within 45 % of the graph). Every drawing reads the preferences afresh.

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>
#include <vector>

namespace OXT_NS {

struct cpuhistory;
class OxtalCPUMenuExtraView;

class CPUDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    static constexpr int kSamples = 200;

    explicit CPUDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~CPUDrawing() override;

    // Sample `index` (0 the newest) as fractions of the whole, unscaled.
    const cpuhistory& sample(int index) const;

protected:
    // The bar's drawing, fed with this preview's samples.
    OxtalCPUMenuExtraView& drawer();

private:
    std::vector<cpuhistory> _usage;
    std::unique_ptr<OxtalCPUMenuExtraView> _drawer;
};

class CPUHistoryGraph : public CPUDrawing {
    Q_OBJECT
public:
    using CPUDrawing::CPUDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new CPUHistoryGraph(); }
    void drawPreview(QPainter& painter) override;
};

class CPUVerticalGraph : public CPUDrawing {
    Q_OBJECT
public:
    using CPUDrawing::CPUDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new CPUVerticalGraph(); }
    void drawPreview(QPainter& painter) override;
};

class CPUText : public CPUDrawing {
    Q_OBJECT
public:
    using CPUDrawing::CPUDrawing;
    // The width of "100%" in the CPU percentage attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new CPUText(); }
    void drawPreview(QPainter& painter) override;
};

class CPUPieGraph : public CPUDrawing {
    Q_OBJECT
public:
    using CPUDrawing::CPUDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new CPUPieGraph(); }
    void drawPreview(QPainter& painter) override;
};

// Every CPU item in the palette's order (label, history graph, vertical bar, text, pie), with
// the widths they start with: the graph as wide as "CPUGraphWidth" (at least 9, up to 115).
// The caller owns them.
QList<ExtraLayoutItem*> makeCPUPreviewItems();

} // namespace OXT_NS
