#pragma once

// The pieces the module panes lay their controls out with: row titles, group titles and the
// strips' hint (the popover's option views are `PaneOptionsView`s).

#include "OXTNamespace.h"

#include "PreferenceControls.h"

#include <QLabel>
#include <QRect>
#include <QWidget>

namespace OXT_NS::panelayout {

inline constexpr int kStripWidth = 492;

// A right-aligned row title (light on the popover's dark ground).
inline QLabel* rowTitle(const QString& text, QWidget* parent, const QRect& frame, bool light = false) {
    auto* title = new QLabel(text, parent);
    title->setFont(controlFont(11));
    title->setStyleSheet(light ? QStringLiteral("color: #e6e8eb;") : QStringLiteral("color: #4d4f52;"));
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->setGeometry(frame);
    return title;
}

// The title in the header of a panel.
inline QLabel* groupTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setFont(controlFont(12, true));
    title->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    title->setGeometry(20, 5, 400, 20);
    return title;
}

// The line under a pane's strips.
inline QLabel* stripHint(QWidget* parent, int y) {
    auto* hint = new QLabel(
        QStringLiteral(
            "Drag items between the menu bar and the palette below; click an item for its options."),
        parent);
    hint->setFont(controlFont(11));
    hint->setStyleSheet(QStringLiteral("color: #8a8d91;"));
    hint->setGeometry(20, y, kStripWidth, 20);
    return hint;
}

// A grey line in the middle of an area that has nothing to list ("No sensors found"), as the
// menus say it; hidden until the area is empty.
inline QLabel* emptyNotice(const QString& text, QWidget* parent, const QRect& frame) {
    auto* notice = new QLabel(text, parent);
    notice->setFont(controlFont(12));
    notice->setStyleSheet(QStringLiteral("color: #808080;"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setGeometry(frame);
    notice->hide();
    return notice;
}

} // namespace OXT_NS::panelayout
