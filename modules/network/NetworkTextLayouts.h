#pragma once

// The rate texts of the network item, laid out (itemised, shaped, broken into a line) once per
// string, font and direction and kept, then drawn with the very painter calls a right-aligned
// QPainter::drawText into a rectangle makes: the same glyphs at the same positions, so the same
// pixels, without the text engine's work on every drawing. An idle link shows the same two
// strings sample after sample.
//
// Only plain one-line texts (no white space, no line breaks) right-aligned at the top of their
// rectangle, on a painter that lays out left to right, take this way; anything else is drawn
// by OXTTextAttributes::draw as before.

#include "OXTNamespace.h"

#include "OXTTextAttributes.h"

#include <QFont>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QRectF;
class QTextLayout;

namespace OXT_NS {

class NetworkTextLayouts {
public:
    NetworkTextLayouts();
    ~NetworkTextLayouts();
    NetworkTextLayouts(const NetworkTextLayouts&) = delete;
    NetworkTextLayouts& operator=(const NetworkTextLayouts&) = delete;

    // Draws `text` into `rect` (top-left origin) as attributes.draw(painter, rect, text) does,
    // shadow first.
    void draw(QPainter& painter, const OXTTextAttributes& attributes, const QRectF& rect,
              const QString& text);

    // Whether `text` with `attributes` on `painter` takes the kept layouts.
    static bool laysOut(const QPainter& painter, const OXTTextAttributes& attributes, const QString& text);

    // How many layouts are kept (at most a few: the strings of the last samples).
    int kept() const { return int(_layouts.size()); }
    void clear();

private:
    struct Layout;
    // The layout of `text` in the painter's font (as set for its device) and direction.
    const Layout& layoutFor(const QPainter& painter, const QString& text);

    std::vector<std::unique_ptr<Layout>> _layouts;
};

} // namespace OXT_NS
