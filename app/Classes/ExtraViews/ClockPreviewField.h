#pragma once

// The live preview of a clock format in the time settings: the token list stored under its key
// ("ClockDisplayMode" or "WorldClockDisplayMode") drawn as the menu-bar clock draws it, at the
// present time, on a piece of the menu bar. Unlike the bar it starts 21 points in, keeps whole
// points, never blinks its separators, shows the calendar page of day 1 and the dark moon, and
// says the fuzzy time in English words. The world-clock list is drawn with the same rules at the
// local time.

#include "OXTNamespace.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

namespace OXT_NS {

class OxtalTimeMenuExtraView;

class ClockPreviewField : public QWidget {
    Q_OBJECT
public:
    explicit ClockPreviewField(QWidget* parent = nullptr);
    ~ClockPreviewField() override;

    QString key() const { return _key; }
    void setKey(const QString& key);

    // The fuzzy time of now, and its words at any hour and minute ("quarter to five",
    // "Midnight").
    QString fuzzyClock() const;
    static QString fuzzyWords(int hour, int minute);
    // "midnight" for 0 and 24, else "twelve", "one" ... "eleven".
    static QString nameForHour(int hour);

    // Draws the clock (and the ground when asked) and answers where it ended.
    double drawClock(QPainter& painter, bool ground);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _key;
    // The bar's clock view lends its text attributes.
    std::unique_ptr<OxtalTimeMenuExtraView> _bar;
};

} // namespace OXT_NS
