#pragma once

// A clickable dropdown row drawn as a menu item: its title, and the menu selection while it is
// pressed or its row is highlighted. A row without an action draws its title grey and never
// lights up.

#include "OXTNamespace.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>

#include <functional>

class QPainter;

namespace OXT_NS {

class StatInterfaceMenuButton;

class StatInterfaceMenuButtonCell : public QObject {
    Q_OBJECT
public:
    explicit StatInterfaceMenuButtonCell(StatInterfaceMenuButton* button);

    // The pressed look, set by the row's highlight as well as by the pointer.
    bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted) { _highlighted = highlighted; }
    bool highlighted2() const { return _highlighted2; }
    void setHighlighted2(bool highlighted) { _highlighted2 = highlighted; }

    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

    static QColor titleColor(bool hasAction, bool lit);

private:
    StatInterfaceMenuButton* _button;
    bool _highlighted = false;
    bool _highlighted2 = false;
};

class StatInterfaceMenuButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
public:
    explicit StatInterfaceMenuButton(QWidget* parent = nullptr);
    StatInterfaceMenuButton(const QRect& frame, const QString& title, QWidget* parent = nullptr);

    StatInterfaceMenuButtonCell* cell() const { return _cell; }

    // Always, so that its row passes its highlight on to it.
    bool highlighted() const { return true; }
    // Sets both the cell's pressed look and its highlighted2.
    void setHighlighted(bool highlighted);

    // The target and action run on a click while the target lives; no action leaves the row inert.
    void setAction(QObject* target, std::function<void()> action);
    bool hasAction() const { return _action && _target; }
    QObject* target() const { return _target; }

    // Room for the whole title between the row's margins, within the widest menu row; the row
    // lays the button out, so a menu widens for a long title (an address, a set's name).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatInterfaceMenuButtonCell* _cell; // a child of the button
    QPointer<QObject> _target;
    std::function<void()> _action;
};

} // namespace OXT_NS
