/*
 * Draws the sensors item in the menu bar and works out its width. Measuring (size) and drawing
 * (paintEvent) take the same path: display codes from the preferences, then the texts, then
 * layoutFor, which measures the texts and has sensorsDisplayLayout place them. Both end in
 * setWidth, which tells the menu extra when the width has changed. Positions count from the bottom
 * edge and are converted to Qt's top-down coordinates just before drawing.
 */
#include "OXTSensorsMenuExtraView.h"
#include "PreferenceLists.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "DisplayModeList.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "OXTSensorsSMART.h"
#include "SensorsTexts.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>

#include <algorithm>

namespace OXT_NS {

namespace {

const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");
const QString kFontSize = QStringLiteral("TempFontSize");

} // namespace

OXTSensorsMenuExtraView::OXTSensorsMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

// The preference store calls the lambda to build a set it does not hold yet, under the name it
// passes in. The normal and the selected set have separate names, so opening the menu switches
// between them without rebuilding either.
std::optional<OXTTextAttributes> OXTSensorsMenuExtraView::textAttributes() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    return prefs->cachedTextAttributes(
        QStringLiteral("SensorsTextAttributes"), QStringLiteral("SensorsTextAttributesSelected"),
        isMenuDown(), [&](const QString& name, bool selected) {
            // The selected text gets an empty shadow colour name where the normal text names
            // "TempShadowColor".
            if (selected)
                prefs->percentageText(name, kFontSize, kSelectedTextColor, QString());
            else
                prefs->percentageText(name, kFontSize, QStringLiteral("TempColor"),
                                      QStringLiteral("TempShadowColor"));
        });
}

std::optional<OXTTextAttributes> OXTSensorsMenuExtraView::stackedAttributes() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    return prefs->cachedTextAttributes(QStringLiteral("SensorsStackedTextAttributes"),
                                       QStringLiteral("SensorsStackedTextAttributesSelected"), isMenuDown(),
                                       [&](const QString& name, bool selected) {
                                           if (selected)
                                               prefs->stackedText(name, kSelectedTextColor, QString());
                                           else
                                               prefs->stackedText(name, QStringLiteral("TempColor"),
                                                                  QStringLiteral("TempShadowColor"));
                                       });
}

QString OXTSensorsMenuExtraView::valueForSensor(const SensorStatCollectorItem* item) {
    if (!item)
        return QStringLiteral("-");
    return sensorsMenubarValueText(item->type(), item->value(), sensorsTemperatureType());
}

// The collector is asked before the drive reader, so a key known to both shows the collector's
// value. The exists checks keep a mere text lookup from creating either shared object.
QString OXTSensorsMenuExtraView::textForKey(const QString& key) {
    if (SensorsStatCollector::exists())
        if (const SensorStatCollectorItem* item =
                SensorsStatCollector::sharedSensorCollector()->sensorItemWithKey(key))
            return valueForSensor(item);
    if (OXTSensorsSMART::exists())
        if (const auto drive = OXTSensorsSMART::sharedSMART()->sensorWithKey(key))
            return sensorsTemperatureText(OXTSensorsSMART::celsiusOf(*drive).value_or(0),
                                          sensorsTemperatureType());
    return QStringLiteral("-");
}

QStringList OXTSensorsMenuExtraView::chosenKeys() {
    const QVariant chosen = OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("SensorsMenubar"));
    // Until the user chooses, the model's main temperature shows (a list, even an empty one, is
    // a choice), as the discovery found it: the bar never reads the SMC while discovery does.
    if (!chosen.isValid())
        return SensorsStatCollector::exists()
                   ? SensorsStatCollector::sharedSensorCollector()->defaultSensorKeys()
                   : QStringList();
    QStringList keys;
    for (const QVariant& key : boundedList(chosen, kMostChosenItems, "SensorsMenubar"))
        keys << key.toString();
    return keys;
}

QStringList OXTSensorsMenuExtraView::chosenTexts() {
    QStringList texts;
    for (const QString& key : chosenKeys())
        texts << textForKey(key);
    return texts;
}

// A text source replaces the chosen sensors completely, so neither the preferences nor the
// collector is asked for texts while one is set.
QStringList OXTSensorsMenuExtraView::shownTexts() const {
    return _textSource ? _textSource() : chosenTexts();
}

int OXTSensorsMenuExtraView::lineTextY() {
    // The cast drops any fraction: an offset of 0.5 gives 3.5 and so 3.
    return int(OXTPreferences::sharedPrefs()->offsetForFont(kFontSize) + 3);
}

