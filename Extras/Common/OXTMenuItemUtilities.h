#pragma once

// The factory of menu items that show views: section headers and plain view items. Every item
// has an empty title; its view resizes with the menu's width.

#include "OXTNamespace.h"

#include <QString>
#include <QWidgetAction>

#include <memory>

namespace OXT_NS {

class OXTMenuItemUtilities {
public:
    static OXTMenuItemUtilities* sharedUtilities();

    // The item takes the view.
    std::unique_ptr<QWidgetAction> menuitemWithView(std::unique_ptr<QWidget> view);
    // A section header 225 (or `width`) by 21 points.
    std::unique_ptr<QWidgetAction> headerWithTitle(const QString& title, int width = 225);
};

} // namespace OXT_NS
