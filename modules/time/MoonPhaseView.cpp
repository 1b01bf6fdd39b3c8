/*
 * Draws the lit picture whole, then the dark one through a clip whose curved side is the shadow
 * edge. Painting the widget does this live from the current fields, while redraw renders into the
 * cache that image hands out. Setters leave the cache alone, so after a change it needs redraw or
 * a null setImage to catch up.
 */
#include "MoonPhaseView.h"

#include "OXTPreferences.h"
#include "ViewGeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace OXT_NS {

namespace {

// Waning from half a synodic month on.
constexpr double kWaningAge = 14.765294;

} // namespace

MoonPhaseView::MoonPhaseView(QWidget* parent) : QWidget(parent) {}

MoonPhaseView::MoonPhaseView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

void MoonPhaseView::configure(int size, int range, double illumination, const QString& light,
                              const QString& dark) {
    _size = size;
    _range = range;
    _illumination = illumination;
    _light = light;
    _dark = dark;
}

QImage MoonPhaseView::image() {
    if (_image.isNull())
        redraw();
    return _image;
}

void MoonPhaseView::redraw() {
    // At least 1 by 1: a zero-sized QImage is null, so it could not be painted on and image would
    // render again on each call.
    QImage image(QWidget::size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawMoon(painter, image.height());
    painter.end();
    _image = image;
}

void MoonPhaseView::drawMoon(QPainter& painter, double viewHeight) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto drawImage = [&](const QString& name) {
        if (name.isEmpty())
            return;
        const QImage picture = prefs->imageNamed(name);
        if (!picture.isNull())
            painter.drawImage(unflippedPoint(QPointF(0, 0), picture.height(), viewHeight), picture);
    };
    drawImage(_light);

    // At 0.98 lit, f is 0.9996, so the edge meets the full range used above that without a visible
    // jump.
    const float f = float(_illumination * 1.02);
    const float r = float(_range);
    const int offset = (_range - _size) / 2;
    float x;
    const bool waning = _age >= kWaningAge;
    if (waning)
        x = _illumination > 0.98 ? r : _illumination < 0.02 ? 0.0f : r * f;
    else
        x = _illumination > 0.98 ? 0.0f : _illumination < 0.02 ? r : r - r * f;
    // Both control points sit at c, so the curve's middle lies three quarters of the way from half
    // to c. With size 30 and range 40, c runs from -5 to 35 and the middle from 0 to 30.
    const double c = x - offset;
    const double half = _size / 2;
    // Built from the bottom left, y up, then turned into the view's coordinates.
    const auto p = [viewHeight](double px, double py) { return QPointF(px, viewHeight - py); };
    QPainterPath path;
    path.moveTo(p(half, _size));
    path.cubicTo(p(c, _size), p(c, 0), p(half, 0));
    if (waning) {
        path.lineTo(p(_size, 0));
        path.lineTo(p(_size, _size));
    } else {
        path.lineTo(p(0, 0));
        path.lineTo(p(0, _size));
    }
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    painter.setClipPath(path);
    drawImage(_dark);
    painter.restore();
}

void MoonPhaseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawMoon(painter, height());
}

} // namespace OXT_NS
