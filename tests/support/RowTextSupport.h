#pragma once

// Shared by the tests of the menus' rows: a row laid out in a menu as the menu lays it out, and
// whether a text field shows its whole text or a start of it cut after a whole letter.

#include "StatInterfaceTextField.h"

#include <QCoreApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace oxt::test {

// Lays the rows of `menu` out as the menu does when it shows: every row gets the menu's width
// and, as on showing, hears of its new size (a hidden widget hears of it only then).
inline void layOutMenu(QMenu* menu) {
    menu->sizeHint(); // gives the rows their geometry
    for (QAction* each : menu->actions())
        if (auto* item = qobject_cast<QWidgetAction*>(each))
            if (QWidget* row = item->defaultWidget()) {
                QResizeEvent resized(row->size(), QSize());
                QCoreApplication::sendEvent(row, &resized);
            }
}

// Lays `item`'s row out in a menu of its own beside `others`. Returns the menu's width for its
// rows; the rows keep their places afterwards.
inline int layOutInAMenu(QWidgetAction* item, const QList<QWidgetAction*>& others = {}) {
    QMenu menu;
    menu.addAction(item);
    for (QWidgetAction* other : others)
        menu.addAction(other);
    layOutMenu(&menu);
    const int width = item->defaultWidget()->width();
    for (QAction* each : menu.actions())
        menu.removeAction(each);
    return width;
}

inline ::testing::AssertionResult showsWhole(const StatInterfaceTextField* field) {
    if (!field)
        return ::testing::AssertionFailure() << "no field";
    if (field->shownText() == field->stringValue())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << '"' << field->stringValue().toStdString() << "\" shows as \""
           << field->shownText().toStdString() << "\" in " << field->width() << " points";
}

inline ::testing::AssertionResult elidedAfterAWholeLetter(const StatInterfaceTextField* field) {
    if (!field)
        return ::testing::AssertionFailure() << "no field";
    const QString full = field->stringValue();
    const QString shown = field->shownText();
    const QString start = shown.chopped(shown.isEmpty() ? 0 : 1);
    if (shown.endsWith(QChar(0x2026)) && !start.isEmpty() && full.startsWith(start) && start != full &&
        !start.back().isHighSurrogate() && field->fontMetrics().horizontalAdvance(shown) <= field->width())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << full.toStdString() << "\" shows as \""
                                         << shown.toStdString() << "\" in " << field->width() << " points";
}

} // namespace oxt::test
