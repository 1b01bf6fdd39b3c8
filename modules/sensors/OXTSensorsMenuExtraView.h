#pragma once

// The sensors module's item in the menu bar: the label, a fan icon, the chosen sensors'
// values ("SensorsMenubar": SMC keys, or drive keys of the drive-temperature reader) on one
// line or stacked two to a column, in the order "SensorsDisplayMode" names; until the user
// chooses, the model's default sensors. The layout is
// worked out afresh from the collector and the preferences on every `size` and drawing; only
// the sizes of the texts are kept, per text, for as long as their attributes stay the same.

#include "OXTNamespace.h"

#include "OXTMenuExtraContentView.h"
#include "SensorsDisplayItem.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace OXT_NS {

class SensorStatCollectorItem;

class OXTSensorsMenuExtraView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: (the module passes 0, 0, 20, 22).
    OXTSensorsMenuExtraView(const QRect& frame, OXTMenuExtra* extra);

    // The larger of the width worked out afresh and 1.
    double size() override;
    double width() const { return _width; }

    // "SensorsTextAttributes" and "SensorsStackedTextAttributes" (the "Selected" sets while
    // the menu is down), built into the preference store's cache when missing.
    std::optional<OXTTextAttributes> textAttributes();
    std::optional<OXTTextAttributes> stackedAttributes();

    // The value text of a sensor item; "-" for none.
    static QString valueForSensor(const SensorStatCollectorItem* item);
    // The text of one chosen key: its present sensor, else its drive, else "-".
    static QString textForKey(const QString& key);
    // The chosen sensors' keys: "SensorsMenubar", or the model's default sensors while it is
    // not set.
    static QStringList chosenKeys();
    // The texts of the chosen sensors, in their order.
    static QStringList chosenTexts();

    SensorsDisplayLayout currentLayout();

    // The texts the bar shows: the chosen sensors', or the source's while one is set (the
    // settings previews and tests show fixed samples through the bar's own drawing).
    using TextSource = std::function<QStringList()>;
    void setTextSource(TextSource source) { _textSource = std::move(source); }
    QStringList shownTexts() const;
    // Where one-line texts stand: the font's offset + 3 above the bottom.
    static int lineTextY();
    // One text in the one-line or the stacked attributes, its lower left corner at `at`
    // (x from the left, y above the bottom).
    void drawSensorText(QPainter& painter, const QString& text, const QPointF& at, bool stacked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SensorsDisplayLayout layoutFor(const QList<int>& codes, const QStringList& texts);
    void setWidth(double width);

    double _width = kSensorsMinimumWidth;
    TextSource _textSource;
};

} // namespace OXT_NS
