/*
 * Draws the batteries' labels, texts and symbols in the menu bar and keeps the extra's width in
 * step with them. Both measuring and painting go through currentLayout, which reads the shared
 * collector and the preferences and hands plain widths and item codes to batteryDisplayLayout.
 * Painting then turns each placement back into its battery by index, so both must skip the same
 * items in the same order. A changed width is stored and passed to the extra, whether it was found
 * while measuring or while painting.
 */
#include "OXTBatteryMenuExtraView.h"
#include "PreferenceLists.h"

#include "BatteryTexts.h"
#include "DisplayModeList.h"
#include "OXTMenuExtra.h"
#include "OXTPreferences.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace OXT_NS {

namespace {

const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");
const QString kPercentageFontSize = QStringLiteral("BatteryPercentageFontSize");
const QString kTimeFontSize = QStringLiteral("BatteryTimeFontSize");

// The artwork of one orientation of the symbol.
struct SymbolImages {
    const char* stem; // "menubar-battery-vertical" or "menubar-battery-horizontal"
    QPointF outline;  // from the symbol's offset
    QPointF fill;
    int levels; // N: the fill's extent in points along its axis
    bool vertical;
    // With the role "red" the vertical symbol gives "menubar-battery-vertical-red.tiff"; without a
    // role the name is that of the plain outline.
    QString image(const char* role = nullptr) const {
        QString name = QLatin1String(stem);
        if (role)
            name += QLatin1Char('-') + QLatin1String(role);
        return name + QStringLiteral(".tiff");
    }
};
const SymbolImages kVertical{"menubar-battery-vertical", {0, 2}, {1, 4}, 13, true};
const SymbolImages kHorizontal{"menubar-battery-horizontal", {0, 1}, {1, 6}, 17, false};
// The fill's extent across its axis, indexed by whether the symbol is vertical.
constexpr int kFillThickness[] = {9, 7}; // horizontal, vertical

// Both attribute sets of one text under their cache keys, built when missing; the one for the
// menu's state.
std::optional<OXTTextAttributes> cachedAttributes(bool menuDown, const QString& key, const QString& fontKey,
                                                  const QString& colorKey, const QString& shadowKey) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Each text has two cache entries, for example "BatPercentageAttributes" and
    // "BatPercentageAttributesSelected". The callback gets the name of the entry to build and
    // whether it is the selected one.
    return prefs->cachedTextAttributes(
        key, key + QStringLiteral("Selected"), menuDown, [&](const QString& name, bool selected) {
            // The selected set takes the common selected-text colour in place of the text's own
            // colour and shadow keys; the font size key is the same in both.
            if (selected)
                prefs->percentageText(name, fontKey, kSelectedTextColor, QString());
            else
                prefs->percentageText(name, fontKey, colorKey, shadowKey);
        });
}

double textWidth(const std::optional<OXTTextAttributes>& attributes, const QString& text) {
    // Missing attributes are measured with default ones, the same fallback the drawing uses, so
    // the room reserved fits the text drawn.
    return attributes.value_or(OXTTextAttributes{}).sizeOfString(text).width();
}

} // namespace

OXTBatteryMenuExtraView::OXTBatteryMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

std::optional<OXTTextAttributes> OXTBatteryMenuExtraView::percentageAttributes() {
    return cachedAttributes(isMenuDown(), QStringLiteral("BatPercentageAttributes"), kPercentageFontSize,
                            QStringLiteral("BatteryPercentageColor"),
                            QStringLiteral("BatteryPercentageShadowColor"));
}

std::optional<OXTTextAttributes> OXTBatteryMenuExtraView::timeAttributes() {
    return cachedAttributes(isMenuDown(), QStringLiteral("BatTimeAttributes"), kTimeFontSize,
                            QStringLiteral("BatteryTimeColor"), QStringLiteral("BatteryTimeShadowColor"));
}

