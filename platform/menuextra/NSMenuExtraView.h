#pragma once

// The view of a menu extra in the bar: 22 points high, as wide as the extra's length. A click
// pops up the extra's menu under it.
//
// Subviews added to it belong to whoever made them (modules, the extra): the view only shows
// them, and lets them go rather than deleting them when it is destroyed.

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class NSMenuExtra;

class NSMenuExtraView : public QWidget {
    Q_OBJECT
public:
    NSMenuExtraView(const QRect& frame, NSMenuExtra* menuExtra);
    ~NSMenuExtraView() override;

    NSMenuExtra* menuExtra() const { return _menuExtra; }

    // Adds `subview` as a child (it keeps its owner) and shows it.
    void addSubview(QWidget* subview);
    // Takes `view` out of its superview without deleting it.
    static void removeFromSuperview(QWidget* view);

    // In the bar the view lies over the bar's background. The bar hands it that background
    // (opaque, at the bar's pixel ratio) and the view's place on it; the view then lays its part
    // of it under its own drawing and counts as opaque, so a repaint of the view or of its
    // subviews draws nothing of the bar. A null backdrop ends that: whatever holds the view
    // paints under it again.
    void setBackdrop(const QPixmap& backdrop, const QPoint& position);
    const QPixmap& backdrop() const { return _backdrop; }
    // Whether the backdrop's part under `region` (the view's coordinates) can be copied into
    // `target` as it is (copyBackdrop): an image at the backdrop's whole pixel ratio, in a format
    // the copy leaves as a painter would, that no painter draws on.
    bool copiesBackdropInto(const QImage& target) const;
    // Copies it there, the view's origin at `origin` (the target's points); false when it cannot.
    bool copyBackdrop(QImage& target, const QPoint& origin, const QRegion& region) const;
    // Whether painting the view draws nothing but the backdrop (and then its subviews): true
    // unless a subclass that draws says otherwise.
    virtual bool drawsOnlyBackdrop() const { return true; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    NSMenuExtra* _menuExtra; // not owned: the extra owns its view

private:
    void paintBackdrop(const QRegion& region);
    // copiesBackdropInto, `source` being the backdrop as an image.
    bool copiesInto(const QImage& source, const QImage& target) const;

    QPixmap _backdrop;
    QPoint _backdropPosition;
};
