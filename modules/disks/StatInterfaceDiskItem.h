#pragma once

// One row of the disk menu: the menu items that show one volume (its name, its space with the
// "History" submenu, its drive's SMART verdict and activity, and the one-line button of a volume
// that is not mounted, a disk image or an optical disc), the name's submenu with "Reveal In
// Finder", "Eject" and "Force Eject", and the actions behind them. Mount, unmount and eject run
// on a worker thread (VolumeActions); their outcome comes back on the main thread, where a
// failure is told to the user, and is dropped once the row is gone or the disk services were
// stopped. Main thread only.

#include "OXTNamespace.h"

#include "VolumeActions.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QWidgetAction;

namespace OXT_NS {

class BarGraph;
class DiskActivityStatCollectorItem;
class DiskStatCollectorItem;
class StatInterfaceTextField;
class StatInterfaceView;

// The full-width button of a one-line row: it lights up with the row.
class StatInterfaceDiskButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
public:
    explicit StatInterfaceDiskButton(const QRect& frame, QWidget* parent = nullptr);
    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);
    // Whether the button does something (a row that only shows has none).
    bool hasAction() const { return _hasAction; }
    void setHasAction(bool hasAction) { _hasAction = hasAction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _highlighted = false;
    bool _hasAction = true;
};

// The actions of every row end here once the disk services stop: outcomes still on their way
// are dropped, and no new action starts until the services start again.
void setDiskActionsActive(bool active);
bool diskActionsActive();
// Waits for actions still running on their worker (each step is bounded in time).
void waitForDiskActions();

class StatInterfaceDiskItem : public QObject {
    Q_OBJECT
public:
    // initWithCollector: - the row of the volume (its type fixes the layout).
    explicit StatInterfaceDiskItem(const DiskStatCollectorItem& volume);
    ~StatInterfaceDiskItem() override;

    // The row order: by volume type; type 0 by device major then minor number, the others by
    // name ignoring case.
    bool sortsBefore(const StatInterfaceDiskItem& other) const;

    // The user's actions.
    void mount();
    void reveal();
    void eject();
    void forceEject();
    // True while an action of this row runs.
    bool actionPending() const { return _pending; }

    // Closes the menu holding the row (set by the dropdown).
    void setCloseMenu(std::function<void()> close) { _closeMenu = std::move(close); }

    // The values the dropdown keeps on the row.
    const QString& key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    const QString& bsd() const { return _bsd; }
    void setBsd(const QString& bsd) { _bsd = bsd; }
    const QString& activityKey() const { return _activityKey; }
    void setActivityKey(const QString& key) { _activityKey = key; }
    bool hasSMART() const { return _hasSMART; }
    void setHasSMART(bool has) { _hasSMART = has; }
    bool exists() const { return _exists; }
    void setExists(bool exists) { _exists = exists; }
    bool mounted() const { return _mounted; }
    void setMounted(bool mounted) { _mounted = mounted; }
    double modificationTime() const { return _modificationTime; }
    void setModificationTime(double time) { _modificationTime = time; }
    // The volume as last seen (name, device, mount point, kind).
    void updateVolume(const DiskStatCollectorItem& volume);
    const QString& name() const { return _name; }
    const QString& path() const { return _path; }
    const QString& device() const { return _device; }
    int type() const { return _type; }
    bool ejectable() const { return _ejectable; }
    int bsdMajor() const { return _bsdMajor; }
    int bsdMinor() const { return _bsdMinor; }
    // The disk the volume's device sits on, which an eject of the whole disk acts on.
    const QString& wholeDisk() const { return _wholeDisk; }
    void setWholeDisk(const QString& whole) { _wholeDisk = whole; }

    QWidgetAction* nameItem() const { return _nameItem.get(); }
    QWidgetAction* sizeItem() const { return _sizeItem.get(); }
    QWidgetAction* smartStatusItem() const { return _smartStatusItem.get(); }
    QWidgetAction* activityItem() const { return _activityItem.get(); }
    QWidgetAction* unmountedItem() const { return _unmountedItem.get(); }
    QMenu* nameSubMenu() const { return _nameSubMenu.get(); }
    QMenu* sizeSubMenu() const { return _sizeSubMenu.get(); }

    StatInterfaceView* sizeView() const { return _sizeView; }
    StatInterfaceTextField* nameValue() const { return _nameValue; }
    StatInterfaceTextField* usedValue() const { return _usedValue; }
    StatInterfaceTextField* freeValue() const { return _freeValue; }
    StatInterfaceTextField* readValue() const { return _readValue; }
    StatInterfaceTextField* writeValue() const { return _writeValue; }
    StatInterfaceTextField* readIOPSValue() const { return _readIOPSValue; }
    StatInterfaceTextField* writeIOPSValue() const { return _writeIOPSValue; }
    StatInterfaceTextField* smartStatusValue() const { return _smartStatusValue; }
    QLabel* smartStatusImage() const { return _smartStatusImage; }
    QLabel* icon() const { return _icon; }
    BarGraph* graph() const { return _graph; }
    StatInterfaceDiskButton* unmountedButton() const { return _unmountedButton; }

private:
    void start(VolumeOperation operation, bool force, bool whole);
    void finished(VolumeOperation operation, const VolumeActionResult& result);

    QString _key, _bsd, _activityKey, _name, _path, _device, _wholeDisk;
    int _type = 0;
    bool _ejectable = false;
    int _bsdMajor = 0, _bsdMinor = 0;
    bool _hasSMART = false, _exists = false, _mounted = false, _pending = false;
    double _modificationTime = -1;
    std::function<void()> _closeMenu;

    std::unique_ptr<QWidgetAction> _nameItem, _sizeItem, _smartStatusItem, _activityItem, _unmountedItem;
    std::vector<std::unique_ptr<QWidgetAction>> _subMenuItems;
    std::unique_ptr<QMenu> _nameSubMenu, _sizeSubMenu;
    StatInterfaceView* _sizeView = nullptr;
    StatInterfaceTextField *_nameValue = nullptr, *_usedValue = nullptr, *_freeValue = nullptr,
                           *_readValue = nullptr, *_writeValue = nullptr, *_readIOPSValue = nullptr,
                           *_writeIOPSValue = nullptr, *_smartStatusValue = nullptr;
    QLabel *_smartStatusImage = nullptr, *_icon = nullptr;
    BarGraph* _graph = nullptr;
    StatInterfaceDiskButton* _unmountedButton = nullptr;
};

} // namespace OXT_NS
