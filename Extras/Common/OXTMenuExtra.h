#pragma once

// The base of every menu extra's principal class: a container of modules. On the turn of the run
// loop after its creation it builds its menu, its base view and its modules, lays the modules'
// menu-bar views side by side, and announces itself; a failure while loading writes a crash
// report into "~/Library/Logs/Oxtal Menus/" and collapses the extra.
//
// Two variants: the combined extra (modules by key "1" to "7", chosen by the two combined lists,
// a placeholder icon while none is in the bar, one menu of module sections) and the single-module
// extras (one module under "0", whose own menu is the extra's). Main thread only.
//
// The menus wait for the bar: from the load until the bar has shown the extra's view once, the
// modules leave their menus for later (OXTModule::setupInterface), and the extra builds them, with
// the combined menu, on its next turn after that first frame was painted and flushed, or at once
// when something needs them sooner (the menu asked for, a global preference change).

#include "OXTNamespace.h"

#include "MenuDelegate.h"
#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"

#include <QMenu>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace OXT_NS {

class OXTModule;
class OxtalCombinedIconView;
struct Notification;

// The extra's own view in the bar: the highlight behind the module views while the menu is down.
class OXTMenuExtraView : public NSMenuExtraView {
    Q_OBJECT
public:
    using NSMenuExtraView::NSMenuExtraView;
    // Only the selection band, while the extra's menu is open.
    bool drawsOnlyBackdrop() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OXTMenuExtra : public NSMenuExtra, public MenuDelegate {
    Q_OBJECT
public:
    enum class Variant { Combined, SingleModule };
    // created -> loaded -> unloaded, or created -> failed (crash report written, unloaded).
    enum class State { Created, Loaded, Failed, Unloaded };
    using ModuleMap = std::map<QString, std::unique_ptr<OXTModule>>;

    // `word` names the extra in logs, crash reports and its notifications ("combined", "cpu");
    // `axDescription` is its accessibility text.
    OXTMenuExtra(QString word, QString axDescription, Variant variant);
    ~OXTMenuExtra() override;

    // Sizes the view to 20 by 22 points, the length to 20, and schedules `run` for the next turn
    // of the run loop.
    bool initWithBundle(const MenuExtraBundle& bundle) override;
    QMenu* menu() override;
    void menuWillOpen(QMenu* menu) override;
    void menuDidClose(QMenu* menu) override;
    void menuWillHighlightItem(QMenu* menu, QAction* item) override;
    // The load: base view, modules, icon view, menu, observers, layout, announcement.
    void run();
    QString AXDescription() const { return _axDescription; }
    virtual void cleanup();
    void willUnload() override;
    // Creates the modules; empty here, filled by each principal class.
    virtual void loadModules();
    void rebuildCombinedMenu();
    // Lays the modules' views side by side and sets the extra's width.
    void updateSize();
    // From the load until the menus are built: a module's set-up leaves its menu for later.
    bool defersInterfaces() const { return _interfaces == Interfaces::Deferred; }
    // Builds now what the modules left for later, and the combined menu; once. A module that
    // raises meanwhile fails the extra, as it would have in its set-up.
    void loadInterfaces();
    void displayChange(const Notification& notification);
    // Handler of the combined lists' change; empty here, filled by the combined extra.
    virtual void reloadModules(const Notification& notification);

    QString word() const override { return _word; }
    Variant variant() const { return _variant; }
    State state() const { return _state; }
    const ModuleMap& modules() const { return _modules; }
    OxtalCombinedIconView* iconView() const { return _iconView.get(); }
    // The last crash report written: of a failed load, or of a module the combined extra dropped
    // because it raised while it was added (empty when there was none).
    const QString& crashReportPath() const { return _crashReportPath; }

    // A "CombinedMenubarDisplayMode"-style list split at ",", each key once, first place kept.
    static QStringList keysOfList(const QString& preferenceKey);

protected:
    // The keys laid out in the bar, in order.
    QStringList barKeys() const;
    // Logs the report of a raised exception and writes it to
    // "~/Library/Logs/Oxtal Menus/<word>_<seconds>.log"; `stage` says what was being done.
    void writeCrashReport(const QString& reason, const QString& stage, const QStringList& callStack);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    ModuleMap _modules;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<OxtalCombinedIconView> _iconView;

private:
    enum class Interfaces { Deferred, Built };

    void loadModulesOfSingleExtra(QString& stage);
    void stopObserving();
    // Inside a handler of an exception raised while loading at `stage`: the crash report, then
    // the extra collapses and unloads.
    void failLoading(const QString& stage);
    // Watches the extra's view and the views in it for the first paint of the loaded extra, or
    // stops.
    void watchFirstFrame(bool watch);

    QString _word, _axDescription;
    Variant _variant;
    State _state = State::Created;
    QString _crashReportPath;
    Interfaces _interfaces = Interfaces::Built;
};

} // namespace OXT_NS
