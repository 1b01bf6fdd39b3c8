// Draws the artwork of the menu-bar graphs and the menu rows into the shared resource bundle.
// Each picture is drawn at the size (in points, one pixel each) and with the caps its drawing
// code relies on; run scripts/draw-artwork after changing one and commit the files it writes.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

QString outputFolder;

QColor grey(double w, double a = 1) {
    return QColor::fromRgbF(w, w, w, a);
}

void save(const char* name, int width, int height, const std::function<void(QPainter&)>& paint) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
    }
    QImageWriter writer(QDir(outputFolder).filePath(QString::fromLatin1(name)), "tiff");
    writer.setCompression(1); // LZW
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "draw-artwork: cannot write %s: %s\n", name,
                     qPrintable(writer.errorString()));
        std::exit(1);
    }
}

// The well of the menu-bar graphs: 9 x 19 with 4-point caps; the plot area is the 7 x 15 points
// one point in from the sides and two from the top and bottom.
void graphWell(QPainter& p, int width, bool white) {
    const QRectF outer(0.5, 0.5, width - 1, 18);
    p.setPen(QPen(white ? grey(1, 0.9) : grey(0.3, 0.9), 1));
    p.setBrush(white ? grey(1, 0.25) : grey(0.1, 0.85));
    p.drawRoundedRect(outer, 2, 2);
}

void graphGloss(QPainter& p, int width) {
    QLinearGradient gloss(0, 2, 0, 10);
    gloss.setColorAt(0, grey(1, 0.22));
    gloss.setColorAt(1, grey(1, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRect(QRectF(1, 2, width - 2, 8));
    // The rim on top of the series, so that a full bar keeps its edge.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(0, 0.35), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, 18), 2, 2);
}

// The pie: 17 x 19, the disc of radius 7.5 centred at (8.5, 9.5) from the top left.
const QPointF pieCentre(8.5, 9.5);

void pieWell(QPainter& p, bool white) {
    p.setPen(QPen(white ? grey(1, 0.9) : grey(0.3, 0.9), 1));
    p.setBrush(white ? grey(1, 0.25) : grey(0.1, 0.85));
    p.drawEllipse(pieCentre, 8, 8);
}

void pieGloss(QPainter& p) {
    QRadialGradient gloss(QPointF(8.5, 5), 7);
    gloss.setColorAt(0, grey(1, 0.25));
    gloss.setColorAt(1, grey(1, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(pieCentre, 7.5, 7.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(0, 0.35), 1));
    p.drawEllipse(pieCentre, 8, 8);
}

void labelDot(QPainter& p, const QColor& colour) {
    QRadialGradient fill(QPointF(6, 4), 7);
    fill.setColorAt(0, colour.lighter(135));
    fill.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-artwork FOLDER\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);

    // Menu-bar graph wells (history graph stretched with 4-point caps, vertical bar whole).
    save("menubar-graph.tiff", 9, 19, [](QPainter& p) { graphWell(p, 9, false); });
    save("menubar-graph-white.tiff", 9, 19, [](QPainter& p) { graphWell(p, 9, true); });
    save("menubar-graph-ontop.tiff", 9, 19, [](QPainter& p) { graphGloss(p, 9); });
    save("menubar-piegraph.tiff", 17, 19, [](QPainter& p) { pieWell(p, false); });
    save("menubar-piegraph-white.tiff", 17, 19, [](QPainter& p) { pieWell(p, true); });
    save("menubar-piegraph-ontop.tiff", 17, 19, [](QPainter& p) { pieGloss(p); });

    // Menu rows.
    save("stats-divider.tiff", 4, 2, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(0, 0, 4, 1), grey(0, 0.16));
        p.fillRect(QRect(0, 1, 4, 1), grey(1, 0.7));
    });
    // 225 wide: two 112-point caps and a one-point middle.
    save("stats-header.tiff", 225, 21, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        QLinearGradient fill(0, 0, 0, 21);
        fill.setColorAt(0, grey(0.94));
        fill.setColorAt(1, grey(0.84));
        p.fillRect(QRect(0, 0, 225, 21), fill);
        p.fillRect(QRect(0, 0, 225, 1), grey(1, 0.8));
        p.fillRect(QRect(0, 20, 225, 1), grey(0.68));
    });
    for (int width : {157, 195}) {
        const QByteArray name = "stats-bararea-" + QByteArray::number(width) + ".tiff";
        save(name.constData(), width, 17, [width](QPainter& p) {
            QLinearGradient fill(0, 2, 0, 15);
            fill.setColorAt(0, grey(0.80));
            fill.setColorAt(1, grey(0.92));
            p.setPen(QPen(grey(0.55), 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(0.5, 1.5, width - 1, 14), 3, 3);
        });
    }
    // Stretched into the bar's length; the clear rows keep the track's rim visible.
    save("stats-bar-blue.tiff", 4, 17, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        QLinearGradient fill(0, 2, 0, 15);
        fill.setColorAt(0, QColor::fromRgbF(0.45, 0.62, 0.97));
        fill.setColorAt(1, QColor::fromRgbF(0.12, 0.34, 0.86));
        p.fillRect(QRect(0, 2, 4, 13), fill);
    });
    // Over the 7-point dot drawn two points up; the lowest rows hold its shadow.
    save("menubar-diskactivity-dots-overlay.tiff", 7, 9, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0, 0.18));
        p.drawEllipse(QRectF(0.5, 1.5, 6, 6.5));
        QRadialGradient gloss(QPointF(3.5, 2), 3.5);
        gloss.setColorAt(0, grey(1, 0.55));
        gloss.setColorAt(1, grey(1, 0));
        p.setBrush(gloss);
        p.drawEllipse(QRectF(0, 0, 7, 7));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(grey(0, 0.4), 0.8));
        p.drawEllipse(QRectF(0.4, 0.4, 6.2, 6.2));
    });
    save("stats-label-blue.tiff", 12, 12, [](QPainter& p) { labelDot(p, QColor::fromRgbF(0.25, 0.5, 0.95)); });
    save("stats-label-red.tiff", 12, 12, [](QPainter& p) { labelDot(p, QColor::fromRgbF(0.92, 0.26, 0.24)); });
    save("stats-label-darkgrey.tiff", 12, 12, [](QPainter& p) { labelDot(p, grey(0.35)); });
    save("stats-label-lightgrey.tiff", 12, 12, [](QPainter& p) { labelDot(p, grey(0.72)); });
    return 0;
}
