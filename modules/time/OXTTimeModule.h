#pragma once

// The date and time module: the menu-bar clock and its once-a-second tick on whole seconds,
// the dropdown (StatInterfaceTime), the moon collector that keeps the clock's moon icon lit,
// and the system's zone, date and time changes. In the combined extra it is the module of the
// key "7"; the date-and-time extra holds it alone.

#include "OXTNamespace.h"

#include "MoonStatCollector.h"
#include "OXTModule.h"

#include <memory>

class QFileSystemWatcher;

namespace OXT_NS {

class ClockTimer;
class OxtalTimeMenuExtraView;
class StatInterfaceTime;

class OXTTimeModule : public OXTModule, public MoonStatCollectorDelegate {
    Q_OBJECT
public:
    static QString preferencesNotification(); // "OxtalMenusTimePreferencesChanged"

    OXTTimeModule();
    ~OXTTimeModule() override;

    QString moduleName() override;
    QMenu* menu() override;
    QWidget* combinedView() override;
    void loadViewWithExtra(OXTMenuExtra* extra) override;
    void setup() override;
    void loadNotifications() override;
    void rebuildMenu() override;
    void partialUnload() override;
    void willUnload() override;

    // MoonStatCollectorDelegate
    void moonCollectorUpdated(MoonStatCollector* collector, int mode) override;

    // One tick: the view takes the time, the bar redraws when the face changed, the next tick is
    // set for the next whole second (whole minute for a face without seconds).
    void updateClocks();
    void preferencesChanged(const Notification& notification);

public slots:
    // The system's zone, date or time changed.
    void externalChange();

public:
    StatInterfaceTime* interface() const { return _interface.get(); }
    OxtalTimeMenuExtraView* clockView() const;
    bool isTicking() const;

private:
    void teardown();

    std::unique_ptr<StatInterfaceTime> _interface;
    std::unique_ptr<ClockTimer> _clockTimer;
    std::unique_ptr<QFileSystemWatcher> _zoneWatcher;
};

} // namespace OXT_NS
