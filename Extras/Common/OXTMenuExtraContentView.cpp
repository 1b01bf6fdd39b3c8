#include "OXTMenuExtraContentView.h"

#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace OXT_NS {

namespace {

const QString kGraph = QStringLiteral("menubar-graph.tiff");
const QString kGraphOverlay = QStringLiteral("menubar-graph-ontop.tiff");
const QString kGraphWhite = QStringLiteral("menubar-graph-white.tiff");
const QString kPie = QStringLiteral("menubar-piegraph.tiff");
const QString kPieOverlay = QStringLiteral("menubar-piegraph-ontop.tiff");
const QString kPieWhite = QStringLiteral("menubar-piegraph-white.tiff");

// The cap of the stretchable graph wells.
constexpr int kGraphCap = 4;
// The series of the menu-bar graphs stand on y = 4 and reach at most 15 points up.
constexpr double kBaseline = 4;
constexpr double kGraphHeight = 15;

enum class GradientAngle { BottomToTop, LeftToRight };

// Fills `path` (in the painter's coordinates) with the series' gradient across the path's
// bounds, else with its colour.
void fillSeries(QPainter& painter, const QPainterPath& path, const GraphSeries& series, GradientAngle angle) {
    if (!series.startColor) {
        painter.fillPath(path, series.color);
        return;
    }
    const QRectF bounds = path.boundingRect();
    QLinearGradient gradient = angle == GradientAngle::BottomToTop
                                   ? QLinearGradient(bounds.bottomLeft(), bounds.topLeft())
                                   : QLinearGradient(bounds.topLeft(), bounds.topRight());
    gradient.setColorAt(0, *series.startColor);
    gradient.setColorAt(1, series.endColor.value_or(*series.startColor));
    painter.fillPath(path, gradient);
}

// From the view's bottom-up coordinates to the painter's.
QTransform flip(qreal viewHeight) {
    return QTransform(1, 0, 0, -1, 0, viewHeight);
}

} // namespace

OXTMenuExtraContentView::OXTMenuExtraContentView(const QRect& frame, OXTMenuExtra* extra) : _extra(extra) {
    setGeometry(frame);
}

OXTMenuExtraContentView::~OXTMenuExtraContentView() = default;

double OXTMenuExtraContentView::size() {
    return 1;
}

bool OXTMenuExtraContentView::isMenuDown() const {
    return _extra && _extra->isMenuDown();
}

float OXTMenuExtraContentView::alpha() const {
    return OXTPreferences::sharedPrefs()->floatForKey(QStringLiteral("MenubarGraphOpacity"));
}

QSizeF OXTMenuExtraContentView::sizeForPercentageAttributes() {
    return percentageAttributes().value_or(OXTTextAttributes{}).sizeOfString(QStringLiteral("100%"));
}

void OXTMenuExtraContentView::drawPecentage(QPainter& painter, const QString& text, int offset) {
    const OXTTextAttributes attributes = percentageAttributes().value_or(OXTTextAttributes{});
    const QSizeF size = attributes.sizeOfString(QStringLiteral("100%"));
    const QRectF rect(offset, percentageOffset() + 3, size.width(), size.height());
    attributes.draw(painter, unflippedRect(rect, height()), text);
}

void OXTMenuExtraContentView::drawUsed(QPainter& painter, const QString& used, const QString& free,
                                       bool label, int offset) {
    const OXTTextAttributes freeText = freeAttributes().value_or(OXTTextAttributes{});
    const OXTTextAttributes usedText = usedAttributes().value_or(OXTTextAttributes{});
    // A string drawn at a point has that point at the bottom left of its line.
    const auto drawAt = [&](const OXTTextAttributes& attributes, const QString& text, qreal x, qreal y) {
        const QSizeF size = attributes.sizeOfString(text);
        attributes.draw(painter, unflippedRect(QRectF(QPointF(x, y), size), height()), text);
    };
    qreal x = offset;
    if (label) {
        drawAt(freeText, QStringLiteral("F:"), x, 1);
        drawAt(usedText, QStringLiteral("U:"), x, 10);
        x += 12;
    }
    drawAt(freeText, free, x + 40 - freeText.sizeOfString(free).width(), 1);
    drawAt(usedText, used, x + 40 - usedText.sizeOfString(used).width(), 10);
}

