#pragma once

// A divider row of the dropdowns: the divider artwork across the middle of the row.

#include "OXTNamespace.h"

#include <QWidget>

namespace OXT_NS {

class SpacerView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlightable READ highlightable)
public:
    explicit SpacerView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    explicit SpacerView(QWidget* parent);

    bool highlightable() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace OXT_NS
