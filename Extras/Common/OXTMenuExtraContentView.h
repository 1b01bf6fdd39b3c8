#pragma once

// The base of every module's menu-bar view: 22 points high, as wide as its `size`. The hosting
// extra sums the sizes of its modules' views to lay out the bar.
//
// It draws what the module views share: a percentage text, a two-line used/free text, and three
// small graphs from GraphSeries lists (a history graph over a stretchable well, a pie and a
// vertical bar), with the graph opacity of "MenubarGraphOpacity" and white artwork while the
// extra's menu is open. Geometry is given as the system gives it, from the bottom-left corner of
// the view; subclasses call the drawers from their paintEvent with their painter.

#include "OXTNamespace.h"

#include "GraphSeries.h"
#include "OXTTextAttributes.h"

#include <QBrush>
#include <QImage>
#include <QList>
#include <QPaintEvent>
#include <QPolygonF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QPainterPath;

namespace OXT_NS {

class OXTMenuExtra;
class TLVImage;

class OXTMenuExtraContentView : public QWidget {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: - keeps the hosting extra (not owned).
    OXTMenuExtraContentView(const QRect& frame, OXTMenuExtra* extra);
    ~OXTMenuExtraContentView() override;

    OXTMenuExtra* extra() const { return _extra; }

    // ---- Hooks ---------------------------------------------------------------------------
    // The view's current width in points (this hides QWidget::size; use QWidget::size() for that).
    virtual double size();
    // Moves the percentage text up (positive) or down.
    virtual int percentageOffset() { return 0; }
    // Nothing draws with the platform's default attributes.
    virtual std::optional<OXTTextAttributes> percentageAttributes() { return std::nullopt; }
    // The lower (free) and upper (used) line of the used/free text.
    virtual std::optional<OXTTextAttributes> freeAttributes() { return std::nullopt; }
    virtual std::optional<OXTTextAttributes> usedAttributes() { return std::nullopt; }

    // ---- Shared drawing --------------------------------------------------------------------
    // The text in the rectangle at (offset, percentageOffset + 3) as large as "100%".
    void drawPecentage(QPainter& painter, const QString& text, int offset);
    // The size of "100%" with percentageAttributes: the width views reserve for a percentage.
    QSizeF sizeForPercentageAttributes();
    // The size of `text` with `attributes`, measured once and kept (see dropCaches).
    QSizeF sizeOfString(const OXTTextAttributes& attributes, const QString& text);
    // "MenubarGraphOpacity": the opacity of all graph artwork.
    float alpha() const;
    // The used value on the upper line and the free value on the lower, both ending at offset + 40
    // (offset + 52 with the "U:"/"F:" labels).
    void drawUsed(QPainter& painter, const QString& used, const QString& free, bool label, int offset);
    // A filled area per series, one point per value, over the well (offset, 2, width + 2, 19).
    void drawHistoryGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values,
                                    int width);
    // Slices clockwise from 12 o'clock in the disc of radius 7.5 around (offset + 8.5, 11.5).
    void drawPieGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values);
    // A bar 7 points wide and up to 15 high from (offset + 1, 4).
    void drawVerticalGraphWithOffset(QPainter& painter, int offset, const QList<GraphSeries>& values);

    // The view keeps what its drawing made once: the graph wells stretched to each width and
    // state, the fills of the gradients, the sizes of its texts. Each is kept by everything it
    // was made from, so it is never out of date; dropping them (when a preference or the menu
    // state changes) only keeps them few.
    virtual void dropCaches();
    // A live sample arrived: whether the picture changes with it. A view that keeps no record
    // of what it last drew always says so.
    virtual bool sampleChangesPicture() { return true; }
    // What a live sample can change in the picture: the menu bar repaints only that, and what
    // lies outside stays as the last drawing left it. The whole view, unless the view knows
    // which of its parts never move with the samples.
    virtual QRegion liveSampleRegion() { return rect(); }
    // Paints `region` (the view's coordinates) straight into the buffer of the view's window and
    // puts it on the display, leaving there what repaint(region) would, without a round through
    // the widgets' repaint machinery: for a view that draws through drawContent, alone in its
    // host over the host's backdrop, in a window on the display, at pixel ratio 1. False when it
    // cannot, and nothing was painted (repaint instead).
    bool paintNow(const QRegion& region);

    // The shared artwork of that name (imageNamed) in the premultiplied form, kept: drawing it
    // then blends directly rather than converting every pixel on every drawing. Null when the
    // artwork cannot be found (looked for again next time).
    // At an opacity below 1, that artwork kept faded as a painter at that opacity fades it.
    QImage artwork(const QString& name, float opacity = 1);

    // In the menu bar a view keeps what its drawing reads from the preferences (its settings,
    // colours and the graph opacity) until dropCaches, which its module calls on every change of
    // its own or the global preferences. Off by default: a view drawn elsewhere (the previews of
    // the preferences) reads them afresh on every drawing.
    void setKeepsPreferences(bool keep);
    bool keepsPreferences() const { return _keepsPreferences; }

