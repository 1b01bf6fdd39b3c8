/*
 * Draws the network item of the menu bar and decides whether a new sample is worth a drawing.
 * Preferences and collector samples go into one NetworkMenubarFrame, which currentFrame works out
 * and paintEvent draws from, so the items of one drawing agree with each other. Two frames are
 * remembered: _latest saves work between the check of a sample and the drawing that follows, and
 * _drawn stands for what is on the screen. Positions are counted upwards from the bottom edge of a
 * 22-point bar and turned into Qt's downward y at the moment of drawing.
 */
#include "OxtalNetworkMenuExtraView.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "NetworkTexts.h"
#include "OXTPreferences.h"
#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

const QString kDisplayMode = QStringLiteral("NetworkDisplayMode");
const QString kPrimary = QStringLiteral("primaryNetwork");
const QString kDecimalLevel = QStringLiteral("NetworkDecimalLevel");
const QString kGraphWidth = QStringLiteral("NetworkGraphWidth");
const QString kDataFormat = QStringLiteral("NetworkDataFormat");
const QString kGraphMode = QStringLiteral("NetworkGraphMode");
const QString kCustomColors = QStringLiteral("NetworkUseCustomGraphColors");
const QString kSelectedTextColor = QStringLiteral("kSelectedTextColor");

const QString kLabel = QStringLiteral("menubar-label-network.tiff");
const QString kLabelWhite = QStringLiteral("menubar-label-network-white.tiff");
const QString kDotOverlay = QStringLiteral("menubar-diskactivity-dots-overlay.tiff");

// The path code subtracts its bottom-up heights from this to get Qt's y: a baseline at 2 lies at y
// = 20.
constexpr int kViewHeight = 22;

// NaN and infinity become 0, so a broken sample can reach neither the rate texts nor the shared
// peak that scales the graph.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

// The clamp is done in 64 bits, before the narrowing to int, so a negative setting counts as a
// graph of width 0.
int graphWidthSetting() {
    return int(std::max<qint64>(0, OXTPreferences::sharedPrefs()->integerForKey(kGraphWidth)));
}

} // namespace

OxtalNetworkMenuExtraView::OxtalNetworkMenuExtraView(const QRect& frame, OXTMenuExtra* extra)
    : OXTMenuExtraContentView(frame, extra) {}

NetworkDisplaySettings OxtalNetworkMenuExtraView::displaySettings() const {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    NetworkDisplaySettings settings;
    settings.displayMode = prefs->objectForKey(kDisplayMode).toString();
    settings.decimalLevel = int(prefs->integerForKey(kDecimalLevel));
    settings.graphWidth = graphWidthSetting();
    return settings;
}

// Uses the same settings reader as currentFrame, so the width asked for and the places of the
// items come from the same preferences.
double OxtalNetworkMenuExtraView::size() {
    return networkDisplayWidth(displaySettings());
}

const NetworkStatCollectorItem* OxtalNetworkMenuExtraView::chosenService() {
    // The collector is asked for after this check, so a view without one gets null here and zero
    // rates from shownRates.
    if (!SharedCollector<NetworkStatCollector>::exists())
        return nullptr;
    const QString primary = OXTPreferences::sharedPrefs()->objectForKey(kPrimary).toString();
    if (primary.isEmpty() || primary == QLatin1String("PRIMARY") || primary == QLatin1String("ALL"))
        return nullptr;
    return NetworkStatCollector::sharedNetworkCollector()->itemForKey(primary);
}

NetworkShownRates OxtalNetworkMenuExtraView::shownRates(int index) {
    return shownRates(chosenService(), index);
}

// Works on one live index, where 0 is the newest sample. Without a collector both rates stay 0.
// The overload without a service looks it up on each call, so loops should choose it once and use
// this one.
NetworkShownRates OxtalNetworkMenuExtraView::shownRates(const NetworkStatCollectorItem* chosen, int index) {
    NetworkShownRates rates;
    if (!SharedCollector<NetworkStatCollector>::exists())
        return rates;
    if (chosen) {
        const networkhistory record = chosen->sampleAtIndex(index, HistoryStorageLive);
        rates.download = finiteOrZero(record.download);
        rates.upload = finiteOrZero(record.upload);
        return rates;
    }
    // The records are added as they are and checked after the sum. One value that is not finite
    // therefore makes that rate 0 for the whole index: 100 + NaN + 50 gives 0, not 150.
    for (const auto& item : NetworkStatCollector::sharedNetworkCollector()->items()) {
        const networkhistory record = item->sampleAtIndex(index, HistoryStorageLive);
        rates.download += record.download;
        rates.upload += record.upload;
    }
    rates.download = finiteOrZero(rates.download);
    rates.upload = finiteOrZero(rates.upload);
    return rates;
}