QStringList OXTBatteryMenuExtraView::currentModesForBattery(const BatteryStatCollectorItem& battery) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // A hidden UPS gets an empty list instead of being left out of the groups. It takes no room,
    // but still holds its index, which paintEvent relies on.
    if (battery.type() == BatteryItemPowerSource &&
        prefs->boolForKey(QStringLiteral("BatteryHideUPSFromMenubar")))
        return {};
    QString key = QStringLiteral("BatteryDisplayMode");
    // With customized states, every state other than charging and charged uses the draining list,
    // including not charging and unknown ones. Without them, one list serves all states.
    if (prefs->boolForKey(QStringLiteral("BatteryCustomizeStates"))) {
        if (battery.state() == BatteryStateCharging)
            key = QStringLiteral("BatteryDisplayModeCharging");
        else if (battery.state() == BatteryStateCharged)
            key = QStringLiteral("BatteryDisplayModeCharged");
        else
            key = QStringLiteral("BatteryDisplayModeDraining");
    }
    const QString list = prefs->objectForKey(key).toString();
    return boundedCommaList(list, kMostStripItems, qPrintable(key));
}

BatteryDisplayLayout OXTBatteryMenuExtraView::currentLayout() {
    BatteryStatCollector* collector = BatteryStatCollector::sharedBatteryCollector();
    const std::optional<OXTTextAttributes> percentage = percentageAttributes();
    const std::optional<OXTTextAttributes> time = timeAttributes();
    QList<BatteryDisplayGroup> groups;
    for (const auto& battery : collector->items()) {
        // Device batteries take no place in the bar. paintEvent repeats this test, and the two
        // must stay alike.
        if (battery->type() == BatteryItemBluetooth)
            continue;
        BatteryDisplayGroup group;
        group.codes = displayModeCodes(currentModesForBattery(*battery).join(QLatin1Char(',')));
        // Both texts are measured whatever the display list holds; the layout uses a width only
        // where the matching code occurs.
        group.percentageTextWidth = textWidth(percentage, batteryPercentageText(battery->percentage()));
        group.timeTextWidth = textWidth(time, batteryMenubarTimeText(*battery));
        groups.append(group);
    }
    // Emptiness is asked of the collector, not of the groups: with only a device battery present,
    // the groups are empty but the no-battery symbol stays away.
    return batteryDisplayLayout(groups, collector->items().empty());
}

// Works out the layout anew, so asking for the size can itself tell the extra of a changed width.
// The result is at least 1.
double OXTBatteryMenuExtraView::size() {
    setWidth(currentLayout().width);
    return std::max(_width, 1.0);
}

void OXTBatteryMenuExtraView::setWidth(double width) {
    // Stops the round between view and extra: if updateSize asks for size() again, the layout
    // gives the same width and the call ends here. For that, the new width must be stored before
    // the extra is told. Layout widths are whole numbers held in a double, so comparing them
    // exactly works.
    if (width == _width)
        return;
    _width = width;
    if (_extra)
        _extra->updateSize();
}

void OXTBatteryMenuExtraView::drawText(QPainter& painter, const QString& text,
                                       const OXTTextAttributes& attributes, const QString& fontKey, int x) {
    const QSizeF size = attributes.sizeOfString(text);
    // The text sits 3 points from the origin edge plus the font's own offset. It is converted with
    // the view's height, as the pictures are, so texts and symbols share one coordinate system.
    const QRectF rect(x, 3 + OXTPreferences::sharedPrefs()->offsetForFont(fontKey), size.width(),
                      size.height());
    attributes.draw(painter, unflippedRect(rect, height()), text);
}

