#pragma once

// The sensors module's previews: the values on one line (code 0), the fan icon (2) and the values
// stacked two to a column (3), drawn by the sensors menu-bar view's own text drawing with fixed
// sample temperatures ("100º" on the line, "45º" over "75º" stacked; their last character is the
// ordinal indicator U+00BA). The line is as wide as "100%" in the bar's text attributes, the
// stacked column as "75º" in its stacked attributes.

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <memory>

namespace OXT_NS {

class OXTSensorsMenuExtraView;

class SensorsDrawing : public ExtraLayoutItem {
    Q_OBJECT
public:
    explicit SensorsDrawing(const QRect& frame = QRect(0, 0, 0, kHeight));
    ~SensorsDrawing() override;

    // The bar's attribute sets, cached in the store as "SensorsTextAttributes" and
    // "SensorsStackedTextAttributes" and built when absent.
    std::optional<OXTTextAttributes> textAttributes();
    std::optional<OXTTextAttributes> stackedAttributes();

protected:
    OXTSensorsMenuExtraView& drawer();

private:
    std::unique_ptr<OXTSensorsMenuExtraView> _drawer;
};

class SensorsText : public SensorsDrawing {
    Q_OBJECT
public:
    using SensorsDrawing::SensorsDrawing;
    // The whole width of "100%" in the bar's text attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new SensorsText(); }
    // "100º" centred in that width, where the bar sets its line.
    void drawPreview(QPainter& painter) override;
};

class SensorsStackedText : public SensorsDrawing {
    Q_OBJECT
public:
    using SensorsDrawing::SensorsDrawing;
    // The whole width of "75º" in the stacked attributes.
    int widthForCurrentAttributes();
    double activeSize() override { return widthForCurrentAttributes(); }

protected:
    ExtraLayoutItem* createSimilar() const override { return new SensorsStackedText(); }
    void drawPreview(QPainter& painter) override;
};

// The fan icon: its image whole at (0, 2), where the bar draws it.
class SensorsIcon : public SensorsDrawing {
    Q_OBJECT
public:
    using SensorsDrawing::SensorsDrawing;

protected:
    ExtraLayoutItem* createSimilar() const override { return new SensorsIcon(); }
    void drawPreview(QPainter& painter) override;
};

// The sample texts.
inline const QString kSensorsLineSample = QStringLiteral("100\u00BA");
inline const QString kSensorsUpperSample = QStringLiteral("45\u00BA");
inline const QString kSensorsLowerSample = QStringLiteral("75\u00BA");

// Every sensors item in the strips' candidate order (label, line, stacked, fan) with the widths
// they start with (7, 36, 36, 19). The caller owns them.
QList<ExtraLayoutItem*> makeSensorsPreviewItems();

} // namespace OXT_NS
