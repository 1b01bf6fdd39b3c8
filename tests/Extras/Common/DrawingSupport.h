#pragma once

// Shared by the tests of the drawing kit: the artwork of the build's resource bundle in the
// test's own root, rendering views offscreen, and looking at pixels.

#include "OXTPreferences.h"
#include "Paths.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace oxt::test {

inline const QString kBundlePath = QStringLiteral("/Library/Application Support/Oxtal Menus 4/OxtalMenus.bundle");

// Links the resource bundle the build staged into the current $OXTAL_ROOT and gives the process
// a fresh preference store that reads it.
inline void useStagedArtwork() {
    const QString staged = QStringLiteral(OXT_STAGE_ROOT) + kBundlePath;
    const QString here = resolvePath(kBundlePath);
    makeParentFolder(here);
    QFile::link(staged, here);
    OXTPreferences::resetSharedPrefs();
}

// A test with its own home and root, the staged artwork and a fresh preference store.
class DrawingTest : public ::testing::Test {
protected:
    ScopedHome home;
    void SetUp() override { useStagedArtwork(); }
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

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, double tolerance = 0.03) {
    const double d = std::max({std::abs(actual.redF() - expected.redF()), std::abs(actual.greenF() - expected.greenF()),
                               std::abs(actual.blueF() - expected.blueF()),
                               std::abs(actual.alphaF() - expected.alphaF())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << " is not near "
                                         << expected.name(QColor::HexArgb).toStdString();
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
