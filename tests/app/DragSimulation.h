#pragma once

// Drag and drop without a mouse: the events the platform sends a widget while a drag passes over
// it (enter, move, leave, drop), sent directly, and mouse presses and moves that start a drag.

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QList>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace oxt::test {

// Where the pointer goes: over `target` (nothing: over no widget that takes drops) at `position`
// in the target's coordinates.
struct DragStop {
    QWidget* target = nullptr;
    QPoint position;
};

// Carries `data` along `path`; at the last stop drops it (or, with `drop` false, lets go of it
// outside). Answers the action of the drop, Qt::IgnoreAction when nothing took it.
inline Qt::DropAction simulateDrag(const QMimeData* data, const QList<DragStop>& path, bool drop = true,
                                   Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    QWidget* over = nullptr;
    bool entered = false;
    bool moveAccepted = false;
    QPoint last;
    const auto leave = [&] {
        if (over && entered) {
            QDragLeaveEvent event;
            QCoreApplication::sendEvent(over, &event);
        }
        entered = false;
    };
    for (const DragStop& stop : path) {
        if (stop.target != over) {
            leave();
            over = stop.target;
            if (over) {
                QDragEnterEvent enter(stop.position, actions, data, Qt::LeftButton, Qt::NoModifier);
                enter.setAccepted(false);
                QCoreApplication::sendEvent(over, &enter);
                entered = enter.isAccepted();
            }
        }
        if (over && entered) {
            QDragMoveEvent move(stop.position, actions, data, Qt::LeftButton, Qt::NoModifier);
            move.setAccepted(false);
            QCoreApplication::sendEvent(over, &move);
            moveAccepted = move.isAccepted();
        }
        last = stop.position;
    }
    if (!over || !entered || !moveAccepted || !drop) {
        leave();
        return Qt::IgnoreAction;
    }
    QDropEvent event(last, actions, data, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QCoreApplication::sendEvent(over, &event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& position,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A press at `position` and a move far enough to start a drag.
inline void pressAndDrag(QWidget* widget, const QPoint& position) {
    sendMouse(widget, QEvent::MouseButtonPress, position);
    sendMouse(widget, QEvent::MouseMove, position + QPoint(0, 20));
}

inline void click(QWidget* widget, const QPoint& position) {
    sendMouse(widget, QEvent::MouseButtonPress, position);
    sendMouse(widget, QEvent::MouseButtonRelease, position, Qt::NoButton);
}

} // namespace oxt::test
