#pragma once

// The base of every menu extra, as the menu-bar server hosts it. The server creates the principal
// object of a bundle, sends it initWithBundle, shows its view in the bar at its length, pops up
// its menu when the view is clicked, and sends willUnload before it destroys the object.
//
// This is our stand-in for the desktop's private menu-extra base; it lives in one shared library
// that the server and every bundle link, outside every bundle namespace.

#include "MenuExtraBundle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class NSMenuExtraView;
class QMenu;
class QPainter;

class NSMenuExtra : public QObject {
    Q_OBJECT
public:
    NSMenuExtra();
    ~NSMenuExtra() override;

    // Creation by the server. The base keeps the bundle and gives the extra a plain view;
    // false refuses the extra (the server then destroys it).
    virtual bool initWithBundle(const MenuExtraBundle& bundle);
    const MenuExtraBundle& bundle() const { return _bundle; }

    // The view shown in the bar; the extra owns it. The bar only borrows it while shown.
    NSMenuExtraView* view() const { return _view.get(); }
    void setView(std::unique_ptr<NSMenuExtraView> view);

    // Width in the bar, in points.
    double length() const { return _length; }
    void setLength(double length);

    // The menu popped up under the view on a click; null for none.
    virtual QMenu* menu();
    // True while the extra's menu is open.
    bool isMenuDown() const { return _menuDown; }
    // Paints the bar's highlight behind the view while `down`.
    virtual void drawMenuBackground(QPainter& painter, bool down);

    // Sent by the server before it destroys the extra.
    virtual void willUnload();

    // The word that names the extra in pictures and logs ("combined", "cpu"); empty in the base.
    virtual QString word() const;

    // Opens `menu` under the view, marking the extra's menu down until it closes. Returns at once.
    void popUpMenu(QMenu* menu);

signals:
    void viewChanged();
    void lengthChanged();

private:
    void setMenuDown(bool down);

    MenuExtraBundle _bundle;
    std::unique_ptr<NSMenuExtraView> _view;
    double _length = 0;
    bool _menuDown = false;
    QPointer<QMenu> _openMenu;
};
