#pragma once

// The moon picture lit to an age and an illuminated fraction: the lit image, with the dark
// image drawn over the side away from the sun, up to a shadow edge that travels `range` points
// across a drawing `size` points square. The rendering is cached at the view's size; the
// menu-bar clock draws the cached image, menus show the view itself.

#include "OXTNamespace.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace OXT_NS {

class MoonPhaseView : public QWidget {
    Q_OBJECT
public:
    explicit MoonPhaseView(QWidget* parent = nullptr);
    MoonPhaseView(const QRect& frame, QWidget* parent = nullptr);

    double age() const { return _age; }
    void setAge(double age) { _age = age; }
    double illumination() const { return _illumination; }
    void setIllumination(double illumination) { _illumination = illumination; }
    int moonSize() const { return _size; }
    void setMoonSize(int size) { _size = size; }
    int range() const { return _range; }
    void setRange(int range) { _range = range; }
    void setLight(const QString& name) { _light = name; }
    void setDark(const QString& name) { _dark = name; }
    // Sets size, range, illumination and the two images at once.
    void configure(int size, int range, double illumination, const QString& light, const QString& dark);

    // The cached rendering, made first when there is none.
    QImage image();
    // A null image makes the next `image` render anew.
    void setImage(const QImage& image) { _image = image; }
    void redraw();
    // The drawing itself, into a painter whose origin is the picture's bottom-left corner, y up.
    void drawMoon(QPainter& painter, double viewHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _age = 0;
    double _illumination = 0;
    int _size = 0;
    int _range = 0;
    QString _light;
    QString _dark;
    QImage _image;
};

} // namespace OXT_NS