void OXTBatteryMenuExtraView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const BatteryDisplayLayout layout = currentLayout();
    // The groups of the layout are the collector's items without the device batteries.
    std::vector<const BatteryStatCollectorItem*> batteries;
    // placement.battery indexes this list. With a device battery, an internal battery and a UPS in
    // the collector, index 0 is the internal battery and 1 the UPS. A different filter or order
    // here would draw the wrong battery's values or read past the end.
    for (const auto& battery : BatteryStatCollector::sharedBatteryCollector()->items()) {
        if (battery->type() != BatteryItemBluetooth)
            batteries.push_back(battery.get());
    }
    const auto drawImage = [&](const QString& name, QPointF at) {
        const QImage image = imageNamed(name);
        drawAtPoint(painter, image, unflippedPoint(at, image.height(), height()));
    };
    for (const BatteryDisplayPlacement& placement : layout.placements) {
        const BatteryStatCollectorItem& battery = *batteries[placement.battery];
        const int x = placement.x;
        switch (placement.item) {
        case BatteryDisplayLabel:
            drawImage(isMenuDown() ? QStringLiteral("menubarbat_textwhite.png")
                                   : QStringLiteral("menubar_bat_text.png"),
                      QPointF(x, 3));
            break;
        case BatteryDisplayPercentage:
            drawPercentageText(painter, batteryPercentageText(battery.percentage()), x);
            break;
        case BatteryDisplayTime:
            drawTimeText(painter, batteryMenubarTimeText(battery), x);
            break;
        case BatteryDisplayMonoHorizontal:
        case BatteryDisplayColorHorizontal:
            drawHorizontalGraphAtOffset(painter, x, placement.item == BatteryDisplayMonoHorizontal, battery);
            break;
        case BatteryDisplayMonoVertical:
        case BatteryDisplayColorVertical:
            drawVerticalGraphAtOffset(painter, x, placement.item == BatteryDisplayMonoVertical, battery);
            break;
        default:
            break;
        }
    }
    if (layout.noBattery)
        drawImage(QStringLiteral("menubar-battery-ver-nobattery.png"), QPointF(layout.noBatteryX, 1));
    // Texts change as the level and time do, so the width just drawn is reported here too; an
    // unchanged one costs nothing.
    setWidth(layout.width);
}

void OXTBatteryMenuExtraView::drawVerticalGraphAtOffset(QPainter& painter, int offset, bool mono,
                                                        const BatteryStatCollectorItem& battery) {
    drawGraph(painter, offset, mono, true, battery);
}

void OXTBatteryMenuExtraView::drawPercentageText(QPainter& painter, const QString& text, int x) {
    // The attributes are fetched at each draw because the set depends on whether the menu is open.
    drawText(painter, text, percentageAttributes().value_or(OXTTextAttributes{}), kPercentageFontSize, x);
}

void OXTBatteryMenuExtraView::drawTimeText(QPainter& painter, const QString& text, int x) {
    drawText(painter, text, timeAttributes().value_or(OXTTextAttributes{}), kTimeFontSize, x);
}

void OXTBatteryMenuExtraView::drawHorizontalGraphAtOffset(QPainter& painter, int offset, bool mono,
                                                          const BatteryStatCollectorItem& battery) {
    drawGraph(painter, offset, mono, false, battery);
}

