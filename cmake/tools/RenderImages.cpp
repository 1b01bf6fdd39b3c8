// Build tool: renders SVG artwork at its own size (one unit = one point = one pixel) into the
// image files the system looks up by name, as PNG data.
// Usage: oxt-render-images INPUT.svg OUTPUT.(tiff|png)

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // PNG data whatever the name: the names are the ones the system looks up, and Qt reads PNG
    // without loading an image plug-in.
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[2], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
