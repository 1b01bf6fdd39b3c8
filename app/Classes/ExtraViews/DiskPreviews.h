#pragma once

// The disk module's previews: usage bar (code 0), percentage (1), used and free texts (2), pie
// (5), activity dots (6), arrows (7) and the read/write history (8), drawn by the disk menu-bar
// view's own drawing. The usage items show a volume half full ("100%", "156.4GB" used and
// "23.5GB" free as texts); the activity dots and arrows show reads and writes under way, and the
// history 200 random samples made when the preview is (whole numbers 0 to 99).

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>
#include <vector>

namespace OXT_NS {

class OXTDisksMenuExtraView;

// The usage items' base: the bar's drawing with a volume half full.
class DiskDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    explicit DiskDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~DiskDrawing() override;

protected:
    OXTDisksMenuExtraView& drawer();

private:
    std::unique_ptr<OXTDisksMenuExtraView> _drawer;
};

class DiskVerticalGraph : public DiskDrawing {
    Q_OBJECT
public:
    using DiskDrawing::DiskDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskVerticalGraph(); }
    void drawPreview(QPainter& painter) override;
};

class DiskPieGraph : public DiskDrawing {
    Q_OBJECT
public:
    using DiskDrawing::DiskDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskPieGraph(); }
    void drawPreview(QPainter& painter) override;
};

class DiskText : public DiskDrawing {
    Q_OBJECT
public:
    using DiskDrawing::DiskDrawing;
    // The width of "100%" in the disk percentage attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskText(); }
    void drawPreview(QPainter& painter) override;
};

class DiskUsedFree : public DiskDrawing {
    Q_OBJECT
public:
    using DiskDrawing::DiskDrawing;
    // 52 with the "U:"/"F:" labels ("DiskShowUFLabel"), else 40.
    double activeSize() override;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskUsedFree(); }
    void drawPreview(QPainter& painter) override;
};

// The activity items' base: the bar's drawing fed with this preview's samples.
class DiskActivityDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    static constexpr int kSamples = 200;

    explicit DiskActivityDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~DiskActivityDrawing() override;

    struct Sample {
        double read = 0;
        double write = 0;
    };
    // Sample `index` (0 the newest), unscaled.
    const Sample& sample(int index) const { return _activity[size_t(index)]; }

protected:
    OXTDisksMenuExtraView& drawer();

private:
    std::vector<Sample> _activity;
    std::unique_ptr<OXTDisksMenuExtraView> _drawer;
};

class DiskActivityHistoryGraph : public DiskActivityDrawing {
    Q_OBJECT
public:
    using DiskActivityDrawing::DiskActivityDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskActivityHistoryGraph(); }
    void drawPreview(QPainter& painter) override;
};

class DiskActivityDots : public DiskActivityDrawing {
    Q_OBJECT
public:
    using DiskActivityDrawing::DiskActivityDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskActivityDots(); }
    void drawPreview(QPainter& painter) override;
};

class DiskActivityArrows : public DiskActivityDrawing {
    Q_OBJECT
public:
    using DiskActivityDrawing::DiskActivityDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new DiskActivityArrows(); }
    void drawPreview(QPainter& painter) override;
};

// Every disk item in the palette's order (label, usage bar, pie, percentage, used and free,
// dots, arrows, history) with the widths they start with; the history as wide as
// "DiskActivityGraphWidth" (9 to 115). The caller owns them.
QList<ExtraLayoutItem*> makeDiskPreviewItems();

} // namespace OXT_NS
