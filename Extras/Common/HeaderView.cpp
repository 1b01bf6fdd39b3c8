#include "StatInterfaceView.h"

#include "OXTPreferences.h"
#include "OXTTextAttributes.h"
#include "TLVImage.h"

#include <QPainter>

namespace OXT_NS {

void HeaderView::setTitle(const QString& title) {
    _title = title;
    update();
}

void HeaderView::paintEvent(QPaintEvent* event) {
    StatInterfaceFlippedView::paintEvent(event);
    QPainter painter(this);
    if (!_image) {
        QImage source = OXTPreferences::sharedPrefs()->imageNamed(QStringLiteral("stats-header.tiff"));
        if (!source.isNull()) {
            setImageName(source, QStringLiteral("stats-header.tiff"));
            _image = TLVImage::threePartImageFromImage(source, 112);
        }
    }
    if (_image)
        _image->drawInRect(painter, QRectF(0, 0, width(), 21));

    OXTTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("Helvetica"));
    attributes.font.setPixelSize(12);
    attributes.color = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.9f);
    attributes.alignment = Qt::AlignHCenter | Qt::AlignTop;
    attributes.shadow = TextShadow{QPointF(0, -1), QColor::fromRgbF(1, 1, 1, 0.9f)};
    attributes.draw(painter, QRectF(0, 3, width(), 17), _title);
}

} // namespace OXT_NS