NetworkMenubarHistory OxtalNetworkMenuExtraView::history(int width) {
    NetworkMenubarHistory data;
    // The service is chosen once for the whole history.
    const NetworkStatCollectorItem* chosen = chosenService();
    // Counting down to 0 puts the newest sample last. A width of 30 reads the indexes 30 to 0,
    // which is 31 values, and a width of 0 still reads the newest one.
    for (int i = width; i >= 0; --i) {
        const NetworkShownRates rates = shownRates(chosen, i);
        data.download.append(rates.download);
        data.upload.append(rates.upload);
        // One peak serves both series, so download and upload are drawn to the same scale and can
        // be compared by eye. It starts at 0 and cannot be negative.
        data.peak = std::max({data.peak, rates.download, rates.upload});
    }
    return data;
}

QString OxtalNetworkMenuExtraView::formattedBandwidth(double bytesPerSecond) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    return networkMenubarRate(bytesPerSecond, int(prefs->integerForKey(kDataFormat)),
                              int(prefs->integerForKey(kDecimalLevel)));
}

// The normal and the selected look have separate keys, and the menu state picks between them, so
// opening the menu does not overwrite the normal attributes. The callback returns nothing; it has
// smallText build the attributes for the key it is handed.
std::optional<OXTTextAttributes> OxtalNetworkMenuExtraView::downloadAttributes() {
    return OXTPreferences::sharedPrefs()->cachedTextAttributes(
        QStringLiteral("NetworkDownloadAttributes"), QStringLiteral("NetworkDownloadAttributesSelected"),
        isMenuDown(), [](const QString& key, bool selected) {
            OXTPreferences::sharedPrefs()->smallText(
                key, selected ? kSelectedTextColor : QStringLiteral("NetworkRxColor"),
                selected ? QString() : QStringLiteral("NetworkRxShadowColor"));
        });
}

std::optional<OXTTextAttributes> OxtalNetworkMenuExtraView::uploadAttributes() {
    return OXTPreferences::sharedPrefs()->cachedTextAttributes(
        QStringLiteral("NetworkUploadAttributes"), QStringLiteral("NetworkUploadAttributesSelected"),
        isMenuDown(), [](const QString& key, bool selected) {
            OXTPreferences::sharedPrefs()->smallText(
                key, selected ? kSelectedTextColor : QStringLiteral("NetworkTxColor"),
                selected ? QString() : QStringLiteral("NetworkTxShadowColor"));
        });
}

void OxtalNetworkMenuExtraView::drawRates(QPainter& painter, int x, const NetworkShownRates& rates,
                                          int boxWidth) {
    drawRateTexts(painter, x, formattedBandwidth(rates.download), formattedBandwidth(rates.upload), boxWidth);
}

void OxtalNetworkMenuExtraView::drawRateTexts(QPainter& painter, int x, const QString& download,
                                              const QString& upload, int boxWidth) {
    // Where no attributes can be had, default ones are used, so the line is still measured and
    // drawn.
    const OXTTextAttributes down = downloadAttributes().value_or(OXTTextAttributes{});
    const OXTTextAttributes up = uploadAttributes().value_or(OXTTextAttributes{});
    const auto drawAt = [&](const OXTTextAttributes& attributes, const QString& text, qreal y) {
        // The text is measured first because its left edge depends on its width: with x = 10, a
        // box of 50 and a text 42 wide, it starts at 18. A text wider than the box sticks out to
        // the left of x.
        const QSizeF size = sizeOfString(attributes, text);
        attributes.draw(painter,
                        unflippedRect(QRectF(QPointF(x + boxWidth - size.width(), y), size), height()), text);
    };
    // Download on the lower line, upload on the upper, both right-aligned in the box.
    drawAt(down, download, 1);
    drawAt(up, upload, 10);
}

