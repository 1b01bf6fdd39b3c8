/*
 * Supplies the application's pictures by name, from a PNG in the resources folder where one loads
 * and otherwise from the drawing code held here. A request to named strips the extension, looks in
 * the cache, tries the file, then runs the catalogue's drawing on a transparent image, and stores
 * the result under the bare name. The catalogue is filled by builtIn on first use and can be
 * extended or overridden through registerImage, which also drops the cached copy so that the next
 * request starts afresh. The two static maps are the state these functions share, both keyed by
 * the bare name.
 */
#include "AppImages.h"

#include "Paths.h"
#include "TLVImage.h"

#include <QFileInfo>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <map>

namespace OXT_NS {

namespace {

// The size is in pixels and is also the coordinate space draw works in: named makes an image of
// width by height and scales nothing. The drawings have their own size written into their numbers,
// so a change to one means a change to the other.
struct Artwork {
    int width = 0;
    int height = 0;
    std::function<void(QPainter&)> draw;
};

using Catalogue = std::map<QString, Artwork>;

// ---- Drawing helpers ----

QColor grey(int level, int alpha = 255) {
    return QColor(level, level, level, alpha);
}

// top and bottom are heights in the picture, not offsets within the shape being filled. Outside
// that span the gradient carries on with its end colours.
QLinearGradient vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

// The pen is centred on the rectangle's edge, so a crisp border needs half-pixel coordinates: an
// edge at 0.5 fills pixel 0 exactly, while an edge at 0 is spread over two pixels. With no valid
// border colour there is no outline. The pen and brush stay set on the painter afterwards, so
// whatever is drawn next must choose its own.
void roundedFill(QPainter& p, const QRectF& r, qreal radius, const QBrush& brush, const QColor& border = {}) {
    p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
}

QFont helvetica(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Helvetica"));
    // A pixel size, not a point size, keeps the text in step with the fixed pixel boxes it is
    // centred in, whatever the device's resolution.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A light rounded panel with a soft shadow, the shape of the settings areas.
void area(QPainter& p, int w, int h, bool header, bool footer, bool darkShadow) {
    // For a 60 by 100 picture the panel covers x 2.5 to 57.5 and y 1.5 to 96.5. Its shadow lies
    // 1.5 lower and ends at 98, which is why more room is left below the panel than above it.
    const QRectF r(2.5, 1.5, w - 5, h - 5);
    roundedFill(p, r.translated(0, 1.5), 6, grey(0, darkShadow ? 50 : 22));
    roundedFill(p, r, 6, QColor(252, 252, 252), grey(190));
    if (header) {
        QPainterPath band;
        band.addRoundedRect(r, 6, 6);
        p.save();
        // The whole panel shape is painted again, but the clip lets through just its top 28 rows,
        // so the band follows the rounded upper corners and still ends in a straight edge. The
        // restore has to come before the dividing line, because that line lies in row 28, outside
        // the clip.
        p.setClipRect(QRectF(0, 0, w, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(1, 28, grey(246), grey(230)));
        p.drawPath(band);
        p.restore();
        p.setPen(grey(205));
        p.drawLine(QPointF(3, 28.5), QPointF(w - 3, 28.5));
    }
    if (footer) {
        p.save();
        // The same trick from below: for h = 100 the clip starts at 74 and the line at 73.5 fills
        // row 73. Anything that stretches such a picture must leave the top 29 and the bottom 27
        // rows unstretched, or the bands change height.
        p.setClipRect(QRectF(0, h - 26, w, 26));
        QPainterPath band;
        band.addRoundedRect(r, 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(h - 26, h, grey(240), grey(228)));
        p.drawPath(band);
        p.restore();
        p.setPen(grey(205));
        p.drawLine(QPointF(3, h - 26.5), QPointF(w - 3, h - 26.5));
    }
}

void button(QPainter& p, int w, int h, bool down, bool dark) {
    // The body stops one pixel short of the bottom. In the light style the pale copy, shifted down
    // by one, shows in that last row as a highlight under the button, so it must be painted before
    // the body.
    const QRectF r(0.5, 0.5, w - 1, h - 2);
    if (dark) {
        roundedFill(p, r, 4, vertical(0, h, down ? grey(40) : grey(88), down ? grey(58) : grey(58)),
                    grey(20));
    } else {
        roundedFill(p, r.translated(0, 1), 4, grey(255, 160));
        // Pressing turns the shading round: 255 down to 228 when up, 200 rising to 218 when down,
        // so the pressed button is darkest at the top and looks sunken.
        roundedFill(p, r, 4, vertical(0, h, down ? grey(200) : grey(255), down ? grey(218) : grey(228)),
                    grey(down ? 140 : 165));
    }
}

void checkbox(QPainter& p, bool on, bool down, bool dark) {
    const QRectF box(2.5, 3.5, 13, 13);
    if (dark)
        roundedFill(p, box, 3, vertical(3, 16, down ? grey(50) : grey(90), grey(60)), grey(15));
    else
        roundedFill(p, box, 3, vertical(3, 16, down ? grey(205) : grey(255), down ? grey(220) : grey(232)),
                    grey(150));
    if (on) {
        QPainterPath tick;
        tick.moveTo(5.5, 10);
        tick.lineTo(8.3, 13);
        tick.lineTo(13.5, 5.8);
        p.setPen(
            QPen(dark ? grey(235) : QColor(40, 98, 180), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this the brush left over from the box would fill the tick, since drawPath closes
        // an open path when it fills it.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

void popup(QPainter& p, int w, bool down, bool dark) {
    button(p, w, 20, down, dark);
    // The double arrow, inside the right cap so that stretching keeps it whole.
    const qreal x = w - 6.5;
    // With w = 60 the arrows are centred on 53.5 and cover x 51 to 56, so a right cap of at least
    // 9 pixels holds them. The heights are fixed numbers that suit the 20-pixel button drawn
    // above.
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? grey(230) : grey(70));
    p.drawPolygon(QPolygonF({QPointF(x - 2.5, 8.5), QPointF(x + 2.5, 8.5), QPointF(x, 5)}));
    p.drawPolygon(QPolygonF({QPointF(x - 2.5, 11), QPointF(x + 2.5, 11), QPointF(x, 14.5)}));
}

void sliderTrack(QPainter& p, int w, bool dark) {
    roundedFill(p, QRectF(0.5, 1.5, w - 1, 5), 2.5,
                dark ? QBrush(grey(30)) : QBrush(vertical(1, 7, grey(170), grey(205))),
                dark ? grey(10) : grey(140));
}

void sliderHandle(QPainter& p, bool down, bool dark) {
    QRadialGradient g(11, 9, 10);
    g.setColorAt(0, dark ? grey(150) : grey(255));
    g.setColorAt(1, down ? grey(dark ? 70 : 190) : grey(dark ? 100 : 222));
    // The faint disc is a shadow of the same size as the handle, one pixel lower. It goes first,
    // so that a thin rim of it is left showing beneath the handle.
    p.setPen(QPen(grey(0, 40), 1));
    p.setBrush(grey(0, 30));
    p.drawEllipse(QRectF(3, 4, 16, 16));
    p.setPen(QPen(dark ? grey(20) : grey(135), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 3, 16, 16));
}

void trafficLight(QPainter& p, const QPointF& centre, const QColor& colour, bool down) {
    // The gradient's centre sits 2 above the disc's, which puts the light at the top. Its radius
    // of 8 is the disc's 6 plus that 2, so the outer colour is reached just at the lowest point of
    // the disc.
    QRadialGradient g(centre - QPointF(0, 2), 8);
    g.setColorAt(0, down ? colour.darker(130) : colour.lighter(130));
    g.setColorAt(1, down ? colour.darker(160) : colour);
    p.setPen(QPen(colour.darker(170), 1));
    p.setBrush(g);
    p.drawEllipse(centre, 6, 6);
}

const QColor kClose(236, 95, 87), kMinimise(244, 190, 79), kGraphite(148, 152, 160), kDisabled(205, 205, 205);

// The centres are 20 apart, so a 14-pixel picture from trafficSingle, centred on (7, 7), covers
// the left light when laid at x 0 and the right one when laid at x 20. Move a centre here and the
// hover and pressed pictures no longer line up.
void trafficAll(QPainter& p, const QColor& close, const QColor& minimise) {
    trafficLight(p, QPointF(7, 7), close, false);
    trafficLight(p, QPointF(27, 7), minimise, false);
}

void trafficSingle(QPainter& p, const QColor& colour, bool close, bool down) {
    trafficLight(p, QPointF(7, 7), colour, down);
    // The symbol goes on after the light, which would otherwise cover it: a cross for close, a bar
    // for the other button.
    p.setPen(QPen(grey(60, 200), 1.4, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        p.drawLine(QPointF(4.8, 4.8), QPointF(9.2, 9.2));
        p.drawLine(QPointF(9.2, 4.8), QPointF(4.8, 9.2));
    } else {
        p.drawLine(QPointF(4.2, 7), QPointF(9.8, 7));
    }
}

// The row icons of the section list: a simple glyph per module.
void sectionIcon(QPainter& p, const QString& word, bool selected) {
    // The glyphs are laid out for a 24 by 24 picture. A word without a branch of its own falls
    // through to the four tiles, which is also how "combined" gets its glyph. There i % 2 is the
    // column and i / 2 the row, so i = 3 gives the tile from (13, 13) to (20, 20).
    const QColor ink = selected ? grey(255) : QColor(82, 90, 102);
    const QColor fill = selected ? grey(255, 60) : QColor(82, 90, 102, 40);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    if (word == QLatin1String("general")) {
        p.drawEllipse(QRectF(5, 5, 14, 14));
        p.setBrush(ink);
        p.drawEllipse(QRectF(10, 10, 4, 4));
        for (int i = 0; i < 8; ++i) {
            // The save and restore keep the eight turns from adding up. The stroke is drawn
            // upwards from the ring's edge, 7 from the centre, out to 10, then turned: i = 2 is 90
            // degrees and lands at x 19 to 22 on the right.
            p.save();
            p.translate(12, 12);
            p.rotate(45 * i);
            p.drawLine(QPointF(0, -7), QPointF(0, -10));
            p.restore();
        }
    } else if (word == QLatin1String("cpu")) {
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        for (int i = 0; i < 3; ++i) {
            // Gives 8.5, 12 and 15.5, evenly about the centre line at 12, and serves as x for the
            // pins above and below and as y for those at the sides.
            const qreal c = 8.5 + 3.5 * i;
            p.drawLine(QPointF(c, 2.5), QPointF(c, 5));
            p.drawLine(QPointF(c, 19), QPointF(c, 21.5));
            p.drawLine(QPointF(2.5, c), QPointF(5, c));
            p.drawLine(QPointF(19, c), QPointF(21.5, c));
        }
    } else if (word == QLatin1String("memory")) {
        p.drawRect(QRectF(3, 8, 18, 8));
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(5 + 4 * i, 10, 2, 4));
        for (int i = 0; i < 6; ++i)
            p.drawLine(QPointF(4.5 + 3 * i, 16), QPointF(4.5 + 3 * i, 19));
    } else if (word == QLatin1String("disks")) {
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        p.drawLine(QPointF(3, 14), QPointF(21, 14));
        p.setBrush(ink);
        p.drawEllipse(QRectF(16.5, 15, 2, 2));
    } else if (word == QLatin1String("network")) {
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(8, 19), QPointF(8, 5));
        p.drawLine(QPointF(4.5, 8.5), QPointF(8, 5));
        p.drawLine(QPointF(11.5, 8.5), QPointF(8, 5));
        p.drawLine(QPointF(16, 5), QPointF(16, 19));
        p.drawLine(QPointF(12.5, 15.5), QPointF(16, 19));
        p.drawLine(QPointF(19.5, 15.5), QPointF(16, 19));
    } else if (word == QLatin1String("sensors")) {
        p.drawRoundedRect(QRectF(10, 3, 4, 13), 2, 2);
        p.drawEllipse(QRectF(7.5, 14, 9, 8));
        p.setBrush(ink);
        p.drawEllipse(QRectF(10, 16.5, 4, 3));
    } else if (word == QLatin1String("battery")) {
        p.drawRoundedRect(QRectF(3, 7, 16, 10), 2, 2);
        p.drawRect(QRectF(19, 10, 2.5, 4));
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(5, 9, 8, 6));
    } else if (word == QLatin1String("time")) {
        p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
        p.drawLine(QPointF(12, 12), QPointF(12, 7));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 13.5));
    } else {
        // combined: a grid of four tiles
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(4 + 9 * (i % 2), 4 + 9 * (i / 2), 7, 7), 1.5, 1.5);
    }
}

void switchInner(QPainter& p, bool international) {
    // Seen through the switch's window: 0...51 when on, 35...86 when off; the handle hides x 43.
    p.setPen(Qt::NoPen);
    // The track is 86 wide and the window 51, so it travels 35. The colours meet at about x 43,
    // which is 8 from the window's right end when on (51 - 43) and 8 from its left end when off
    // (43 - 35). The blue part runs one pixel under the grey one, so no gap can show between them.
    // The two text boxes mirror each other, 0 to 33 and 53 to 86.
    p.setBrush(vertical(5, 23, QColor(36, 104, 200), QColor(82, 154, 238)));
    p.drawRect(QRectF(0, 5, 44, 18));
    p.setBrush(vertical(5, 23, grey(200), grey(240)));
    p.drawRect(QRectF(43, 5, 43, 18));
    p.setFont(helvetica(11, true));
    p.setPen(grey(255));
    p.drawText(QRectF(0, 5, 33, 18), Qt::AlignCenter,
               international ? QStringLiteral("I") : QStringLiteral("ON"));
    p.setPen(grey(112));
    p.drawText(QRectF(53, 5, 33, 18), Qt::AlignCenter,
               international ? QStringLiteral("O") : QStringLiteral("OFF"));
}

void helpTip(QPainter& p, int index) {
    // Four pictures of what the window offers, drawn as simple diagrams with a caption.
    const QStringList captions{
        QStringLiteral("Turn each monitor on or off with the switch beside its name."),
        QStringLiteral("Drag items into the menu-bar strip to choose what each monitor shows."),
        QStringLiteral("Click an item in the strip for its colours and options."),
        QStringLiteral("Combine several monitors into one menu-bar item in the Combined section."),
    };
    p.fillRect(QRectF(0, 0, 535, 279), Qt::transparent);
    QRectF stage(40, 24, 455, 180);
    roundedFill(p, stage, 8, vertical(stage.top(), stage.bottom(), grey(250), grey(236)), grey(200));
    // A menu bar across the stage with a few items.
    roundedFill(p, QRectF(60, 44, 415, 24), 4, vertical(44, 68, grey(252), grey(225)), grey(180));
    const QColor skin(0, 120, 210);
    // index runs from 0 to 3 and chooses the lit item, the place of the panel and the caption
    // together. Items start at 80 + 95 * i, so for index 2 the item at x 270 is lit and the panel,
    // 10 further left, starts at 260.
    for (int i = 0; i < 4; ++i) {
        const QRectF item(80 + 95 * i, 49, 70, 14);
        const bool lit = i == index;
        roundedFill(p, item, 3, lit ? QBrush(skin) : QBrush(grey(205)));
    }
    // A panel below with rows.
    roundedFill(p, QRectF(80 + 95 * index - 10, 80, 150, 108), 6, grey(255), grey(190));
    for (int r = 0; r < 4; ++r) {
        const qreal y = 96 + 22 * r;
        roundedFill(p, QRectF(80 + 95 * index, y, 90 - 12 * r, 8), 4, QBrush(grey(200)));
        // The first picture's caption is about switches, so its rows alone get one. Even rows show
        // it coloured, odd rows grey.
        if (index == 0)
            roundedFill(p, QRectF(80 + 95 * index + 100, y - 3, 26, 14), 7,
                        r % 2 ? QBrush(grey(210)) : QBrush(skin));
    }
    p.setFont(helvetica(13));
    p.setPen(grey(70));
    // value gives an empty string for an index outside the list, where the subscript operator
    // would not be allowed one.
    p.drawText(QRectF(20, 218, 495, 40), Qt::AlignCenter | Qt::TextWordWrap, captions.value(index));
}

Catalogue builtIn() {
    Catalogue c;
    // Holds the local catalogue by reference, so it is for use within this function. A name added
    // twice keeps the later drawing.
    auto add = [&](const char* name, int w, int h, std::function<void(QPainter&)> draw) {
        c[QString::fromLatin1(name)] = Artwork{w, h, std::move(draw)};
    };

    // Window background: 836 wide, cut into a 10-point top, a 20-point middle and a 50-point
    // bottom; the section list's column is part of it.
    add("prefs-window-background", 836, 80, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 836, 80), grey(236));
        p.fillRect(QRectF(0, 0, 263, 80), QColor(222, 226, 231));
        p.fillRect(QRectF(263, 0, 1, 80), grey(186));
        p.fillRect(QRectF(264, 0, 1, 80), grey(248));
        // Bottom edge: a thin darker line closing the window.
        p.fillRect(QRectF(0, 78, 836, 2), grey(170));
        // Painted last and half transparent, so the top row is lightened across the column, the
        // dividing lines and the rest alike.
        p.fillRect(QRectF(0, 0, 836, 1), grey(255, 120));
    });
    add("prefs-window-titlebar", 836, 44, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 836, 44), vertical(0, 44, grey(246), grey(214)));
        p.fillRect(QRectF(0, 0, 836, 1), grey(255));
        p.fillRect(QRectF(0, 43, 836, 1), grey(160));
        p.setFont(helvetica(14, true));
        // The title is written twice: first in pale ink one pixel lower, then in dark ink over it,
        // which makes the letters look engraved. In the other order the pale copy would cover
        // parts of the dark one.
        p.setPen(grey(255, 180));
        p.drawText(QRectF(0, 1, 836, 44), Qt::AlignCenter, QStringLiteral("Oxtal Menus"));
        p.setPen(grey(72));
        p.drawText(QRectF(0, 0, 836, 44), Qt::AlignCenter, QStringLiteral("Oxtal Menus"));
    });

    add("traffic-all", 34, 14, [](QPainter& p) { trafficAll(p, kClose, kMinimise); });
    add("traffic-all-graphite", 34, 14, [](QPainter& p) { trafficAll(p, kGraphite, kGraphite); });
    add("traffic-all-disabled", 34, 14, [](QPainter& p) { trafficAll(p, kDisabled, kDisabled); });
    add("traffic-close-hover", 14, 14, [](QPainter& p) { trafficSingle(p, kClose, true, false); });
    add("traffic-close-down", 14, 14, [](QPainter& p) { trafficSingle(p, kClose, true, true); });
    add("traffic-minimise-hover", 14, 14, [](QPainter& p) { trafficSingle(p, kMinimise, false, false); });
    add("traffic-minimise-down", 14, 14, [](QPainter& p) { trafficSingle(p, kMinimise, false, true); });
    add("traffic-close-hover-graphite", 14, 14,
        [](QPainter& p) { trafficSingle(p, kGraphite, true, false); });
    add("traffic-close-down-graphite", 14, 14, [](QPainter& p) { trafficSingle(p, kGraphite, true, true); });
    add("traffic-minimise-hover-graphite", 14, 14,
        [](QPainter& p) { trafficSingle(p, kGraphite, false, false); });
    add("traffic-minimise-down-graphite", 14, 14,
        [](QPainter& p) { trafficSingle(p, kGraphite, false, true); });

    // Returns the drawing for one state. The inner function takes down by value because it is kept
    // in the catalogue and runs long after this call has ended; a reference would dangle by then.
    auto menuGlyph = [](bool down) {
        return [down](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(grey(down ? 40 : 95));
            for (int i = 0; i < 3; ++i)
                p.drawRoundedRect(QRectF(5, 6 + 4.5 * i, 12, 2), 1, 1);
        };
    };
    add("prefs-titlebar-menu", 22, 22, menuGlyph(false));
    add("prefs-titlebar-menu-down", 22, 22, menuGlyph(true));

    add("prefs-sourcelist-selected", 245, 40, [](QPainter& p) {
        roundedFill(p, QRectF(0.5, 1.5, 244, 37), 6,
                    vertical(1, 39, QColor(84, 146, 222), QColor(38, 98, 186)), QColor(30, 80, 160));
        p.setPen(QColor(255, 255, 255, 70));
        p.drawLine(QPointF(6, 2.5), QPointF(239, 2.5));
    });
    add("prefs-sourcelist-down", 245, 40, [](QPainter& p) {
        roundedFill(p, QRectF(0.5, 1.5, 244, 37), 6, vertical(1, 39, grey(200), grey(186)), grey(170));
    });
    for (const char* word :
         {"general", "cpu", "memory", "disks", "network", "sensors", "battery", "time", "combined"}) {
        // An owned copy of the word, captured by value in both drawings. Each word yields two
        // entries, for example "prefs-sourcelist-icon-cpu" and
        // "prefs-sourcelist-icon-cpu-selected".
        const QString w = QString::fromLatin1(word);
        c[QStringLiteral("prefs-sourcelist-icon-") + w] =
            Artwork{24, 24, [w](QPainter& p) { sectionIcon(p, w, false); }};
        c[QStringLiteral("prefs-sourcelist-icon-") + w + QStringLiteral("-selected")] =
            Artwork{24, 24, [w](QPainter& p) { sectionIcon(p, w, true); }};
    }

    // The on/off switch: frame, sliding track, handle.
    add("switch-outer", 59, 28, [](QPainter& p) {
        // A ring around the window (x 4, y 5, 51 by 18) the track shows through.
        QPainterPath outer, inner;
        outer.addRoundedRect(QRectF(0.5, 3.5, 58, 21), 10.5, 10.5);
        inner.addRoundedRect(QRectF(4, 5, 51, 18), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(3, 25, grey(150), grey(205)));
        // Subtracting the inner shape leaves a transparent hole, so the frame belongs on top of
        // the track. The brush is then switched off, because stroking the inner edge with a brush
        // still set would fill the hole again.
        p.drawPath(outer.subtracted(inner));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(grey(0, 55), 1));
        p.drawPath(inner);
    });
    add("switch-inner", 86, 28, [](QPainter& p) { switchInner(p, false); });
    add("switch-inner-intl", 86, 28, [](QPainter& p) { switchInner(p, true); });
    // Frame, track and handle are all 28 high and share their vertical measures: window and track
    // span y 5 to 23, and the knob's centre is at 14, halfway between. They therefore line up when
    // laid at the same top.
    auto handle = [](bool down) {
        return [down](QPainter& p) {
            QRadialGradient g(12, 11, 12);
            g.setColorAt(0, grey(down ? 225 : 255));
            g.setColorAt(1, grey(down ? 178 : 210));
            p.setPen(QPen(grey(115), 1));
            p.setBrush(g);
            p.drawEllipse(QRectF(2.5, 4.5, 19, 19));
        };
    };
    add("switch-handle", 24, 28, handle(false));
    add("switch-handle-down", 24, 28, handle(true));
    add("switch-combined", 59, 28, [](QPainter& p) {
        // Has the size of "switch-outer", so it can stand in the switch's place without moving
        // anything.
        roundedFill(p, QRectF(4.5, 5.5, 51, 17), 8.5, vertical(5, 23, grey(246), grey(226)), grey(160));
        p.setFont(helvetica(9, true));
        p.setPen(grey(100));
        p.drawText(QRectF(4, 5, 52, 18), Qt::AlignCenter, QStringLiteral("COMBINED"));
    });

    // Preference-bound controls, light and dark.
    add("ui-checkbox-20", 20, 20, [](QPainter& p) { checkbox(p, false, false, false); });
    // The flags are on, down and dark, in that order: "ui-checkbox-20-on-down" is true, true,
    // false, and the "uidark" names have the last one true.
    add("ui-checkbox-20-on", 20, 20, [](QPainter& p) { checkbox(p, true, false, false); });
    add("ui-checkbox-20-down", 20, 20, [](QPainter& p) { checkbox(p, false, true, false); });
    add("ui-checkbox-20-on-down", 20, 20, [](QPainter& p) { checkbox(p, true, true, false); });
    add("uidark-checkbox-20", 20, 20, [](QPainter& p) { checkbox(p, false, false, true); });
    add("uidark-checkbox-20-on", 20, 20, [](QPainter& p) { checkbox(p, true, false, true); });
    add("uidark-checkbox-20-down", 20, 20, [](QPainter& p) { checkbox(p, false, true, true); });
    add("uidark-checkbox-20-on-down", 20, 20, [](QPainter& p) { checkbox(p, true, true, true); });
    add("ui-popup-20", 60, 20, [](QPainter& p) { popup(p, 60, false, false); });
    add("ui-popup-20-down", 60, 20, [](QPainter& p) { popup(p, 60, true, false); });
    add("uidark-popup-20", 60, 20, [](QPainter& p) { popup(p, 60, false, true); });
    add("uidark-popup-20-down", 60, 20, [](QPainter& p) { popup(p, 60, true, true); });
    add("ui-slider-track", 60, 8, [](QPainter& p) { sliderTrack(p, 60, false); });
    add("uidark-slider-track", 60, 8, [](QPainter& p) { sliderTrack(p, 60, true); });
    add("ui-slider-handle", 22, 22, [](QPainter& p) { sliderHandle(p, false, false); });
    add("ui-slider-handle-down", 22, 22, [](QPainter& p) { sliderHandle(p, true, false); });
    add("uidark-slider-handle", 22, 22, [](QPainter& p) { sliderHandle(p, false, true); });
    add("uidark-slider-handle-down", 22, 22, [](QPainter& p) { sliderHandle(p, true, true); });
    add("ui-colorwell-20-overlay", 40, 20, [](QPainter& p) {
        p.setPen(QPen(grey(130), 1));
        // No fill, since this is laid over a colour that has to show through.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.5, 1.5, 39, 17), 4, 4);
        p.setPen(QPen(grey(255, 110), 1));
        p.drawLine(QPointF(4, 2.5), QPointF(36, 2.5));
    });

    // Buttons.
    add("ui-button-23", 40, 23, [](QPainter& p) { button(p, 40, 23, false, false); });
    add("ui-button-23-down", 40, 23, [](QPainter& p) { button(p, 40, 23, true, false); });
    add("ui-button-20", 40, 20, [](QPainter& p) { button(p, 40, 20, false, false); });
    add("ui-button-20-down", 40, 20, [](QPainter& p) { button(p, 40, 20, true, false); });
    add("uidark-button-20", 40, 20, [](QPainter& p) { button(p, 40, 20, false, true); });
    add("uidark-button-20-down", 40, 20, [](QPainter& p) { button(p, 40, 20, true, true); });
    add("ui-help-button", 22, 22, [](QPainter& p) {
        QRadialGradient g(11, 8, 12);
        g.setColorAt(0, grey(255));
        g.setColorAt(1, grey(224));
        p.setPen(QPen(grey(150), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
        p.setFont(helvetica(13, true));
        p.setPen(grey(90));
        p.drawText(QRectF(1, 1, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
    });

    // Areas, inputs, dividers.
    add("ui-area", 60, 100, [](QPainter& p) { area(p, 60, 100, false, false, false); });
    // The flags are header, footer and darkShadow. The darker shadow raises its alpha from 22 to
    // 50.
    add("ui-area-header", 60, 100, [](QPainter& p) { area(p, 60, 100, true, false, false); });
    add("ui-area-list-header-footer", 60, 100, [](QPainter& p) { area(p, 60, 100, true, true, false); });
    add("ui-area-list-header-footer-darkshadow", 60, 100,
        [](QPainter& p) { area(p, 60, 100, true, true, true); });
    add("ui-input-33", 40, 33,
        [](QPainter& p) { roundedFill(p, QRectF(0.5, 4.5, 39, 24), 4, grey(255), grey(170)); });
    add("textinput-left", 10, 23, [](QPainter& p) {
        // A rounded box 19 wide, of which the 10-pixel picture keeps the left half: round corners
        // at the left, and straight lines running off the cut edge to meet the middle piece.
        QPainterPath path;
        path.addRoundedRect(QRectF(0.5, 0.5, 19, 21), 4, 4);
        p.setClipRect(QRectF(0, 0, 10, 23));
        p.setPen(QPen(grey(170), 1));
        p.setBrush(grey(255));
        p.drawPath(path);
    });
    add("textinput-mid", 10, 23, [](QPainter& p) {
        p.fillRect(QRectF(0, 0.5, 10, 21), grey(255));
        p.setPen(grey(170));
        // The lines at 0.5 and 21.5 match the top and bottom borders of the two end pieces, so the
        // three join without a step. Change one piece's heights and the others must follow.
        p.drawLine(QPointF(0, 0.5), QPointF(10, 0.5));
        p.drawLine(QPointF(0, 21.5), QPointF(10, 21.5));
    });
    add("textinput-right", 10, 23, [](QPainter& p) {
        QPainterPath path;
        // The left piece's box moved 10 to the left, so that its right half falls inside the
        // picture.
        path.addRoundedRect(QRectF(-9.5, 0.5, 19, 21), 4, 4);
        p.setClipRect(QRectF(0, 0, 10, 23));
        p.setPen(QPen(grey(170), 1));
        p.setBrush(grey(255));
        p.drawPath(path);
    });
    add("divider", 20, 2, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 20, 1), grey(200));
        p.fillRect(QRectF(0, 1, 20, 1), grey(255));
    });

    // The options popover: a dark panel with its pointer at the top centre.
    add("ui-popover", 248, 130, [](QPainter& p) {
        QPainterPath shape;
        // The window reaches 17 points above the anchor's point: the pointer's tip is there.
        const QRectF body(8.5, 25.5, 231, 96);
        shape.addRoundedRect(body, 8, 8);
        QPainterPath pointer;
        pointer.moveTo(113, 26);
        pointer.lineTo(124, 16);
        pointer.lineTo(135, 26);
        pointer.closeSubpath();
        // Pointer and body are merged into one outline; stroked separately, the border would cut
        // across the pointer's foot. The pointer's base at 26 reaches half a pixel into the body,
        // which starts at 25.5, so the two shapes overlap and unite cleanly.
        shape = shape.united(pointer);
        p.setPen(Qt::NoPen);
        p.setBrush(grey(0, 60));
        p.drawPath(shape.translated(0, 2));
        p.setPen(QPen(grey(10, 230), 1));
        p.setBrush(vertical(16, 122, QColor(58, 60, 66, 245), QColor(32, 33, 37, 245)));
        p.drawPath(shape);
    });

    // The overlay's panel and the pieces drawn in it.
    add("prefs-overlay", 620, 320, [](QPainter& p) {
        // The margins around the panel leave room for the shadow, which is drawn 3 lower and ends
        // at 312.5 of the 320 rows.
        const QRectF panel(10.5, 8.5, 599, 301);
        roundedFill(p, panel.translated(0, 3), 10, grey(0, 70));
        roundedFill(p, panel, 10, vertical(8, 310, grey(250), grey(232)), grey(140));
    });
    add("installer-darken", 836, 555, [](QPainter& p) { p.fillRect(QRectF(0, 0, 836, 555), grey(20, 110)); });
    add("about-oxtalmenus", 300, 220, [](QPainter& p) {
        roundedFill(p, QRectF(0.5, 0.5, 299, 219), 10, vertical(0, 220, grey(252), grey(232)), grey(170));
        const QColor skin(0, 120, 210);
        // Five bars on a common base: what i % 3 takes off the top it adds to the height, so the
        // bottom stays at 82. The heights are 30, 36, 42, 30 and 36. lighter(100) leaves the first
        // colour as it is, and the last gets 148.
        for (int i = 0; i < 5; ++i)
            roundedFill(p, QRectF(96 + 22 * i, 52 - 6 * (i % 3), 16, 30 + 6 * (i % 3)), 3,
                        QBrush(skin.lighter(100 + 12 * i)));
        p.setFont(helvetica(20, true));
        p.setPen(grey(60));
        p.drawText(QRectF(0, 100, 300, 30), Qt::AlignCenter, QStringLiteral("Oxtal Menus"));
    });
    add("prefs-help-background", 555, 310, [](QPainter& p) {
        roundedFill(p, QRectF(0.5, 0.5, 554, 309), 8, vertical(0, 310, grey(247), grey(238)), grey(205));
    });
    // The names count from 1 and helpTip from 0, so "prefs-help-1" draws index 0.
    for (int i = 0; i < 4; ++i)
        c[QStringLiteral("prefs-help-%1").arg(i + 1)] =
            Artwork{535, 279, [i](QPainter& p) { helpTip(p, i); }};
    add("prefs-help-pageindicator", 19, 19, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(grey(170));
        p.drawEllipse(QRectF(6, 6, 7, 7));
    });
    add("prefs-help-pageindicator-on", 19, 19, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(grey(80));
        p.drawEllipse(QRectF(6, 6, 7, 7));
    });
    return c;
}

