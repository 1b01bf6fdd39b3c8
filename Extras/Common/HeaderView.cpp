/*
 * Draws a titled section header and reports the width it would like. A new title asks for both a
 * repaint and a fresh look at that width, while painting loads the artwork when it is first
 * needed, stretches it across the view and centres the title over it.
 */
#include "StatInterfaceView.h"

#include "OXTPreferences.h"
#include "OXTTextAttributes.h"
#include "TLVImage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// The title's type, and the margin it keeps from each end of the artwork.
QFont headerFont() {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(12);
    return font;
}

constexpr int kTitleMargin = 15;

} // namespace

void HeaderView::setTitle(const QString& title) {
    _title = title;
    update();
    wantedWidthMayHaveChanged();
}

int HeaderView::wantedWidth() const {
    // Rounded up, so that the title fits uncut: 100.3 points of text ask for 131, which leaves
    // paintEvent 101 to write in.
    const int title =
        int(std::ceil(QFontMetricsF(headerFont()).horizontalAdvance(_title))) + 2 * kTitleMargin;
    // The title widens the row up to kMostRowWidth at most, and never narrows it below the base
    // class's wish.
    return std::max(StatInterfaceFlippedView::wantedWidth(), std::min(title, kMostRowWidth));
}

void HeaderView::paintEvent(QPaintEvent* event) {
    StatInterfaceFlippedView::paintEvent(event);
    QPainter painter(this);
    // A failed load leaves _image null, so the next paint tries again.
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
    attributes.font = headerFont();
    attributes.color = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.9f);
    attributes.alignment = Qt::AlignHCenter | Qt::AlignTop;
    attributes.shadow = TextShadow{QPointF(0, -1), QColor::fromRgbF(1, 1, 1, 0.9f)};
    // A title wider than the widest menu (a graphics processor's long name) ends in "…".
    const QString title = QFontMetricsF(attributes.font)
                              .elidedText(_title, Qt::ElideRight, std::max(0, width() - 2 * kTitleMargin));
    attributes.draw(painter, QRectF(0, 3, width(), 17), title);
}

} // namespace OXT_NS
