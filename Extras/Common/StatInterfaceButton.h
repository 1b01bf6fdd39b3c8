#pragma once

// The small launcher buttons of the dropdowns (20 by 20 points): the cell's tag chooses the
// tool it starts (see StatInterfaceLauncher.h) and the icon it draws. A button whose tool is not
// installed shows disabled.

#include "OXTNamespace.h"

#include <QAbstractButton>
#include <QObject>

class QPainter;

namespace OXT_NS {

class StatInterfaceButton;

class StatInterfaceButtonCell : public QObject {
    Q_OBJECT
public:
    explicit StatInterfaceButtonCell(StatInterfaceButton* button);

    int tag() const { return _tag; }
    void setTag(int tag);
    // Starts the tool of the tag; nothing for an unknown tag or one that is not installed.
    void openApp();
    // The interior (nothing: the icon is the button), then the icon into (0, 0, 20, 20), at
    // opacity 0.7 while pressed.
    void drawWithFrame(QPainter& painter, const QRectF& frame, bool pressed) const;

private:
    StatInterfaceButton* _button;
    int _tag = 0;
};

class StatInterfaceButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)
public:
    explicit StatInterfaceButton(QWidget* parent = nullptr);

    StatInterfaceButtonCell* cell() const { return _cell; }
    int tag() const { return _cell->tag(); }
    void setTag(int tag) { _cell->setTag(tag); }
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatInterfaceButtonCell* _cell; // a child of the button
};

} // namespace OXT_NS
