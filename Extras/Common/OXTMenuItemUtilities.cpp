#include "OXTMenuItemUtilities.h"

#include "StatInterfaceView.h"

namespace OXT_NS {

OXTMenuItemUtilities* OXTMenuItemUtilities::sharedUtilities() {
    static OXTMenuItemUtilities utilities;
    return &utilities;
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::menuitemWithView(std::unique_ptr<QWidget> view) {
    auto item = std::make_unique<QWidgetAction>(nullptr);
    item->setText(QString());
    view->setMinimumSize(view->size());
    item->setDefaultWidget(view.release());
    return item;
}

std::unique_ptr<QWidgetAction> OXTMenuItemUtilities::headerWithTitle(const QString& title, int width) {
    auto header = std::make_unique<HeaderView>(QRect(0, 0, width, 21));
    header->setTitle(title);
    return menuitemWithView(std::move(header));
}

} // namespace OXT_NS
