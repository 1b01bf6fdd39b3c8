#pragma once

// Rows of the dropdown menus. A highlightable row paints the menu selection while its item is
// highlighted (the hosting extra, as the menu's delegate, tells it), and passes its highlight on
// to the subviews that have one.

#include "OXTNamespace.h"

#include <QString>
#include <QWidget>

namespace OXT_NS {

class StatInterfaceView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlightable READ highlightable WRITE setHighlightable)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
public:
    explicit StatInterfaceView(const QRect& frame = QRect(), QWidget* parent = nullptr);

    bool highlightable() const { return _highlightable; }
    void setHighlightable(bool highlightable) { _highlightable = highlightable; }
    bool highlighted() const { return _highlighted; }
    // Stores the flag and passes it to every direct subview that has a highlight.
    void setHighlighted(bool highlighted);
    // Top-down coordinates; every Qt view has them, so this only tells the system's flipped rows.
    virtual bool isFlipped() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The menu selection across the whole view.
    void paintSelection(QPainter& painter);

    bool _highlightable = false;
    bool _highlighted = false;
};

class StatInterfaceFlippedView : public StatInterfaceView {
    Q_OBJECT
public:
    using StatInterfaceView::StatInterfaceView;
    bool isFlipped() const override { return true; }
};

// A section header: the header artwork stretched across, the title centred on it.
class HeaderView : public StatInterfaceFlippedView {
    Q_OBJECT
public:
    using StatInterfaceFlippedView::StatInterfaceFlippedView;
    QString title() const { return _title; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
};

} // namespace OXT_NS
