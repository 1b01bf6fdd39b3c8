#pragma once

// The sliding on/off switch with which the user turns a menu extra on or off. A track slides
// behind a rounded window, a handle sits on top and a frame surrounds it; the user clicks it to
// toggle or drags the handle. The owner is called half a second after the user changed the
// state (on the shared clock); the owner may set the state at any time except while the user
// holds the switch. Main thread only.

#include "OXTNamespace.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace OXT_NS {

class ClockTimer;

class Switch : public QWidget {
    Q_OBJECT
public:
    static constexpr float kOnOffset = 0;
    static constexpr float kOffOffset = -35;
    static constexpr float kTurnPoint = -17; // released at or right of it after a drag: on

    explicit Switch(QWidget* parent = nullptr);
    ~Switch() override;

    // Ignored while the user holds the switch; the owner is not called.
    void setOn(bool on);
    bool state() const { return _state; }
    void setState(bool state) { _state = state; }
    bool active() const { return _active; }
    void setActive(bool active) { _active = active; }
    bool selected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; }
    QString key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    void setTarget(QObject* target, std::function<void(Switch*)> operation);
    // The user changed the state and the owner has not been called yet.
    bool changePending() const;

    // The track's offset: 0 on, -35 off, between while dragged (a slide after the release is
    // only drawn).
    float offset() const { return _offset; }
    // The track artwork for the user's language: "switch-inner", or "switch-inner-intl" when it
    // is not English.
    static QString trackImageName();

    QSize sizeHint() const override { return QSize(65, 28); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place(float offset);
    void animateTo(float offset);

    bool _state = false;
    bool _active = false;
    bool _selected = false;
    bool _moved = false;
    QString _key;
    float _offset = kOffOffset;      // where the track is, as far as the state goes
    float _shownOffset = kOffOffset; // where it is drawn while it slides there
    float _pressOffset = 0;
    float _touchOffset = 0;
    QPointer<QObject> _target;
    bool _hasTarget = false;
    std::function<void(Switch*)> _operation;
    std::unique_ptr<ClockTimer> _ownerCall;
    QVariantAnimation* _animation = nullptr;
};

} // namespace OXT_NS
