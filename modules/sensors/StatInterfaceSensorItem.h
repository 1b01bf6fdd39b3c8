#pragma once

// The rows of the sensors menu. A sensor row shows a sensor's name on the left and its value on
// the right, with a submenu that takes the history graphs while the row is highlighted. A fan
// slider row shows a fan's name, a slider over its speed range and the chosen speed, and tells
// its delegate one second after the user last moved the slider. Main thread only.

#include "OXTNamespace.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSlider;
class QWidgetAction;

namespace OXT_NS {

class ClockTimer;
class StatInterfaceTextField;
class StatInterfaceView;

class StatInterfaceSensorItem {
public:
    StatInterfaceSensorItem(const QString& key, int type);
    ~StatInterfaceSensorItem();

    // By type, then by the name shown (case-sensitive): negative, 0 or positive.
    int sort(const StatInterfaceSensorItem& other) const;
    // Fits the fields to the value text: the value's right edge stays at 213.
    void updateSize();
    void setTexts(const QString& name, const QString& value);

    const QString& key() const { return _key; }
    int type() const { return _type; }
    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }
    StatInterfaceView* view() const { return _view; }
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* value() const { return _value; }
    QMenu* menu() const { return _menu.get(); }
    // The menu item that shows the row: its title is the key; drive rows have no submenu.
    QWidgetAction* menuItem() const { return _item.get(); }

private:
    QString _key;
    int _type;
    bool _exists = false;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QWidgetAction> _item;
    StatInterfaceView* _view = nullptr;
    StatInterfaceTextField* _name = nullptr;
    StatInterfaceTextField* _value = nullptr;
};

class StatInterfaceFanSliderItem {
public:
    // `send` runs one second after the last movement of the slider.
    StatInterfaceFanSliderItem(const QString& key, std::function<void()> send);
    ~StatInterfaceFanSliderItem();

    // The range and start value (a fan's minimum and maximum speed in rpm).
    void setRange(float low, float high);
    void setName(const QString& name);
    // The slider moved to `speed`.
    void changeValue(int speed);

    const QString& key() const { return _key; }
    int speed() const;
    StatInterfaceView* view() const { return _view; }
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* value() const { return _value; }
    QSlider* slider() const { return _slider; }
    // The view leaves with the container that shows it.
    std::unique_ptr<StatInterfaceView> takeView();
    bool sendPending() const;

    static constexpr int kRowHeight = 38;
    static constexpr int kRowSpacing = 39;

private:
    QString _key;
    std::function<void()> _send;
    std::unique_ptr<StatInterfaceView> _ownedView;
    StatInterfaceView* _view = nullptr;
    StatInterfaceTextField* _name = nullptr;
    StatInterfaceTextField* _value = nullptr;
    QSlider* _slider = nullptr;
    std::unique_ptr<ClockTimer> _delay;
};

} // namespace OXT_NS
