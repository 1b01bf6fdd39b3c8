#pragma once

// Shared by the tests of the drawing kit: the artwork of the build's resource bundle in the
// test's own root, rendering views offscreen, and looking at pixels.

#include "OXTPreferences.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace oxt::test {

// A test with its own home and root, the artwork of the build's resource bundle and a fresh
// preference store that reads it.
class DrawingTest : public ::testing::Test {
protected:
    ScopedHome home;
    void SetUp() override {
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
    }
    void TearDown() override { OXTPreferences::resetSharedPrefs(); }
};

// The widget as it paints itself, on a transparent ground.
inline QImage render(QWidget& widget) {
    QImage image(widget.width(), widget.height(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Leaves a picture for a reviewer under the tests' output folder.
inline void keepPicture(const QImage& image, const QString& name) {
    image.save(outputPath(QStringLiteral("drawing/") + name));
}

inline QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected,
                                       double tolerance = 0.03) {
    const double d = std::max(
        {std::abs(actual.redF() - expected.redF()), std::abs(actual.greenF() - expected.greenF()),
         std::abs(actual.blueF() - expected.blueF()), std::abs(actual.alphaF() - expected.alphaF())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString()
                                         << " is not near " << expected.name(QColor::HexArgb).toStdString();
}

// A colour whose channel clearly leads: red, green or blue.
inline bool isReddish(const QColor& c) {
    return c.alpha() > 128 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}
inline bool isGreenish(const QColor& c) {
    return c.alpha() > 128 && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
}
inline bool isBluish(const QColor& c) {
    return c.alpha() > 128 && c.blue() > c.red() + 60 && c.blue() > c.green() + 40;
}

} // namespace oxt::test