protected:
    // A view whose paintEvent draws only through drawContent, with a painter on itself and the
    // event's region, says so: paintNow then draws it with a painter of its own.
    virtual bool drawsThroughContent() const { return false; }
    virtual void drawContent(QPainter& painter, const QRegion& region);

    // Whether a paint event reaches every pixel of the view, so what it draws is all that shows.
    // (QRegion::contains(QRect) only tells whether the two overlap.)
    bool paintsWholeView(const QPaintEvent* event) const { return event && paintsWholeView(event->region()); }
    bool paintsWholeView(const QRegion& region) const { return QRegion(rect()).subtracted(region).isEmpty(); }
    // The value in `slot`, read into it first when it is empty or the view keeps no preferences.
    template <typename T, typename Read> const T& kept(std::optional<T>& slot, Read&& read) const {
        if (!slot || !_keepsPreferences)
            slot = read();
        return *slot;
    }

    // While the extra's menu is open the graphs draw their white artwork.
    bool isMenuDown() const;

    OXTMenuExtra* _extra;

private:
    void makeGraphBackgrounds();
    // `source` stretched to `size` at the painter's pixel ratio, at `opacity` (kept faded, so a
    // painter at full opacity puts it down as one plain blend).
    const QImage& stretched(const TLVImage* source, const QSize& size, qreal ratio, float opacity = 1);
    // A graph's well or overlay: `source` stretched over `rect` at `opacity`.
    void drawWell(QPainter& painter, const TLVImage* source, const QRectF& rect, const QSize& size,
                  float opacity);
    // The artwork of that name at `opacity`, its bottom two points above the view's, at x0.
    void drawArtwork(QPainter& painter, const QString& name, qreal x0, float opacity);
    void fillSeries(QPainter& painter, const QPainterPath& path, const GraphSeries& series, bool bottomToTop);
    // The same for an outline of straight lines: the same pixels, without building a path.
    void fillSeries(QPainter& painter, const QPolygonF& outline, const GraphSeries& series, bool bottomToTop);
    // The brush that fills a series (its gradient kept).
    QBrush seriesBrush(const GraphSeries& series, bool bottomToTop);

    struct StretchedImage {
        const TLVImage* source;
        QSize size;
        qreal ratio;
        float opacity;
        QImage image;
    };
    struct TextSize {
        OXTTextAttributes attributes;
        QString text;
        QSizeF size;
    };
    struct GradientFill {
        QColor start, end;
        bool bottomToTop;
        QBrush brush;
    };
    std::vector<StretchedImage> _stretched;
    std::vector<TextSize> _textSizes;
    std::vector<GradientFill> _gradients;
    struct Artwork {
        QString name;
        float opacity;
        QImage image;
    };
    std::vector<Artwork> _artwork;
    QPolygonF _outline; // the history graph's, kept from one drawing to the next
    // paintNow's view of the window's buffer: the view's part of it, as an image of the view's
    // size over the same pixels, kept (and its painting engine with it) while the buffer, the
    // view's place and size stay the same.
    QImage _inWindow;
    bool _keepsPreferences = false;
    mutable std::optional<float> _alpha;

    // Made on first use from the shared artwork; they live as long as the view.
    std::unique_ptr<TLVImage> graphBackground;
    std::unique_ptr<TLVImage> graphBackgroundOverlay;
    std::unique_ptr<TLVImage> graphBackgroundWhite;
};

} // namespace OXT_NS
