#include "OXTMenuExtraContentView.h"

#include "NSMenuExtraView.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "TLVImage.h"

#include <QBackingStore>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QWindow>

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

// Each cache keeps this many entries at most: a view shows a few widths and two states.
constexpr size_t kMostCached = 8;

// Whether artwork kept faded to `opacity` may stand in for the whole artwork faded as it is
// drawn: the painter puts an image down as it is (not faded, blending over, moved at most) and
// the opacity is one a painter takes as it is.
bool takesFaded(const QPainter& painter, float opacity) {
    return painter.opacity() == 1 && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           painter.transform().type() <= QTransform::TxTranslate && opacity >= 0 && opacity <= 1;
}

// `whole` as a painter at `opacity` leaves it over nothing, pixel for pixel whatever its ratio.
QImage fadedCopy(const QImage& whole, float opacity) {
    QImage source = whole;
    source.setDevicePixelRatio(1);
    QImage image(whole.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setOpacity(opacity);
        painter.drawImage(QPointF(0, 0), source);
    }
    image.setDevicePixelRatio(whole.devicePixelRatio());
    return image;
}

template <typename T> void keepFew(std::vector<T>& cache) {
    if (cache.size() >= kMostCached)
        cache.erase(cache.begin());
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
    return kept(_alpha, [] {
        return OXTPreferences::sharedPrefs()->floatForKey(QStringLiteral("MenubarGraphOpacity"));
    });
}

void OXTMenuExtraContentView::dropCaches() {
    _stretched.clear();
    _textSizes.clear();
    _gradients.clear();
    _artwork.clear();
    _alpha.reset();
}

QImage OXTMenuExtraContentView::artwork(const QString& name, float opacity) {
    for (const Artwork& known : _artwork) {
        if (known.name == name && known.opacity == opacity)
            return known.image;
    }
    QImage image;
    if (opacity != 1) {
        const QImage whole = artwork(name);
        if (whole.isNull())
            return whole;
        image = fadedCopy(whole, opacity);
    } else {
        image = imageNamed(name);
        if (image.isNull())
            return image;
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    keepFew(_artwork);
    _artwork.push_back({name, opacity, image});
    return image;
}

void OXTMenuExtraContentView::drawContent(QPainter&, const QRegion&) {}

namespace {

// Whether any widget among `children` but `except` is shown.
bool showsAnotherWidget(const QObjectList& children, const QWidget* except) {
    return std::any_of(children.begin(), children.end(), [except](QObject* child) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        return widget && widget != except && !widget->isHidden();
    });
}

} // namespace

bool OXTMenuExtraContentView::paintNow(const QRegion& region) {
    // What a repaint of the view paints: its host's backdrop under it, then the view itself.
    // Only where nothing else takes part in that: no other subview of the host or of the view,
    // no background of the view's own, nothing the host draws over its backdrop.
    auto* host = qobject_cast<NSMenuExtraView*>(parentWidget());
    if (!drawsThroughContent() || !host || host->backdrop().isNull() || geometry() != host->rect() ||
        !isVisible() || !updatesEnabled() || autoFillBackground() || !host->drawsOnlyBackdrop() ||
        showsAnotherWidget(host->children(), this) || showsAnotherWidget(children(), nullptr))
        return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!handle || !handle->isExposed() || !store || store->size() != top->size() || devicePixelRatioF() != 1)
        return false;
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        if (widget->graphicsEffect())
            return false;
    }
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // Text is laid out for the painter's device: the buffer must read as the view does.
    if (!host->copiesBackdropInto(*image) || image->logicalDpiX() != logicalDpiX() ||
        image->logicalDpiY() != logicalDpiY() || image->depth() != 32)
        return false;

    const QPoint origin = mapTo(top, QPoint(0, 0));
    const QRect place(origin, QWidget::size());
    if (!image->rect().contains(place))
        return false;
    const QRegion area = region & rect();
    if (area.isEmpty())
        return true;
    // Drawn in the view's own coordinates, as a repaint draws it, on an image of the view's size
    // that lies over its place in the buffer.
    const uchar* const at =
        image->constBits() + qsizetype(origin.y()) * image->bytesPerLine() + origin.x() * 4;
    if (_inWindow.constBits() != at || _inWindow.size() != place.size() ||
        _inWindow.bytesPerLine() != image->bytesPerLine() || _inWindow.format() != image->format() ||
        _inWindow.dotsPerMeterX() != image->dotsPerMeterX() ||
        _inWindow.dotsPerMeterY() != image->dotsPerMeterY()) {
        _inWindow = QImage(const_cast<uchar*>(at), place.width(), place.height(), image->bytesPerLine(),
                           image->format());
        _inWindow.setDotsPerMeterX(image->dotsPerMeterX());
        _inWindow.setDotsPerMeterY(image->dotsPerMeterY());
    }
    QPaintEngine* engine = _inWindow.paintEngine();
    if (!engine)
        return false;

    const QRegion inWindow = area.translated(origin);
    store->beginPaint(inWindow);
    host->copyBackdrop(*image, host->mapTo(top, QPoint(0, 0)), area.translated(pos()));
    // The clip a repaint sets: whatever the drawing clips itself to stays inside it.
    engine->setSystemClip(area);
    {
        // As a painter begun on the view starts.
        QPainter painter(&_inWindow);
        painter.setPen(QPen(palette().brush(foregroundRole()), 1));
        painter.setBackground(palette().brush(backgroundRole()));
        painter.setFont(font());
        painter.setLayoutDirection(layoutDirection());
        drawContent(painter, area);
    }
    engine->setSystemClip(QRegion());
    store->endPaint();
    store->flush(inWindow, handle);
    return true;
}