Catalogue& catalogue() {
    // Built on the first call and kept for the rest of the run. No picture is drawn at this point;
    // the entries hold just sizes and functions.
    static Catalogue c = builtIn();
    return c;
}

QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> images;
    return images;
}

// Removes at most one extension, and the match is case-sensitive: "divider.png" becomes "divider",
// "divider.PNG" stays whole. Lookup and registration both go through here, so a name with or
// without its extension means the same picture.
QString baseName(const QString& name) {
    for (const char* extension : {".tiff", ".png", ".tif"})
        if (name.endsWith(QLatin1String(extension)))
            return name.chopped(int(qstrlen(extension)));
    return name;
}

} // namespace

// The path is worked out again on each call and not kept. named asks for it when a picture is not
// in the cache.
QString AppImages::resourcesFolder() {
    return resolvePath(QStringLiteral("/Applications/Oxtal Menus.app/Contents/Resources"));
}

QImage AppImages::named(const QString& name) {
    const QString base = baseName(name);
    // An empty name, or one that is nothing but an extension such as ".png", gives a null image.
    if (base.isEmpty())
        return {};
    auto cached = cache().constFind(base);
    if (cached != cache().constEnd())
        return *cached;
    QImage image;
    const QString file = resourcesFolder() + QLatin1Char('/') + base + QStringLiteral(".png");
    if (QFileInfo::exists(file))
        image.load(file);
    // A file that is absent and one that fails to load both leave the image null, so either way
    // the built-in drawing takes over. A file that loads wins over the catalogue, registered
    // entries included.
    if (image.isNull()) {
        const auto art = catalogue().find(base);
        // An unknown name gives a null image and is not remembered, so a later request tries again
        // and finds a file or a registration that has arrived since.
        if (art == catalogue().end())
            return {};
        image = QImage(art->second.width, art->second.height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage's pixels are uninitialised, and the drawings leave parts uncovered, so
        // without this those parts would show garbage.
        image.fill(Qt::transparent);
        // Lives just for this block: painting must be over before the image is copied into the
        // cache and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        art->second.draw(painter);
    }
    // Done before the insert, so that the stored image and the returned one are the same.
    setImageName(image, base);
    cache().insert(base, image);
    return image;
}

void AppImages::registerImage(const QString& name, int width, int height,
                              std::function<void(QPainter&)> draw) {
    // Fetching the catalogue builds it if need be, so the built-in entries are in place first and
    // the new one replaces its namesake. width and height must be above zero, or named has no
    // image to paint on, and draw must hold a function, since calling an empty one throws.
    catalogue()[baseName(name)] = Artwork{width, height, std::move(draw)};
    // Without this a picture already requested would keep its old look. Copies handed out earlier
    // are not changed; their holders have to ask again.
    cache().remove(baseName(name));
}

} // namespace OXT_NS
