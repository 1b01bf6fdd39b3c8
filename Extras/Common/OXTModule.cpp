#include "OXTModule.h"

#include "NotificationCenter.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "StatCollector.h"

#include <QThread>
#include <QWidgetAction>

#include <utility>

namespace OXT_NS {

OXTModule::OXTModule() = default;

OXTModule::~OXTModule() {
    // The item goes before the menu it points at.
    _menuItem.reset();
}

void OXTModule::initWithExtra(OXTMenuExtra* extra) {
    _extra = extra;
    _menu = std::make_unique<QMenu>();
    setMenuDelegate(_menu.get(), this, this);
    loadViewWithExtra(extra);
}

QWidget* OXTModule::combinedView() {
    return nullptr;
}

void OXTModule::loadViewWithExtra(OXTMenuExtra*) {}

QString OXTModule::moduleName() {
    return QString();
}

void OXTModule::loadCombinedMode() {
    // The item shows the summary row and the menu: it comes with them.
    if (_interfaceState == InterfaceState::Pending) {
        _combinedItemPending = true;
        return;
    }
    const QString title = moduleName();
    if (QWidget* row = combinedView()) {
        auto item = std::make_unique<QWidgetAction>(nullptr);
        // Rows highlight like menu items while the pointer is on them (see the extra's
        // menu delegate).
        row->setProperty("highlightable", true);
        item->setDefaultWidget(row);
        _menuItem = std::move(item);
    } else {
        _menuItem = std::make_unique<QAction>();
    }
    _menuItem->setText(title);
    _menuItem->setMenu(menu());
}

QAction* OXTModule::menuItem() {
    ensureInterface();
    return _menuItem.get();
}

QMenu* OXTModule::menu() {
    return _menu.get();
}

void OXTModule::skinChange(const Notification&) {
    // The global preferences changed (the graph opacity among them): the view reads them anew.
    if (_view)
        _view->dropCaches();
    // "TimerFrequency" is one of them: tick chains asleep through seconds the old rate left idle
    // plan again from the next second.
    StatCollector::preferencesChanged();
}

double OXTModule::width() const {
    return _view ? _view->size() : 0;
}

void OXTModule::setup() {}
void OXTModule::loadNotifications() {}
void OXTModule::willUnload() {}
void OXTModule::partialUnload() {}
void OXTModule::rebuildMenu() {}

void OXTModule::setupInterface() {
    _interfaceState = InterfaceState::Pending;
    if (!_extra || !_extra->defersInterfaces())
        ensureInterface();
}

void OXTModule::ensureInterface() {
    if (_interfaceState != InterfaceState::Pending)
        return;
    // Marked first: what the build asks of the module (its menu, say) finds it built.
    _interfaceState = InterfaceState::Built;
    buildInterface();
    if (std::exchange(_combinedItemPending, false))
        loadCombinedMode();
}

void OXTModule::buildInterface() {}

void OXTModule::dropPendingInterface() {
    if (_interfaceState == InterfaceState::Pending)
        _interfaceState = InterfaceState::Dropped;
    _combinedItemPending = false;
}

QString OXTModule::description() const {
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(metaObject()->className()).split(QStringLiteral("::")).last())
        .arg(quintptr(this), 0, 16);
}

void OXTModule::redrawMenubar() {
    if (_view)
        _view->update();
    if (_extra && _extra->view())
        _extra->view()->update();
}

bool OXTModule::fillsExtraView() const {
    QWidget* extraView = _extra ? _extra->view() : nullptr;
    return _view && extraView && _view->parentWidget() == extraView &&
           _view->geometry() == extraView->rect() && QThread::currentThread() == _view->thread();
}

void OXTModule::redrawMenubarNow() {
    // The view is not opaque: painting it paints the extra's view and the bar under it too.
    if (!fillsExtraView()) {
        redrawMenubar();
        return;
    }
    const QRegion region = _view->liveSampleRegion();
    if (!_view->paintNow(region))
        _view->repaint(region);
}

void OXTModule::redrawMenubarForSample() {
    if (_view && !_view->sampleChangesPicture())
        return;
    if (!fillsExtraView() || !_view->paintNow(_view->liveSampleRegion()))
        redrawMenubar();
}

void OXTModule::applyPreferenceChange(const Notification& notification, const QStringList& textKeys) {
    // Whatever the change means for the menu, the menu is there to take it.
    ensureInterface();
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    const QVariant key = notification.userInfo.value(QStringLiteral("key"));
    if (key.isValid())
        prefs->resetValueForKey(key.toString());
    if (notification.userInfo.value(QStringLiteral("resetKey")).toString() == QLatin1String("text")) {
        for (const QString& cached : textKeys)
            prefs->resetValueForKey(cached);
    }
    // The collectors' tick chains may be asleep through seconds the old cadence left idle.
    StatCollector::preferencesChanged();
    if (_view)
        _view->dropCaches();
    if (_extra)
        _extra->updateSize();
    redrawMenubar();
}

} // namespace OXT_NS
