#pragma once

// The view of a menu extra in the bar: 22 points high, as wide as the extra's length. A click
// pops up the extra's menu under it.
//
// Subviews added to it belong to whoever made them (modules, the extra): the view only shows
// them, and lets them go rather than deleting them when it is destroyed.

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    NSMenuExtra* _menuExtra; // not owned: the extra owns its view
};
