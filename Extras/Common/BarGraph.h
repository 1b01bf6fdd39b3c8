#pragma once

// A horizontal fill bar of the dropdowns: a track (the narrow one at exactly 157 points wide)
// and the blue bar from x = 2 over the fraction `percentage` of the width less 4.

#include "OXTNamespace.h"

#include <QWidget>

namespace OXT_NS {

class BarGraph : public QWidget {
    Q_OBJECT
public:
    explicit BarGraph(const QRect& frame = QRect(), QWidget* parent = nullptr);
    explicit BarGraph(QWidget* parent);

    float percentage() const { return _percentage; }
    void setPercentage(float percentage);

    // The bar's length in points for a view `width` wide.
    static int barWidth(qreal width, float percentage);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float _percentage = 0;
};

} // namespace OXT_NS
