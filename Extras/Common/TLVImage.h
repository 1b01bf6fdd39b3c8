#pragma once

// Stretchable images: a source image cut once into three parts (two caps and a middle) or nine
// (four corners, four edges, a centre), drawn into any rectangle with the caps kept at their size
// and the rest stretched. Also the whole-image drawing shortcuts and the process's cache of
// images by name from the shared resource bundle. Rectangles and points are in the painter's own
// (top-left) coordinates; see ViewGeometry.h for geometry given from the bottom. Main thread only.

#include "OXTNamespace.h"

#include "ViewGeometry.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace OXT_NS {

// The name an image was looked up by; images made in code have none.
QString imageName(const QImage& image);
void setImageName(QImage& image, const QString& name);

// The whole image at its natural size with its top-left corner at `point`.
void drawAtPoint(QPainter& painter, const QImage& image, const QPointF& point, float alpha = 1);
// The whole image scaled into `rect`.
void drawInRect(QPainter& painter, const QImage& image, const QRectF& rect, float alpha = 1);

// The image of that name from the shared resource bundle, loaded once and kept for the life of
// the process. Null for an empty name or an image that cannot be found (looked for again next
// time). The bundle argument is not used: every image comes from the shared resource bundle.
QImage imageNamed(const QString& name, const QString& bundle = QString());

class TLVImage {
public:
    // Cached by the source image's name: the first cut of a name is returned for every later
    // request, whatever caps it asks for. Null when the image has no name.
    static const TLVImage* threePartImageFromImage(const QImage& image, int leftCapWidth);
    static const TLVImage* threePartImageFromImageTopCapHeight(const QImage& image, int topCapHeight);
    static const TLVImage* threePartImageFromImageTopCapHeight(const QImage& image, int topCapHeight,
                                                               int bottomCapHeight);
    static const TLVImage* ninePartImage(const QImage& image, int leftCapWidth, int topCapHeight);

    TLVImage() = default;
    // Cut without caching: left to right with caps `leftCapWidth` wide.
    TLVImage(const QImage& image, int leftCapWidth);
    // Top to bottom with caps `topCapHeight` and `bottomCapHeight` high.
    TLVImage(const QImage& image, int topCapHeight, int bottomCapHeight);
    // Nine parts: corners `leftCapWidth` wide and `topCapHeight` high on all four sides.
    static TLVImage ninePart(const QImage& image, int leftCapWidth, int topCapHeight);

    void drawInRect(QPainter& painter, const QRectF& rect, float alpha = 1) const;

    // part(1) to part(9) as the cut made them; a three-part image leaves 4 to 9 null.
    const QImage& part(int index) const { return _parts[index - 1]; }
    bool vertical() const { return _vertical; }

private:
    QImage _parts[9];
    bool _vertical = false;
};

} // namespace OXT_NS
