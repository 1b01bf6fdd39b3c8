#include "OXTModule.h"

#include "OXTMenuExtra.h"

#include <QWidgetAction>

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

QMenu* OXTModule::menu() {
    return _menu.get();
}

void OXTModule::skinChange(const Notification&) {}

double OXTModule::width() const {
    return _view ? _view->size() : 0;
}

void OXTModule::setup() {}
void OXTModule::loadNotifications() {}
void OXTModule::willUnload() {}
void OXTModule::partialUnload() {}
void OXTModule::rebuildMenu() {}

QString OXTModule::description() const {
    return QStringLiteral("<%1: 0x%2>")
        .arg(QString::fromLatin1(metaObject()->className()).split(QStringLiteral("::")).last())
        .arg(quintptr(this), 0, 16);
}

} // namespace OXT_NS
