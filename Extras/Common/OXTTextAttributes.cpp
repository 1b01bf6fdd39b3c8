#include "OXTTextAttributes.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace OXT_NS {

namespace {

int drawFlags(const std::optional<Qt::Alignment>& alignment) {
    Qt::Alignment flags = alignment ? *alignment : Qt::Alignment(Qt::AlignLeft);
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    // The platform draws a string from the top of its rectangle.
    if (!(flags & Qt::AlignVertical_Mask))
        flags |= Qt::AlignTop;
    return int(flags);
}

// Measuring lays a string out as drawing does, from the font itself rather than a painter's, with
// no rectangle to stop at, and without the bidirectional analysis: that leaves a string of
// left-to-right and neutral characters as it is.
constexpr int kMeasuring = -1;

// A string laid out once and drawn as often as it is asked for: the bar's strings (and their
// shadows) come back paint after paint, and shaping them is the costliest part of a paint.
//
// The layout is what QPainter::drawText(rect, flags, text) builds for itself each time: the same
// character substitutions, one line per line break, lines stacked on whole pixels, and as many
// lines as fit in the rectangle's height. Where it goes in the rectangle is worked out per draw,
// the same way, so only the string, the painter's font (resolved for its device) and direction,
// the rectangle's height and the flags decide a layout.
struct LaidOutString {
    QString text;
    QFont font;
    int dpi = 0;
    qreal rectHeight = 0;
    int flags = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;
};

// Font files added or removed change which faces a font resolves to: every cache is dropped then.
std::atomic<unsigned> fontGeneration{0};
std::atomic<QCoreApplication*> watchedApplication{nullptr};

void watchFontDatabase() {
    QCoreApplication* const app = QCoreApplication::instance();
    if (watchedApplication.load(std::memory_order_acquire) == app)
        return;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (watchedApplication.load(std::memory_order_relaxed) == app)
        return;
    if (auto* guiApp = qobject_cast<QGuiApplication*>(app))
        QObject::connect(guiApp, &QGuiApplication::fontDatabaseChanged, [] { ++fontGeneration; });
    ++fontGeneration;
    watchedApplication.store(app, std::memory_order_release);
}

// A handful of strings per thread, the most recently used first.
class LayoutCache {
public:
    ~LayoutCache() {
        // After the application is gone its font engines are too: leave the layouts be.
        if (!QCoreApplication::instance())
            for (LaidOutString& entry : _entries)
                (void)entry.layout.release();
    }

    const LaidOutString* find(const QString& text, const QFont& font, int dpi, qreal rectHeight, int flags,
                              Qt::LayoutDirection direction) {
        const unsigned generation = fontGeneration.load(std::memory_order_relaxed);
        if (generation != _generation) {
            for (LaidOutString& entry : _entries)
                entry = LaidOutString{};
            _generation = generation;
        }
        for (size_t i = 0; i < _entries.size(); ++i) {
            LaidOutString& entry = _entries[i];
            if (!entry.layout)
                break;
            if (entry.text == text && entry.rectHeight == rectHeight && entry.flags == flags &&
                entry.direction == direction && entry.dpi == dpi && entry.font == font) {
                std::rotate(_entries.begin(), _entries.begin() + i, _entries.begin() + i + 1);
                return &_entries.front();
            }
        }
        std::rotate(_entries.begin(), _entries.end() - 1, _entries.end());
        LaidOutString& entry = _entries.front();
        entry = LaidOutString{};
        entry.text = text;
        entry.font = font;
        entry.dpi = dpi;
        entry.rectHeight = rectHeight;
        entry.flags = flags;
        entry.direction = direction;
        layOut(entry);
        return &entry;
    }

private:
    static void layOut(LaidOutString& entry) {
        QString text = entry.text;
        for (QChar& c : text) {
            if (c == u'\r' || c == u'\t')
                c = u' ';
            else if (c == u'\n')
                c = QChar::LineSeparator;
        }
        entry.layout = std::make_unique<QTextLayout>(text, entry.font);
        QTextOption option;
        option.setTextDirection(entry.direction);
        const bool justified = entry.flags != kMeasuring && (entry.flags & Qt::AlignJustify);
        option.setAlignment(justified ? Qt::AlignJustify : Qt::AlignLeft);
        entry.layout->setTextOption(option);
        entry.layout->setCacheEnabled(true);

        const qreal leading = QFontMetricsF(entry.font).leading();
        qreal height = -leading;
        qreal width = 0;
        entry.layout->beginLayout();
        for (;;) {
            QTextLine line = entry.layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(0x01000000);
            height += leading;
            height = std::ceil(height);
            line.setPosition(QPointF(0., height));
            height += line.ascent() + line.descent();
            width = qMax(width, line.naturalTextWidth());
            if (height >= entry.rectHeight)
                break;
        }
        entry.layout->endLayout();
        entry.width = width;
        entry.height = height;
    }