// A dot is filled when its rate is strictly above the threshold, while the overlay is drawn for
// lit and unlit dots alike. currentFrame makes the same comparison for showsTheSameAs, so the two
// have to change together, or a dot could switch without a drawing.
void OxtalNetworkMenuExtraView::drawDots(QPainter& painter, int x, const NetworkShownRates& rates) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const auto dotColor = [&](const QString& key) -> QColor {
        // The order counts: an open menu outranks the skin, and the skin outranks the colour
        // preference. A preference without a colour gives black.
        if (isMenuDown())
            return Qt::white;
        if (prefs->integerForKey(QStringLiteral("skinColor")) == 7)
            return Qt::black;
        return prefs->colorForKey(key).value_or(QColor(Qt::black));
    };
    const QImage overlay = imageNamed(kDotOverlay);
    // The painter is shared with the items drawn after this one, so the antialiasing and the
    // missing pen are undone at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const struct {
        double rate;
        QString colorKey;
        int y;
    } dots[] = {{rates.download, QStringLiteral("NetworkDotDownload"), 3},
                {rates.upload, QStringLiteral("NetworkDotUpload"), 13}};
    // Each y is the lower edge of a 7-point dot, so the dots cover 3 to 10 and 13 to 20 of the
    // bar's height. The overlay starts 2 points lower, at 1 and 11.
    for (const auto& dot : dots) {
        if (dot.rate > kNetworkDotThreshold) {
            painter.setBrush(dotColor(dot.colorKey));
            painter.drawEllipse(unflippedRect(QRectF(x, dot.y, 7, 7), height()));
        }
        if (!overlay.isNull())
            drawAtPoint(painter, overlay, unflippedPoint(QPointF(x, dot.y - 2), overlay.height(), height()));
    }
    painter.restore();
}

// Fills one series as a single closed shape standing on, or hanging from, the baseline v. With v =
// 2 and a height of 3, an upward column reaches y = 22 - 5 = 17; with v = 20 a downward one
// reaches y = 22 - 17 = 5.
void OxtalNetworkMenuExtraView::drawColumns(QPainter& painter, int h, int v, const QList<double>& values,
                                            double peak, int width, bool download, bool upward, int mode) {
    // One height is needed for each of the width columns, because the loop below reads heights[0]
    // to heights[width - 1] unchecked.
    const QList<int> heights = networkColumnHeights(values, peak, width, 8, 8);
    QPainterPath path;
    path.moveTo(h, kViewHeight - v);
    for (int i = 0; i < width; ++i)
        path.lineTo(h + i, kViewHeight - (upward ? v + heights[i] : v - heights[i]));
    path.lineTo(h + width, kViewHeight - v);
    path.lineTo(h, kViewHeight - v);
    path.closeSubpath();

    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const QString key =
        download ? QStringLiteral("NetworkRxGraphColor") : QStringLiteral("NetworkTxGraphColor");
    QColor start = prefs->colorWithOveride(kCustomColors, key, 3, true, isMenuDown());
    QColor end = prefs->colorWithOveride(kCustomColors, key, 4, true, isMenuDown());
    // The gradient runs from the bottom to the top, so a downward band would have its start colour
    // at the tips. In mode 1 the swap puts it on the middle line, where the upward band starts as
    // well, and the two halves mirror each other.
    if (!upward && mode == 1)
        std::swap(start, end);
    // From the bottom of the band to its top (angle 90).
    const qreal base = kViewHeight - v;
    // The gradient covers the full 8-point band and not the tallest column, so a given height has
    // the same colour from one drawing to the next.
    const qreal top = kViewHeight - (upward ? v + 8 : v - 8);
    QLinearGradient gradient(0, upward ? base : top, 0, upward ? top : base);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.save();
    painter.setOpacity(alpha());
    painter.fillPath(path, gradient);
    painter.restore();
}

