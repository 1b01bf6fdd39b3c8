#pragma once

// The clock in the menu bar: the tokens of "ClockDisplayMode" drawn left to right, text runs in
// the clock's font, a moon picture 20 points wide and a calendar page 19 points wide, icons set
// 4 points after whatever comes before them. The module's timer calls `update` at every whole
// second (whole minute for a face without seconds) and repaints only when the clock would draw
// something else than it drew last; the
// width drawn last is the view's size, and a change of it lays the bar out again.

#include "OXTNamespace.h"

#include "ClockFormat.h"
#include "OXTMenuExtraContentView.h"

#include <QColor>

#include <memory>
#include <optional>

namespace OXT_NS {

class MoonPhaseView;
class OXTTimeModule;

class OxtalTimeMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra:module: (the module passes 0, 0, 20, 22).
    OxtalTimeMenuExtraView(const QRect& frame, OXTMenuExtra* extra, OXTTimeModule* module);
    ~OxtalTimeMenuExtraView() override;

    // The time is now; separators blink with the flash state, toggled at every call. True when
    // the clock's runs, icons or calendar day differ from those painted last.
    bool update();
    // Whether the face may change at every second (it shows seconds, or its separators blink);
    // else it changes only when a minute turns.
    bool changesEverySecond() const;
    double size() override;

    double time() const { return _time; }
    void setTime(double time) { _time = time; }
    int flashState() const { return _flashState; }
    double drawnWidth() const { return _width; }

    QString fuzzyClock() const;
    QString week() const;
    std::optional<OXTTextAttributes> attributes();
    std::optional<OXTTextAttributes> attributesSelected();

    MoonPhaseView* moon() const { return _moon.get(); }

    // Walks the tokens as drawing does; paints when given a painter. Returns the width (not rounded).
    double drawClock(QPainter* painter);
    void drawCalendarAtOffset(QPainter& painter, int x, const QString& token);
    // The band colour of a coloured calendar-page token ("___ICON__RED___" ...), nothing for the
    // black page and every other token.
    static std::optional<QColor> pageColour(const QString& token);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<OXTTextAttributes> cachedAttributes(const QString& key, bool selected);
    QList<ClockPiece> piecesNow() const;
    // The day a calendar page shows, 0 without one.
    int pageDay(const QList<ClockPiece>& pieces) const;

    double _time = 0;
    int _flashState = 0;
    double _width = 0;
    QList<ClockPiece> _painted;
    int _paintedDay = 0;
    bool _hasPainted = false;
    std::unique_ptr<MoonPhaseView> _moon;
    OXTTimeModule* _module;
};

} // namespace OXT_NS
