#pragma once

// What a shown window holds, to hold against the same window drawn afresh: a test of repaints
// that draw only part of a window (the menu bar's extras, a live sample) compares the two pixel
// for pixel. Both in the window's own pixels, as ARGB32.

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace oxt::test {

// Lets posted updates and repaints run.
inline void settlePaints() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The window's buffer once what is pending has been painted; null when it is not an image.
inline QImage inWindowBuffer(QWidget& window) {
    settlePaints();
    QPaintDevice* buffer = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!buffer || buffer->devType() != QInternal::Image)
        return {};
    QImage copy = static_cast<QImage*>(buffer)->convertToFormat(QImage::Format_ARGB32);
    copy.setDevicePixelRatio(1);
    return copy;
}

// The window drawn as a picture, whole and afresh.
inline QImage grabbed(QWidget& window) {
    QImage picture = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    picture.setDevicePixelRatio(1);
    return picture;
}

} // namespace oxt::test
