#pragma once

// A small coloured dot (7 points) with the dot artwork over it.

#include "OXTNamespace.h"

#include <QColor>
#include <QWidget>

namespace OXT_NS {

class DotView : public QWidget {
    Q_OBJECT
public:
    explicit DotView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    explicit DotView(QWidget* parent);

    QColor color() const { return _color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

} // namespace OXT_NS
