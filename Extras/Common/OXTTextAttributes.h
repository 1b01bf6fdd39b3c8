#pragma once

// The attributes a string is drawn with: font, colour, alignment and an optional shadow.
// Built and cached by the preference store; drawn with QPainter by `draw`.

#include "OXTNamespace.h"

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace OXT_NS {

struct TextShadow {
    QPointF offset; // in the system's coordinates: y grows upwards, so (0, -1) is one point below
    QColor color;
    bool operator==(const TextShadow&) const = default;
};

struct OXTTextAttributes {
    QFont font;
    QColor color = Qt::black;
    // No paragraph style (stacked text) draws left-aligned, as the platform does.
    std::optional<Qt::Alignment> alignment;
    std::optional<TextShadow> shadow;

    // Size of `text` drawn with these attributes.
    QSizeF sizeOfString(const QString& text) const;
    // Draws `text` into `rect` (top-left origin, as QPainter), shadow first.
    void draw(QPainter& painter, const QRectF& rect, const QString& text) const;

    bool operator==(const OXTTextAttributes&) const = default;
};

} // namespace OXT_NS

Q_DECLARE_METATYPE(OXT_NS::OXTTextAttributes)
