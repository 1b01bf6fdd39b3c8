#pragma once

// One world clock of the dropdown: an analogue face, the city's name and country, and the city's
// time built from "WorldClockDisplayMode"; its submenu shows the city's sunrise, solar noon,
// sunset, moonrise and moonset of its local day.

#include "OXTNamespace.h"

#include <QString>
#include <QWidget>

#include <memory>

class QMenu;
class QWidgetAction;

namespace OXT_NS {

class StatInterfaceTextField;
class StatInterfaceView;

// A text of the dropdown's rows, in the system font of `pixelSize`, woken as a layout's text.
StatInterfaceTextField* makeTimeText(QWidget* parent, const QRect& frame, int pixelSize, bool bold = false);

// The clock face, 41 by 41 points, y downwards.
class StatInterfaceClockFace : public QWidget {
    Q_OBJECT
public:
    explicit StatInterfaceClockFace(QWidget* parent = nullptr);
    void setTime(int hour, int minute, int second);
    int hour() const { return _hour; }
    int minute() const { return _minute; }
    int second() const { return _second; }
    // The angles of the hands, clockwise from twelve o'clock, in radians.
    float hourAngle() const;
    float minuteAngle() const;
    float secondAngle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _hour = 0;
    int _minute = 0;
    int _second = 0;
};

class StatInterfaceTimeItem {
public:
    StatInterfaceTimeItem();
    ~StatInterfaceTimeItem();

    // The time text and the face at now; a new local hour recomputes the sun and moon first.
    void update();
    void updateSoonAndMoon();
    void updateSun();
    void updateSecondarySunStats();
    void updateSunDisplay();
    // The instant whose wall-clock fields in the system zone are the city's local time.
    double correctedDate(double date) const;
    // Orders by index, ascending.
    static bool sort(const std::unique_ptr<StatInterfaceTimeItem>& a,
                     const std::unique_ptr<StatInterfaceTimeItem>& b);

    int identifier = 0;
    int index = 0;
    bool exists = false;
    QString country, state, timezone;
    double latitude = 0, longitude = 0;
    // Seconds after the city's local midnight, or a sentinel hour times 3600.
    int rise = 0, set = 0, noon = 0, moonrise = 0, moonset = 0;
    double dayLength = 0;

    QWidgetAction* menuItem() const { return _menuItem.get(); }
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* time() const { return _time; }
    StatInterfaceClockFace* face() const { return _face; }
    // The five value texts of the submenu: sunrise, noon, sunset, moonrise, moonset.
    StatInterfaceTextField* value(int i) const { return _values[i]; }

private:
    std::unique_ptr<QWidgetAction> _menuItem;
    std::unique_ptr<QMenu> _submenu;
    StatInterfaceClockFace* _face = nullptr;
    StatInterfaceTextField* _name = nullptr;
    StatInterfaceTextField* _time = nullptr;
    StatInterfaceTextField* _values[5] = {};
    bool _faceSet = false;
};

} // namespace OXT_NS