void OXTMenuExtraContentView::setKeepsPreferences(bool keep) {
    _keepsPreferences = keep;
    dropCaches();
}

QSizeF OXTMenuExtraContentView::sizeOfString(const OXTTextAttributes& attributes, const QString& text) {
    for (const TextSize& known : _textSizes) {
        if (known.text == text && known.attributes == attributes)
            return known.size;
    }
    keepFew(_textSizes);
    _textSizes.push_back({attributes, text, attributes.sizeOfString(text)});
    return _textSizes.back().size;
}

const QImage& OXTMenuExtraContentView::stretched(const TLVImage* source, const QSize& size, qreal ratio,
                                                 float opacity) {
    for (const StretchedImage& known : _stretched) {
        if (known.source == source && known.size == size && known.ratio == ratio && known.opacity == opacity)
            return known.image;
    }
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        source->drawInRect(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (opacity != 1)
        image = fadedCopy(image, opacity);
    keepFew(_stretched);
    _stretched.push_back({source, size, ratio, opacity, std::move(image)});
    return _stretched.back().image;
}

void OXTMenuExtraContentView::drawWell(QPainter& painter, const TLVImage* source, const QRectF& rect,
                                       const QSize& size, float opacity) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (!takesFaded(painter, opacity)) {
        OXT_NS::drawInRect(painter, stretched(source, size, ratio), rect, opacity);
        return;
    }
    painter.drawImage(rect, stretched(source, size, ratio, opacity));
}