void OXTSensorsMenuExtraView::drawSensorText(QPainter& painter, const QString& text, const QPointF& at,
                                             bool stacked) {
    const OXTTextAttributes attributes =
        (stacked ? stackedAttributes() : textAttributes()).value_or(OXTTextAttributes{});
    const QSizeF size = sizeOfString(attributes, text);
    // The rectangle is given from the bottom and turned over for Qt. In a view 22 high, a text 14
    // high at y 3 gets its top edge at 22 - 3 - 14 = 5.
    attributes.draw(painter, unflippedRect(QRectF(at, size), height()), text);
}

namespace {

QList<int> displayCodes() {
    return displayModeCodes(
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("SensorsDisplayMode")).toString());
}

// Lets the callers skip the sensor lookups when just images are shown.
bool showsTexts(const QList<int>& codes) {
    return codes.contains(SensorsDisplayText) || codes.contains(SensorsDisplayStacked);
}

} // namespace

SensorsDisplayLayout OXTSensorsMenuExtraView::currentLayout() {
    const QList<int> codes = displayCodes();
    return layoutFor(codes, showsTexts(codes) ? shownTexts() : QStringList());
}

// Each width list keeps the order of the texts, since a placement refers back to its text by
// index. A list stays empty when its display code is absent; with both codes present, every text
// is measured twice, once in each set of attributes.
SensorsDisplayLayout OXTSensorsMenuExtraView::layoutFor(const QList<int>& codes, const QStringList& texts) {
    QList<double> lineWidths, stackedWidths;
    if (codes.contains(SensorsDisplayText)) {
        const OXTTextAttributes attributes = textAttributes().value_or(OXTTextAttributes{});
        for (const QString& text : texts)
            lineWidths << sizeOfString(attributes, text).width();
    }
    if (codes.contains(SensorsDisplayStacked)) {
        const OXTTextAttributes attributes = stackedAttributes().value_or(OXTTextAttributes{});
        for (const QString& text : texts)
            stackedWidths << sizeOfString(attributes, text).width();
    }
    return sensorsDisplayLayout(codes, lineWidths, stackedWidths, lineTextY());
}

double OXTSensorsMenuExtraView::size() {
    // Goes through setWidth, so merely asking for the size can also notify the menu extra.
    setWidth(currentLayout().width);
    // An empty layout of width 0 still reports 1.
    return std::max(_width, 1.0);
}

void OXTSensorsMenuExtraView::setWidth(double width) {
    if (width == _width)
        return;
    // Stored before updateSize, so if that call asks for size again, the same width comes out and
    // the check above ends the round.
    _width = width;
    if (_extra)
        _extra->updateSize();
}

void OXTSensorsMenuExtraView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QList<int> codes = displayCodes();
    // The texts are fetched once and used for both layout and drawing. A second fetch could return
    // other values, and the text indices and widths in the layout would no longer match.
    const QStringList texts = showsTexts(codes) ? shownTexts() : QStringList();
    const SensorsDisplayLayout layout = layoutFor(codes, texts);
    const bool down = isMenuDown();
    for (const SensorsImagePlacement& image : layout.images) {
        const QString name = image.item == SensorsDisplayLabel ? QStringLiteral("menubar-label-sensors")
                                                               : QStringLiteral("menubar-fan");
        // While the menu is down the white variant is used, for example "menubar-fan-white.tiff"
        // in place of "menubar-fan.tiff".
        const QImage picture =
            imageNamed(name + (down ? QStringLiteral("-white.tiff") : QStringLiteral(".tiff")));
        // Images stand 2 above the bottom edge, whatever their height.
        drawAtPoint(painter, picture, unflippedPoint(QPointF(image.x, 2), picture.height(), height()));
    }
    if (!layout.texts.isEmpty()) {
        // Both sets of attributes are fetched once before the loop, as one layout can mix one-line
        // and stacked texts.
        const OXTTextAttributes line = textAttributes().value_or(OXTTextAttributes{});
        const OXTTextAttributes stacked = stackedAttributes().value_or(OXTTextAttributes{});
        for (const SensorsTextPlacement& placement : layout.texts) {
            // QList::value gives an empty string for an index outside the list, where operator[]
            // would be undefined.
            const QString text = texts.value(placement.text);
            const OXTTextAttributes& attributes = placement.stacked ? stacked : line;
            const QSizeF size = sizeOfString(attributes, text);
            attributes.draw(painter, unflippedRect(QRectF(QPointF(placement.x, placement.y), size), height()),
                            text);
        }
    }
    // Comes after the drawing and uses the layout just drawn. Values that changed since the last
    // size call can make the texts wider or narrower, and this is where the menu extra learns of
    // it.
    setWidth(layout.width);
}

} // namespace OXT_NS
