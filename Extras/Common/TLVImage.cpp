/*
 * Keeps two process-wide tables, one of whole images and one of cut images, both keyed by image
 * name, and paints either kind. The name sits in the image's own text metadata: imageNamed writes
 * it after loading and the cached factories read it back, so an image must carry its name before
 * it reaches them. The constructors and ninePart bypass the tables. Drawing keeps the caps at
 * their pixel size across the stretch and gives the middle whatever is left.
 */
#include "TLVImage.h"

#include "OXTPreferences.h"

#include <QHash>
#include <QPainter>

#include <memory>

namespace OXT_NS {

namespace {

const QString kNameKey = QStringLiteral("OXTImageName");

// The part of `source` in `region` (source pixels), as an image of its own.
QImage cut(const QImage& source, const QRect& region) {
    // QImage::copy takes a 0 by 0 rectangle as a request for the whole image, so a corner with
    // both caps 0 would otherwise come out as the full picture. Caps too big for the source also
    // end here: 10 and 10 out of a width of 15 leave a middle of -5.
    if (region.width() <= 0 || region.height() <= 0)
        return QImage();
    return source.copy(region);
}

void drawPart(QPainter& painter, const QImage& part, const QRectF& rect) {
    // A target narrower than its two caps gives the middle a negative width: 20 wide with caps of
    // 15 leaves -10. The middle is then skipped and the caps overlap.
    if (part.isNull() || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.drawImage(rect, part);
}

QHash<QString, QImage>& namedImages() {
    static QHash<QString, QImage> cache;
    return cache;
}

QHash<QString, std::shared_ptr<const TLVImage>>& slicedImages() {
    static QHash<QString, std::shared_ptr<const TLVImage>> cache;
    return cache;
}

// `make` runs on a miss alone, and not at all for an image without a name. The four factories
// share this one table, so the kind of cut is not part of the key either. Holding the cut by
// shared_ptr keeps the returned pointer valid when the hash grows and moves its entries.
template <typename Make> const TLVImage* cached(const QImage& image, Make make) {
    const QString name = imageName(image);
    if (name.isEmpty())
        return nullptr;
    auto& cache = slicedImages();
    auto found = cache.find(name);
    if (found == cache.end())
        found = cache.insert(name, std::make_shared<const TLVImage>(make()));
    return found->get();
}

} // namespace

QString imageName(const QImage& image) {
    return image.text(kNameKey);
}

void setImageName(QImage& image, const QString& name) {
    image.setText(kNameKey, name);
}

void drawAtPoint(QPainter& painter, const QImage& image, const QPointF& point, float alpha) {
    if (image.isNull())
        return;
    // The size in pixels is taken as painter units, so a scaled painter scales the image too.
    drawInRect(painter, image, QRectF(point, QSizeF(image.size())), alpha);
}

void drawInRect(QPainter& painter, const QImage& image, const QRectF& rect, float alpha) {
    if (image.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Multiplies with the opacity the caller has set: 0.5 on the painter and an alpha of 0.5 paint
    // at 0.25. The restore below gives the caller its own opacity and composition mode back.
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(rect, image);
    painter.restore();
}

QImage imageNamed(const QString& name, const QString&) {
    if (name.isEmpty())
        return QImage();
    auto& cache = namedImages();
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QImage image = OXTPreferences::sharedPrefs()->imageNamed(name);
    if (image.isNull())
        return image;
    // Named before it is inserted, so that later hits carry the name too; without it the cached
    // cuts would return null.
    setImageName(image, name);
    cache.insert(name, image);
    return image;
}

const TLVImage* TLVImage::threePartImageFromImage(const QImage& image, int leftCapWidth) {
    return cached(image, [&] { return TLVImage(image, leftCapWidth); });
}

const TLVImage* TLVImage::threePartImageFromImageTopCapHeight(const QImage& image, int topCapHeight) {
    // The cap is passed twice to reach the top-to-bottom constructor; with a single number the
    // left-to-right one would be chosen.
    return cached(image, [&] { return TLVImage(image, topCapHeight, topCapHeight); });
}

const TLVImage* TLVImage::threePartImageFromImageTopCapHeight(const QImage& image, int topCapHeight,
                                                              int bottomCapHeight) {
    return cached(image, [&] { return TLVImage(image, topCapHeight, bottomCapHeight); });
}

const TLVImage* TLVImage::ninePartImage(const QImage& image, int leftCapWidth, int topCapHeight) {
    return cached(image, [&] { return ninePart(image, leftCapWidth, topCapHeight); });
}

TLVImage::TLVImage(const QImage& image, int leftCapWidth) {
    const int w = image.width(), h = image.height(), l = leftCapWidth;
    // With a width of 30 and caps of 12, the parts start at 0, 12 and 18 and are 12, 6 and 12
    // wide.
    _parts[0] = cut(image, QRect(0, 0, l, h));
    _parts[1] = cut(image, QRect(l, 0, w - 2 * l, h));
    _parts[2] = cut(image, QRect(w - l, 0, l, h));
}

TLVImage::TLVImage(const QImage& image, int topCapHeight, int bottomCapHeight) : _vertical(true) {
    const int w = image.width(), h = image.height(), t = topCapHeight, b = bottomCapHeight;
    _parts[0] = cut(image, QRect(0, 0, w, t));
    _parts[1] = cut(image, QRect(0, t, w, h - t - b));
    _parts[2] = cut(image, QRect(0, h - b, w, b));
}

TLVImage TLVImage::ninePart(const QImage& image, int leftCapWidth, int topCapHeight) {
    TLVImage sliced;
    const int w = image.width(), h = image.height(), l = leftCapWidth, t = topCapHeight;
    // Pairs of start and length. Parts are stored row by row, so index 0 is the top left corner, 2
    // the top right, 3 the left edge and 6 the bottom left.
    const int columns[3][2] = {{0, l}, {l, w - 2 * l}, {w - l, l}};
    const int rows[3][2] = {{0, t}, {t, h - 2 * t}, {h - t, t}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            sliced._parts[row * 3 + column] =
                cut(image, QRect(columns[column][0], rows[row][0], columns[column][1], rows[row][1]));
    return sliced;
}

void TLVImage::drawInRect(QPainter& painter, const QRectF& rect, float alpha) const {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(painter.opacity() * alpha);
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // The fourth part, the left edge of a nine-part cut, tells the two layouts apart, as
    // three-part cuts leave it null.
    if (_parts[3].isNull()) {
        const QImage &first = _parts[0], &middle = _parts[1], &last = _parts[2];
        if (_vertical) {
            const qreal t = first.height(), b = last.height();
            drawPart(painter, first, QRectF(x, y, w, t));
            drawPart(painter, middle, QRectF(x, y + t, w, h - t - b));
            drawPart(painter, last, QRectF(x, y + h - b, w, b));
        } else {
            const qreal l = first.width(), r = last.width();
            drawPart(painter, first, QRectF(x, y, l, h));
            drawPart(painter, middle, QRectF(x + l, y, w - l - r, h));
            drawPart(painter, last, QRectF(x + w - r, y, r, h));
        }
    } else {
        const qreal l = _parts[0].width(), r = _parts[2].width();
        const qreal t = _parts[0].height(), b = _parts[6].height();
        // For a rectangle at x 10, 100 wide, with caps of 12, the columns start at 10, 22 and 98
        // and are 12, 76 and 12 wide. A null cap has width 0, so the middle then starts at the
        // rectangle's edge.
        const qreal xs[3] = {x, x + l, x + w - r}, ws[3] = {l, w - l - r, r};
        const qreal ys[3] = {y, y + t, y + h - b}, hs[3] = {t, h - t - b, b};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                drawPart(painter, _parts[row * 3 + column], QRectF(xs[column], ys[row], ws[column], hs[row]));
    }
    painter.restore();
}

} // namespace OXT_NS