void OXTMenuExtraContentView::drawArtwork(QPainter& painter, const QString& name, qreal x0, float opacity) {
    const QImage image = artwork(name);
    const QPointF point = unflippedPoint(QPointF(x0, 2), image.height(), height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Artwork is drawn over as many points as it has pixels: pixel for pixel only at ratio 1.
    if (image.isNull() || ratio != 1 || !takesFaded(painter, opacity)) {
        drawAtPoint(painter, image, point, opacity);
        return;
    }
    painter.drawImage(QRectF(point, QSizeF(image.size())), artwork(name, opacity));
}

// Fills `path` (in the painter's coordinates) with the series' gradient across the path's
// bounds, else with its colour.
void OXTMenuExtraContentView::fillSeries(QPainter& painter, const QPainterPath& path,
                                         const GraphSeries& series, bool bottomToTop) {
    painter.fillPath(path, seriesBrush(series, bottomToTop));
}

void OXTMenuExtraContentView::fillSeries(QPainter& painter, const QPolygonF& outline,
                                         const GraphSeries& series, bool bottomToTop) {
    // An outline fills as the path of its lines does (the same rule, the same bounds for the
    // gradient); the painter's pen and brush are the caller's to keep.
    painter.setPen(Qt::NoPen);
    painter.setBrush(seriesBrush(series, bottomToTop));
    painter.drawPolygon(outline);
}

QBrush OXTMenuExtraContentView::seriesBrush(const GraphSeries& series, bool bottomToTop) {
    if (!series.startColor)
        return QBrush(series.color);
    const QColor start = *series.startColor;
    const QColor end = series.endColor.value_or(start);
    for (const GradientFill& known : _gradients) {
        if (known.start == start && known.end == end && known.bottomToTop == bottomToTop)
            return known.brush;
    }
    // In the bounds of whatever it fills: one brush serves every path.
    QLinearGradient gradient = bottomToTop ? QLinearGradient(0, 1, 0, 0) : QLinearGradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    keepFew(_gradients);
    _gradients.push_back({start, end, bottomToTop, QBrush(gradient)});
    return _gradients.back().brush;
}

QSizeF OXTMenuExtraContentView::sizeForPercentageAttributes() {
    return sizeOfString(percentageAttributes().value_or(OXTTextAttributes{}), QStringLiteral("100%"));
}

void OXTMenuExtraContentView::drawPecentage(QPainter& painter, const QString& text, int offset) {
    const OXTTextAttributes attributes = percentageAttributes().value_or(OXTTextAttributes{});
    const QSizeF size = sizeOfString(attributes, QStringLiteral("100%"));
    const QRectF rect(offset, percentageOffset() + 3, size.width(), size.height());
    attributes.draw(painter, unflippedRect(rect, height()), text);
}

void OXTMenuExtraContentView::drawUsed(QPainter& painter, const QString& used, const QString& free,
                                       bool label, int offset) {
    const OXTTextAttributes freeText = freeAttributes().value_or(OXTTextAttributes{});
    const OXTTextAttributes usedText = usedAttributes().value_or(OXTTextAttributes{});
    // A string drawn at a point has that point at the bottom left of its line.
    const auto drawAt = [&](const OXTTextAttributes& attributes, const QString& text, qreal x, qreal y) {
        const QSizeF size = sizeOfString(attributes, text);
        attributes.draw(painter, unflippedRect(QRectF(QPointF(x, y), size), height()), text);
    };
    qreal x = offset;
    if (label) {
        drawAt(freeText, QStringLiteral("F:"), x, 1);
        drawAt(usedText, QStringLiteral("U:"), x, 10);
        x += 12;
    }
    drawAt(freeText, free, x + 40 - sizeOfString(freeText, free).width(), 1);
    drawAt(usedText, used, x + 40 - sizeOfString(usedText, used).width(), 10);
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
    const QSize wellSize(width + 2, 19);
    drawWell(painter, (isMenuDown() ? graphBackgroundWhite : graphBackground).get(), well, wellSize, opacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Built in the painter's coordinates: y from the bottom becomes viewHeight - y, the very
    // values mapping the path through flip() would give.
    const qreal viewHeight = height();
    const qreal base = viewHeight - kBaseline;
    for (const GraphSeries& series : values) {
        const qsizetype n = series.values.size();
        QPolygonF& outline = _outline;
        outline.resize(0);
        outline.reserve(n + 3);
        bool started = false;
        for (qsizetype i = 0; i < n; ++i) {
            const double h = series.values[i] * kGraphHeight;
            const double x = x0 + 1 + double(i);
            if (!started) {
                // Leading zero points are skipped: the area starts at the first value above 0.
                if (h <= 0)
                    continue;
                outline.append(QPointF(x, base));
                started = true;
            }
            outline.append(QPointF(x, viewHeight - (h + kBaseline)));
        }
        if (!started)
            continue;
        outline.append(QPointF(x0 + double(n), base));
        outline.append(QPointF(x0 + 1, base));
        fillSeries(painter, outline, series, true);
    }
    painter.restore();

    drawWell(painter, graphBackgroundOverlay.get(), well, wellSize, opacity);
}

void OXTMenuExtraContentView::drawPieGraphWithOffset(QPainter& painter, int offset,
                                                     const QList<GraphSeries>& values) {
    const bool down = isMenuDown();
    const float opacity = alpha();
    const qreal x0 = offset;
    drawArtwork(painter, down ? kPieWhite : kPie, x0, down ? 1.0f : opacity);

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
        fillSeries(painter, path, series, false);
    }
    painter.restore();

    drawArtwork(painter, kPieOverlay, x0, opacity);
}

void OXTMenuExtraContentView::drawVerticalGraphWithOffset(QPainter& painter, int offset,
                                                          const QList<GraphSeries>& values) {
    const bool down = isMenuDown();
    const float opacity = alpha();
    const qreal x0 = offset;
    drawArtwork(painter, down ? kGraphWhite : kGraph, x0, down ? 1.0f : opacity);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform toPainter = flip(height());
    for (const GraphSeries& series : values) {
        const double top = series.value * kGraphHeight + kBaseline;
        const QPolygonF outline =
            toPainter.map(QPolygonF({QPointF(x0 + 1, kBaseline), QPointF(x0 + 1, top), QPointF(x0 + 8, top),
                                     QPointF(x0 + 8, kBaseline)}));
        fillSeries(painter, outline, series, false);
    }
    painter.restore();

    drawArtwork(painter, kGraphOverlay, x0, opacity);
}

} // namespace OXT_NS