    std::array<LaidOutString, 16> _entries;
    unsigned _generation = 0;
};

LayoutCache& layoutCache() {
    thread_local LayoutCache cache;
    return cache;
}

// Whether `text` holds no character that reads right to left or sets a direction of its own.
bool isPlainLeftToRight(const QString& text) {
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirWS:
        case QChar::DirON:
        case QChar::DirB:
        case QChar::DirS:
        case QChar::DirBN:
        case QChar::DirNSM:
            break;
        default:
            return false;
        }
    }
    return true;
}

bool measuresLikeFontMetrics(const QString& text) {
    return !text.isEmpty() && !text.contains(QChar(0x9c)) && isPlainLeftToRight(text);
}

// Whether `draw` may lay the string out itself and still draw what drawText draws: the raster
// engine, left to right, a font without lines of its own and no length variants.
bool drawsLikeDrawText(const QPainter& painter, const QString& text) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.device())
        return false;
    // A painter left to decide (an image's) reads a plain left-to-right string left to right.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if (direction != Qt::LeftToRight && !(direction == Qt::LayoutDirectionAuto && isPlainLeftToRight(text)))
        return false;
    const QFont& font = painter.font();
    if (font.underline() || font.overline() || font.strikeOut())
        return false;
    return !text.contains(QChar(0x9c));
}

void drawLaidOut(QPainter& painter, const LaidOutString& laidOut, const QRectF& rect, int flags) {
    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = rect.height() - laidOut.height;
    else if (flags & Qt::AlignVCenter)
        yoff = (rect.height() - laidOut.height) / 2;
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = rect.width() - laidOut.width;
    else if (flags & Qt::AlignHCenter)
        xoff = (rect.width() - laidOut.width) / 2;
    const QRectF bounds(rect.x() + xoff, rect.y() + yoff, laidOut.width, laidOut.height);
    const bool clip = !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < laidOut.layout->lineCount(); ++i) {
        const QTextLine line = laidOut.layout->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = rect.width() - advance;
        else if (flags & Qt::AlignHCenter)
            xoff = (rect.width() - advance) / 2;
        line.draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    }
    if (clip)
        painter.restore();
}

} // namespace

QSizeF OXTTextAttributes::sizeOfString(const QString& text) const {
    // The shadow is drawn beside the text and takes no room of its own.
    if (!measuresLikeFontMetrics(text))
        return QFontMetricsF(font).size(0, text);
    watchFontDatabase();
    const LaidOutString* laidOut = layoutCache().find(
        text, font, kMeasuring, std::numeric_limits<qreal>::infinity(), kMeasuring, Qt::LeftToRight);
    return QSizeF(laidOut->width, laidOut->height);
}

void OXTTextAttributes::draw(QPainter& painter, const QRectF& rect, const QString& text) const {
    if (text.isEmpty())
        return;
    const int flags = drawFlags(alignment);
    // The offset's y grows upwards; the painter's grows downwards.
    const QRectF shadowRect = shadow ? rect.translated(shadow->offset.x(), -shadow->offset.y()) : QRectF();
    painter.save();
    painter.setFont(font);
    if (drawsLikeDrawText(painter, text)) {
        watchFontDatabase();
        const LaidOutString* laidOut =
            layoutCache().find(text, painter.font(), painter.device()->logicalDpiY(), rect.height(), flags,
                               painter.layoutDirection());
        if (shadow) {
            painter.setPen(shadow->color);
            drawLaidOut(painter, *laidOut, shadowRect, flags);
        }
        painter.setPen(color);
        drawLaidOut(painter, *laidOut, rect, flags);
    } else {
        if (shadow) {
            painter.setPen(shadow->color);
            painter.drawText(shadowRect, flags, text);
        }
        painter.setPen(color);
        painter.drawText(rect, flags, text);
    }
    painter.restore();
}

} // namespace OXT_NS