// Draws one symbol in layers: the outline, the part of the fill that the level reaches, then the
// charged or charging mark. The colour choice comes first and depends on state, level, mono mode
// and whether the menu is open.
void OXTBatteryMenuExtraView::drawGraph(QPainter& painter, int offset, bool mono, bool vertical,
                                        const BatteryStatCollectorItem& battery) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const SymbolImages& symbol = vertical ? kVertical : kHorizontal;
    // An unknown level draws an empty symbol and is never low (nor is it "nan" points of fill).
    const float p = std::isfinite(battery.percentage()) ? std::max(battery.percentage(), 0.0f) : 0.0f;
    const bool known = std::isfinite(battery.percentage()) && battery.percentage() >= 0;
    // Both values are in percent here. The comparison is strict: with a warning of 20, a level of
    // 19.5 is low and 20 is not.
    const bool low =
        known && double(prefs->floatForKey(QStringLiteral("BatteryFirstWarningPercentage"))) > double(p);
    const int state = battery.state();
    const bool down = isMenuDown();

    QString colorKey;
    QString fill;
    // The state goes before the level: a battery charging at 5% is orange, not red. Red is left
    // for a low battery that is neither charging nor charged.
    if (state == BatteryStateCharging) {
        colorKey = QStringLiteral("BatteryColoredGraphChargingColor");
        fill = symbol.image("orange");
    } else if (state == BatteryStateCharged) {
        colorKey = QStringLiteral("BatteryColoredGraphChargedColor");
        fill = symbol.image("green");
    } else if (low) {
        colorKey = QStringLiteral("BatteryColoredGraphLowColor");
        fill = symbol.image("red");
    } else {
        colorKey = QStringLiteral("BatteryColoredGraphDrainingColor");
        fill = symbol.image("green");
    }
    bool custom = false;
    // Mono drops the state's picture and looks only at the level. Custom colours stay off for it,
    // so colorKey has no effect on what is drawn.
    if (mono)
        fill = symbol.image(low ? "red" : "black");
    else
        custom = prefs->boolForKey(QStringLiteral("BatteryColoredGraphUseCustomColors"));
    QColor color = prefs->colorForKey(colorKey).value_or(Qt::black);
    // An open menu overrides both the colour and the picture, since either may be used below,
    // depending on custom.
    if (down) {
        color = Qt::white;
        fill = symbol.image("whitefill");
    }

    const qreal h = height();
    const auto drawImage = [&](const QString& name, QPointF at) {
        const QImage image = imageNamed(name);
        drawAtPoint(painter, image, unflippedPoint(at, image.height(), h));
    };
    drawImage(down ? symbol.image("white") : symbol.image(), QPointF(offset, 0) + symbol.outline);

    const QPointF origin = QPointF(offset, 0) + symbol.fill;
    const int thickness = kFillThickness[vertical ? 1 : 0];
    // A mono symbol has no fill while charging; only the outline and the charging mark are drawn.
    if (known && !(mono && state == BatteryStateCharging)) {
        // Whole points, rounded down but at least 1, so a nearly empty battery still shows a
        // sliver. Vertically, 50% of 13 is 6.5 and gives 6, while 3% is 0.39 and gives 1;
        // horizontally, 50% of 17 gives 8.
        const int level = std::max(int(std::floor(p / 100.0f * float(symbol.levels))), 1);
        const QRectF clip = vertical ? QRectF(origin.x(), origin.y(), thickness, level)
                                     : QRectF(origin.x(), origin.y(), level, thickness);
        const QRectF whole = vertical ? QRectF(origin.x(), origin.y(), thickness, symbol.levels)
                                      : QRectF(origin.x(), origin.y(), symbol.levels, thickness);
        painter.save();
        // The level is shown by clipping, not scaling: the fill is drawn at its full extent and
        // cut off where the level ends.
        painter.setClipRect(unflippedRect(clip, h));
        if (custom) {
            // The custom colour fills the whole extent first, then the "custom" picture goes over
            // it; the clip cuts both at the same level.
            painter.fillRect(unflippedRect(whole, h), color);
            drawImage(symbol.image("custom"), origin);
        } else {
            drawImage(fill, origin);
        }
        // The clip must be gone before the mark is drawn, or a low level would cut the mark, and
        // the items after this one, too.
        painter.restore();
    }

    // The marks also appear when the level is unknown. The white charged mark is for mono with the
    // menu closed, where the fill is black or red; with the menu open the fill is white and the
    // plain mark is used.
    if (state == BatteryStateCharged) {
        drawImage(!mono || down ? symbol.image("charged") : symbol.image("charged-white"), origin);
    } else if (state == BatteryStateCharging) {
        // This is the reverse of the charged case: mono has no fill while charging, so the mark
        // turns white with the outline when the menu opens.
        drawImage(mono && down ? symbol.image("charging-white") : symbol.image("charging"), origin);
    }
}

} // namespace OXT_NS
