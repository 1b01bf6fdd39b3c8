#pragma once

// The base of every monitoring module. A module owns one menu-bar view, one menu (its dropdown)
// and, in the combined extra, one combined-menu item; the hosting extra creates it, drives it
// through its hooks, shows or hides its view and finally tears it down:
//   creation (loadViewWithExtra) -> setup -> loadNotifications -> [combined: loadCombinedMode]
//   -> ... -> partialUnload (dropped from the combined extra) or willUnload (extra unloads).
// Every hook's base body does nothing; subclasses fill the ones they need. Main thread only.
//
// A module whose menu is costly to build (its rows measure text, which loads the fonts) builds it
// in buildInterface and calls setupInterface from its set-up: while the extra waits for the bar to
// show it first (OXTMenuExtra::defersInterfaces) the menu, with the combined-menu item made from
// it, is left to the extra's next turn after that frame, or built at once by whatever asks for it
// first (ensureInterface: the menu, the summary row, the item, a rebuild, a preference change).

#include "OXTNamespace.h"

#include "MenuDelegate.h"
#include "OXTMenuExtraContentView.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace OXT_NS {

class OXTMenuExtra;
struct Notification;

class OXTModule : public QObject, public MenuDelegate {
    Q_OBJECT
public:
    // Creation: a module is made with `create`, which constructs it and sends initWithExtra.
    template <class Module, class... Args>
    static std::unique_ptr<Module> create(OXTMenuExtra* extra, Args&&... args) {
        auto module = std::make_unique<Module>(std::forward<Args>(args)...);
        module->initWithExtra(extra);
        return module;
    }
    // Keeps the extra (not owned), makes the menu with the module as its delegate, then sends
    // loadViewWithExtra so that the subclass creates its view.
    void initWithExtra(OXTMenuExtra* extra);

    OXTModule();
    ~OXTModule() override;

    // The summary row shown in the combined menu, or null. The view passes to the combined-menu
    // item, which owns it from then on.
    virtual QWidget* combinedView();
    // Creates the menu-bar view into `_view`.
    virtual void loadViewWithExtra(OXTMenuExtra* extra);
    virtual QString moduleName();
    // Builds the combined-menu item: titled with moduleName, showing combinedView, with the
    // module's menu as its submenu.
    virtual void loadCombinedMode();
    // The combined-menu item (built first when the interface was left for later).
    QAction* menuItem();
    virtual QMenu* menu();
    virtual void skinChange(const Notification& notification);

    OXTMenuExtraContentView* view() const { return _view.get(); }
    // The width of the view in points (0 without a view).
    double width() const;

    virtual void setup();
    virtual void loadNotifications();
    virtual void willUnload();
    virtual void partialUnload();
    virtual void rebuildMenu();

    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }
    bool menubar() const { return _menubar; }
    void setMenubar(bool menubar) { _menubar = menubar; }
    qint32 key() const { return _key; }
    void setKey(qint32 key) { _key = key; }

    // "<ClassName: 0x...>", as the module appears in logs and load stages.
    QString description() const;

    // Builds the interface the set-up left for later, and then the combined-menu item if it was
    // asked for meanwhile; nothing when it is built already or the module was let go first.
    void ensureInterface();
    // The set-up left the interface for later and it is not built yet.
    bool interfacePending() const { return _interfaceState == InterfaceState::Pending; }

protected:
    // For set-up: the interface (buildInterface) now, or, while the extra defers interfaces, when
    // ensureInterface is first called.
    void setupInterface();
    // Builds the module's menu and does what goes with it; called once, by setupInterface or
    // ensureInterface. Empty here.
    virtual void buildInterface();
    // For unloading: an interface still left for later is never built (the collectors it would
    // ask for are gone).
    void dropPendingInterface();

    // Redraws the menu-bar view and the extra's view (after a live sample).
    void redrawMenubar();
    // The same for a live sample, drawn before returning: where the view is the whole of its
    // extra's view (a single-module extra) and this is its thread, the part of the view the
    // sample can change (liveSampleRegion) is painted at once, and what lies under it with it,
    // instead of on a later pass of the event loop, which an update request would have to wake.
    // Anywhere else it is redrawMenubar.
    void redrawMenubarNow();
    // After a sample: redrawMenubar, unless the view says the sample leaves its picture as it is;
    // where the view can be painted straight into the bar's window (paintNow), that at once.
    void redrawMenubarForSample();
    // The handling of the module's own preference-change notification: the store re-reads the
    // file and drops the changed key; a "text" reset also drops `textKeys` (the colours and
    // text attributes the view caches); then the extra resizes and everything redraws.
    void applyPreferenceChange(const Notification& notification, const QStringList& textKeys);
    // Whether the view is the whole of its extra's view and this is its thread.
    bool fillsExtraView() const;

    std::unique_ptr<OXTMenuExtraContentView> _view;
    OXTMenuExtra* _extra = nullptr; // the host; it owns the module. Modules clear it in partialUnload.
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QAction> _menuItem;
    qint32 _key = 0;
    bool _exists = false;
    bool _menubar = false;

private:
    enum class InterfaceState { None, Pending, Built, Dropped };
    InterfaceState _interfaceState = InterfaceState::None;
    // loadCombinedMode arrived while the interface was left for later.
    bool _combinedItemPending = false;
};

} // namespace OXT_NS