// Strokes one series as a line with a point every 2 pixels: a width of 40 gives 20 points, from h
// to h + 38. The path is closed below and beside the graph, and the clip hides those closing
// edges.
void OxtalNetworkMenuExtraView::drawOutline(QPainter& painter, int h, int v, const QList<double>& values,
                                            double peak, int width, bool download) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    const int n = width / 2;
    const QList<int> heights = networkColumnHeights(values, peak, n, 18, 17);
    QColor color;
    // The open menu is dealt with first, which is why the last branch can pass false for the menu
    // state. In mono the two lines stay apart as black and grey.
    if (isMenuDown())
        color = Qt::white;
    else if (prefs->boolForKey(QStringLiteral("UseMono")))
        color = download ? QColor(Qt::black) : QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1);
    else
        color = prefs->colorWithOveride(kCustomColors,
                                        download ? QStringLiteral("NetworkRxGraphColor")
                                                 : QStringLiteral("NetworkTxGraphColor"),
                                        3, true, false);
    painter.save();
    // The pen is 2 wide, so the bottom edge on v inks v - 1 to v + 1 and the left edge on h - 3
    // inks h - 4 to h - 2. The clip starts exactly at v + 1 and h - 2, which leaves just the
    // curve. Moving the path or changing the pen width means moving the clip too.
    painter.setClipRect(unflippedRect(QRectF(h - 2, v + 1, width, 17), height()));
    QPainterPath path;
    // A width of 0 or 1 gives no points, and heights[0] must not be read then; the path stays a
    // flat line under the clip.
    if (n > 0) {
        path.moveTo(h - 3, kViewHeight - (v + heights[0]));
        for (int j = 0; j < n; ++j)
            path.lineTo(h + 2 * j, kViewHeight - (v + heights[j]));
    } else {
        path.moveTo(h - 3, kViewHeight - v);
    }
    path.lineTo(h + width + 4, kViewHeight - v);
    path.lineTo(h - 3, kViewHeight - v);
    path.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(alpha());
    painter.drawPath(path);
    painter.restore();
}

// For callers that hold no frame. paintEvent uses the overload below with the history its frame
// already has, so the samples are not read twice.
void OxtalNetworkMenuExtraView::drawHistoryGraph(QPainter& painter, int x, int width) {
    drawHistoryGraph(painter, x, width, _historySource ? _historySource(width) : history(width));
}

void OxtalNetworkMenuExtraView::drawHistoryGraph(QPainter& painter, int x, int width,
                                                 const NetworkMenubarHistory& data) {
    // With bands of 8, mode 0 covers 2 to 10 and 12 to 20, mode 1 covers 3 to 11 and 11 to 19, and
    // mode 2 covers the same bands as mode 0 but with both series growing upwards. A mode not
    // listed leaves the graph's place empty.
    switch (OXTPreferences::sharedPrefs()->integerForKey(kGraphMode)) {
    case 0: // download grows up from the bottom, upload hangs from the top
        drawColumns(painter, x, 2, data.download, data.peak, width, true, true, 0);
        drawColumns(painter, x, 20, data.upload, data.peak, width, false, false, 0);
        break;
    case 1: // both grow out of the middle line
        drawColumns(painter, x, 11, data.upload, data.peak, width, false, true, 1);
        drawColumns(painter, x, 11, data.download, data.peak, width, true, false, 1);
        break;
    case 2: // two stacked graphs
        drawColumns(painter, x, 2, data.download, data.peak, width, true, true, 2);
        drawColumns(painter, x, 12, data.upload, data.peak, width, false, true, 2);
        break;
    case 3: // download stroked over upload
        // drawOutline clips from h - 2, so x + 2 puts the left edge of the visible part on x.
        drawOutline(painter, x + 2, 2, data.upload, data.peak, width, false);
        drawOutline(painter, x + 2, 2, data.download, data.peak, width, true);
        break;
    default:
        break;
    }
}

// Two samples with different rates can count as the same, as long as their texts are equal and
// each rate stays on its side of the dot threshold.
bool NetworkMenubarFrame::showsTheSameAs(const NetworkMenubarFrame& other) const {
    // The placements follow from the settings, and the rates show only as texts and dots.
    return settings == other.settings && dataFormat == other.dataFormat &&
           downloadText == other.downloadText && uploadText == other.uploadText &&
           downloadDot == other.downloadDot && uploadDot == other.uploadDot && graph == other.graph &&
           history == other.history;
}