void OXTMenuExtraContentView::makeGraphBackgrounds() {
    if (!graphBackground)
        graphBackground = std::make_unique<TLVImage>(imageNamed(kGraph), kGraphCap);
    if (!graphBackgroundOverlay)
        graphBackgroundOverlay = std::make_unique<TLVImage>(imageNamed(kGraphOverlay), kGraphCap);
    if (!graphBackgroundWhite)
        graphBackgroundWhite = std::make_unique<TLVImage>(imageNamed(kGraphWhite), kGraphCap);
}

void OXTMenuExtraContentView::drawHistoryGraphWithOffset(QPainter& painter, int offset,
                                                         const QList<GraphSeries>& values, int width) {
    makeGraphBackgrounds();
    const qreal x0 = offset;
    const QRectF well = unflippedRect(QRectF(x0, 2, width + 2, 19), height());
    const float opacity = alpha();
    (isMenuDown() ? graphBackgroundWhite : graphBackground)->drawInRect(painter, well, opacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const GraphSeries& series : values) {
        const qsizetype n = series.values.size();
        QPainterPath path;
        bool started = false;
        for (qsizetype i = 0; i < n; ++i) {
            const double h = series.values[i] * kGraphHeight;
            const double x = x0 + 1 + double(i);
            if (!started) {
                // Leading zero points are skipped: the area starts at the first value above 0.
                if (h <= 0)
                    continue;
                path.moveTo(x, kBaseline);
                started = true;
            }
            path.lineTo(x, h + kBaseline);
        }
        if (!started)
            continue;
        path.lineTo(x0 + double(n), kBaseline);
        path.lineTo(x0 + 1, kBaseline);
        path.closeSubpath();
        fillSeries(painter, flip(height()).map(path), series, GradientAngle::BottomToTop);
    }
    painter.restore();

    graphBackgroundOverlay->drawInRect(painter, well, opacity);
}

void OXTMenuExtraContentView::drawPieGraphWithOffset(QPainter& painter, int offset,
                                                     const QList<GraphSeries>& values) {
    const bool down = isMenuDown();
    const float opacity = alpha();
    const qreal x0 = offset;
    const QImage background = imageNamed(down ? kPieWhite : kPie);
    drawAtPoint(painter, background, unflippedPoint(QPointF(x0, 2), background.height(), height()),
                down ? 1.0f : opacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre (x0 + 8.5, 11.5) from the bottom of the view.
    const QPointF centre(x0 + 8.5, height() - 11.5);
    const qreal radius = 7.5;
    for (const GraphSeries& series : values) {
        // At most 359 degrees: a full turn would be no slice at all to the path.
        const double a = std::clamp(series.value * 360, 0.0, 359.0);
        if (a <= 0)
            continue;
        QPainterPath path(centre);
        // Clockwise from 12 o'clock, as seen.
        path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90, -a);
        path.closeSubpath();
        fillSeries(painter, path, series, GradientAngle::LeftToRight);
    }
    painter.restore();

    const QImage overlay = imageNamed(kPieOverlay);
    drawAtPoint(painter, overlay, unflippedPoint(QPointF(x0, 2), overlay.height(), height()), opacity);
}

void OXTMenuExtraContentView::drawVerticalGraphWithOffset(QPainter& painter, int offset,
                                                          const QList<GraphSeries>& values) {
    const bool down = isMenuDown();
    const float opacity = alpha();
    const qreal x0 = offset;
    const QImage background = imageNamed(down ? kGraphWhite : kGraph);
    drawAtPoint(painter, background, unflippedPoint(QPointF(x0, 2), background.height(), height()),
                down ? 1.0f : opacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const GraphSeries& series : values) {
        const double top = series.value * kGraphHeight + kBaseline;
        QPainterPath path;
        path.moveTo(x0 + 1, kBaseline);
        path.lineTo(x0 + 1, top);
        path.lineTo(x0 + 8, top);
        path.lineTo(x0 + 8, kBaseline);
        path.closeSubpath();
        fillSeries(painter, flip(height()).map(path), series, GradientAngle::LeftToRight);
    }
    painter.restore();

    const QImage overlay = imageNamed(kGraphOverlay);
    drawAtPoint(painter, overlay, unflippedPoint(QPointF(x0, 2), overlay.height(), height()), opacity);
}

} // namespace OXT_NS