NetworkMenubarFrame OxtalNetworkMenuExtraView::currentFrame() const {
    NetworkMenubarFrame frame;
    frame.settings = displaySettings();
    // The frame worked out last (for the sample's check or the drawing).
    const std::optional<NetworkMenubarFrame>& last = _latest;
    // Places and texts may be taken over only while the settings are equal, since the mode, the
    // decimals and the graph width all shape them.
    const bool sameSettings = last && last->settings == frame.settings;
    frame.placements = sameSettings ? last->placements : networkDisplayPlacements(frame.settings);
    frame.rates = shownRates(0);
    for (const NetworkDisplayPlacement& placement : std::as_const(frame.placements)) {
        switch (placement.item) {
        case NetworkDisplayRates:
            // A null text means not worked out yet, so a display mode that places the rates twice
            // formats them once.
            if (frame.downloadText.isNull()) {
                frame.dataFormat = int(OXTPreferences::sharedPrefs()->integerForKey(kDataFormat));
                // Both texts are taken over or neither is. The data format is compared separately
                // because it is not among the settings, and a last frame without a text has
                // nothing to hand on.
                if (sameSettings && last->dataFormat == frame.dataFormat && last->rates == frame.rates &&
                    !last->downloadText.isNull()) {
                    frame.downloadText = last->downloadText;
                    frame.uploadText = last->uploadText;
                } else {
                    frame.downloadText = networkMenubarRate(frame.rates.download, frame.dataFormat,
                                                            frame.settings.decimalLevel);
                    frame.uploadText =
                        networkMenubarRate(frame.rates.upload, frame.dataFormat, frame.settings.decimalLevel);
                }
            }
            break;
        case NetworkDisplayDots:
            frame.downloadDot = frame.rates.download > kNetworkDotThreshold;
            frame.uploadDot = frame.rates.upload > kNetworkDotThreshold;
            break;
        case NetworkDisplayGraph:
            // The history is read once and only where a graph is placed. Without a graph it stays
            // empty, so a moving rate does not count as a change of a picture that has no graph.
            if (!frame.graph) {
                frame.graph = true;
                const int width = frame.settings.graphWidth;
                frame.history = _historySource ? _historySource(width) : history(width);
            }
            break;
        default:
            break;
        }
    }
    // This has to stay the last step: `last` refers to _latest itself, and an earlier assignment
    // would overwrite the values still being read from it.
    _latest = frame;
    return frame;
}

// Before the first drawing, or after a partial one, _drawn is empty and the answer comes without
// working out a frame.
bool OxtalNetworkMenuExtraView::sampleChangesPicture() {
    return !_drawn || !_drawn->showsTheSameAs(currentFrame());
}

// The frames do not record colours, so a change there would go unnoticed by showsTheSameAs. With
// both frames gone, the next sample asks for a drawing and the next frame takes nothing over.
void OxtalNetworkMenuExtraView::dropCaches() {
    OXTMenuExtraContentView::dropCaches();
    _drawn.reset();
    _latest.reset();
}

void OxtalNetworkMenuExtraView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Taken once for the whole event, so all items show the same sample. It moves into _drawn at
    // the end, after the last use of its placements and history.
    NetworkMenubarFrame frame = currentFrame();
    for (const NetworkDisplayPlacement& placement : std::as_const(frame.placements)) {
        const int x = placement.x;
        switch (placement.item) {
        case NetworkDisplayLabel: {
            const QImage label = imageNamed(isMenuDown() ? kLabelWhite : kLabel);
            drawAtPoint(painter, label, unflippedPoint(QPointF(x, 2), label.height(), height()));
            break;
        }
        case NetworkDisplayRates:
            // The box width follows from the decimal level stored in the frame, the same one the
            // texts were formatted with.
            drawRateTexts(painter, x, frame.downloadText, frame.uploadText,
                          networkTextBoxWidth(frame.settings.decimalLevel));
            break;
        case NetworkDisplayDots:
            drawDots(painter, x, frame.rates);
            break;
        case NetworkDisplayGraph:
            drawHistoryGraph(painter, x, frame.settings.graphWidth, frame.history);
            break;
        default:
            break;
        }
    }
    // Only a drawing of the whole view leaves all of the frame on the screen.
    if (paintsWholeView(event))
        _drawn = std::move(frame);
    else
        _drawn.reset();
}

} // namespace OXT_NS
