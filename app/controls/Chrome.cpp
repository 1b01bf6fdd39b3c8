/*
 * Paints the preferences window's custom widgets from named images and fixed colours, and handles
 * the little behaviour they have. Most classes are a paintEvent that fetches its image by name on
 * each draw and stretches the middle between fixed ends. The title bar group and the image buttons
 * do not know each other: the group posts hover notifications, and every image button with a hover
 * image swaps its picture in answer. Section backgrounds take part in drag and drop by accepting a
 * move, which leaves the removal to the list that began the drag.
 */
#include "Chrome.h"

#include "AppImages.h"
#include "NotificationCenter.h"
#include "OptionsPopupController.h"
#include "PreferenceControls.h"
#include "TLVImage.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace OXT_NS {

namespace {

// One flag for the whole process, reached by reference so that the getter and setter below share
// it.
bool& graphiteTint() {
    static bool graphite = false;
    return graphite;
}

// Draws nothing when no three-part image comes back for the name.
void drawThreePart(QPainter& p, const QString& name, int cap, const QRectF& rect) {
    if (const TLVImage* image = TLVImage::threePartImageFromImage(AppImages::named(name), cap))
        image->drawInRect(p, rect);
}

void drawNinePart(QPainter& p, const QString& name, int sideCap, int topCap, const QRectF& rect) {
    if (const TLVImage* image = TLVImage::ninePartImage(AppImages::named(name), sideCap, topCap))
        image->drawInRect(p, rect);
}

// White at the top to a light grey at the bottom.
QLinearGradient headerGradient(qreal top, qreal bottom) {
    // The gradient runs in the painter's own coordinates, so top and bottom must be those of the
    // area filled, not 0 and its height.
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1));
    gradient.setColorAt(1, QColor::fromRgbF(0.949f, 0.949f, 0.949f));
    return gradient;
}

} // namespace

bool graphiteControlTint() {
    return graphiteTint();
}

void setGraphiteControlTint(bool graphite) {
    graphiteTint() = graphite;
}

bool applicationIsActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// ---- Backgrounds ----

void Background::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The strips are cut once and kept. _top serves as the mark for all three: as long as it is
    // null, the next paint cuts again.
    if (_top.isNull()) {
        // The source's lowest 50 points, the 20 above them and the 10 above those.
        const QImage source = AppImages::named(QStringLiteral("prefs-window-background"));
        const int h = source.height();
        _bottom = source.copy(0, h - 50, 836, 50);
        _middle = source.copy(0, h - 70, 836, 20);
        _top = source.copy(0, h - 80, 836, 10);
    }
    const int w = width();
    p.drawImage(QRectF(0, 0, w, 10), _top);
    // The top 10 and bottom 50 points keep their height and the middle takes the rest: a height of
    // 300 gives 240. Below 60 the middle is empty and the bottom strip runs over the top one. All
    // three are stretched from 836 points to the widget's width.
    p.drawImage(QRectF(0, 10, w, std::max(0, height() - 60)), _middle);
    p.drawImage(QRectF(0, height() - 50, w, 50), _bottom);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Inset by 4 points on each side, so a width of 300 draws a line of 292.
    drawInRect(p, AppImages::named(QStringLiteral("divider.png")), QRectF(4, 0, width() - 8, height()));
}

void TabHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), headerGradient(0, height()));
    // The lowest point of the header is painted over with a darker line, so this must follow the
    // gradient.
    p.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgbF(0.855f, 0.855f, 0.871f));
}

void OXTTextFieldContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawAtPoint(p, AppImages::named(QStringLiteral("textinput-left.png")), QPointF(0, 0));
    // The middle spans what the two 10-point ends leave: 100 points at a width of 120. The height
    // is fixed at 23, whatever the widget's.
    drawInRect(p, AppImages::named(QStringLiteral("textinput-mid.png")), QRectF(10, 0, width() - 20, 23));
    drawAtPoint(p, AppImages::named(QStringLiteral("textinput-right.png")), QPointF(width() - 10, 0));
}

void InputFieldBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawThreePart(p, QStringLiteral("ui-input-33"), 10, QRectF(0, 0, width(), 33));
}

OXTTextField::OXTTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(controlFont());
    setAttribute(Qt::WA_MacShowFocusRect, false);
    restyle();
}

void OXTTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    restyle();
}

void OXTTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    restyle();
}

// The colour is worked out only when this runs, at construction and on focus changes: darker text
// while the field is edited in the active application, lighter otherwise.
void OXTTextField::restyle() {
    // The field sits on its own background image: no frame or fill of the toolkit's.
    const bool editing = hasFocus() && applicationIsActive();
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                      .arg(editing ? QStringLiteral("#333333") : QStringLiteral("#666666")));
}

SectionBackground::SectionBackground(QWidget* parent) : QWidget(parent) {
    // Without this Qt sends the widget no drag events, and the handlers below would not run.
    setAcceptDrops(true);
}

void SectionBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    // The clip rounds the corners of what is filled below. The band above the fill is left
    // unpainted, so what lies behind the widget shows there; with no offset set and a height of
    // 400, the fill starts at 101 and is 299 high.
    p.setClipPath(clip);
    const int band = paintedBandHeight();
    p.fillRect(QRectF(0, band, width(), height() - band), headerGradient(band, height()));
}

void SectionBackground::dragEnterEvent(QDragEnterEvent* event) {
    // Only items dragged out of an editable list can be thrown away here.
    QObject* source = event->source();
    // source() is null for a drag from another application, and a source without an "editable"
    // property reads as false, so both are refused.
    if (!event->mimeData()->hasFormat(QLatin1String(kGenericLayoutPasteBoard)) || !source ||
        !source->property("editable").toBool()) {
        event->ignore();
        return;
    }
    // The action is set to a move, whatever was proposed, because the source list acts on a move
    // when the drag ends.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Qt asks again with each move, so the test of dragEnterEvent is repeated here; an ignored move
// refuses the drop at that spot.
void SectionBackground::dragMoveEvent(QDragMoveEvent* event) {
    QObject* source = event->source();
    if (event->mimeData()->hasFormat(QLatin1String(kGenericLayoutPasteBoard)) && source &&
        source->property("editable").toBool()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The item is not tested again: Qt delivers a drop only where the last drag move was accepted.
void SectionBackground::dropEvent(QDropEvent* event) {
    // The list that started the drag removes the item when the drag ends with a move here.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// A press on the bare background dismisses an open popover. The base class then ignores the event,
// which lets it travel on to the parent.
void SectionBackground::mousePressEvent(QMouseEvent* event) {
    OptionsPopupController::sharedOptions()->close();
    QWidget::mousePressEvent(event);
}

void FanRulesBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawNinePart(p, QStringLiteral("ui-area-list-header-footer-darkshadow"), 21, 40, QRectF(rect()));
}

void FanRulesDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.82f, 0.82f, 0.82f));
}

// ---- Window controls ----

OXTWindowControlsView::OXTWindowControlsView(QWidget* parent) : QWidget(parent) {
    // Makes Qt repaint the group when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

QString OXTWindowControlsView::currentImageName() {
    if (!applicationIsActive())
        return QStringLiteral("traffic-all-disabled");
    return graphiteControlTint() ? QStringLiteral("traffic-all-graphite") : QStringLiteral("traffic-all");
}

void OXTWindowControlsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawAtPoint(p, AppImages::named(currentImageName()), QPointF(0, 0));
}

// The whole group counts as one hover area, so its buttons change together and not one by one
// under the pointer.
void OXTWindowControlsView::enterEvent(QEnterEvent*) {
    NotificationCenter::defaultCenter()->postNotification(QLatin1String(kButtonDidHover));
}

void OXTWindowControlsView::leaveEvent(QEvent*) {
    NotificationCenter::defaultCenter()->postNotification(QLatin1String(kButtonDidUnHover));
}

OXTImageButton::OXTImageButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, QLatin1String(kButtonDidHover), nullptr, [this](const Notification&) {
        // Buttons without a hover image hear the same notifications and must stay as they are.
        if (_hover.isNull())
            return;
        // The current picture is put aside before it is replaced, since the unhover handler
        // restores it from _standard. This overwrites a standard image set from outside.
        _standard = _image;
        _image = _hover;
        update();
    });
    center->addObserver(this, QLatin1String(kButtonDidUnHover), nullptr, [this](const Notification&) {
        if (_hover.isNull())
            return;
        _image = _standard;
        update();
    });
}

void OXTImageButton::setImage(const QImage& image) {
    _image = image;
    // The size hint is the image's size, so the layout must be told of a new image. The alternate
    // image has no part in the hint and needs only a repaint.
    updateGeometry();
    update();
}

void OXTImageButton::setAlternateImage(const QImage& image) {
    _alternate = image;
    update();
}

// The clicked signal's receivers run before the hover is ended. The notification reaches every
// button with a hover image, not just this one.
void OXTImageButton::performClick() {
    click();
    if (!_hover.isNull())
        NotificationCenter::defaultCenter()->postNotification(QLatin1String(kButtonDidUnHover));
}

QSize OXTImageButton::sizeHint() const {
    return _image.isNull() ? QSize(14, 14) : _image.size();
}

void OXTImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A pressed button without an alternate image keeps showing its normal one.
    const QImage& shown = isDown() && !_alternate.isNull() ? _alternate : _image;
    drawAtPoint(p, shown, QPointF(0, 0));
}

// ---- Push buttons ----

OXTButton::OXTButton(Style style, const QString& title, QWidget* parent)
    : QAbstractButton(parent), _style(style) {
    setText(title);
    // Reached with the Tab key only: a click does not take the focus away from a text field being
    // edited.
    setFocusPolicy(Qt::TabFocus);
}

QSize OXTButton::sizeHint() const {
    const int textWidth = QFontMetrics(controlFont()).horizontalAdvance(text());
    // 14 points of room on each side of the title, and never narrower than 60: a title of 50
    // points gives 78, one of 20 gives 60.
    return QSize(std::max(60, textWidth + 28), _style == Style::Button23 ? 23 : 20);
}

void OXTButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QString image;
    QColor colour;
    QRectF background(0, 0, width(), height());
    QRectF title;
    switch (_style) {
    case Style::Button23:
        image = QStringLiteral("ui-button-23");
        colour = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
        // Measured from the bottom edge, so at the usual height of 23 the title starts at 4.
        title = QRectF(5, height() - 5 - 14, width() - 10, 14);
        break;
    case Style::Button20:
        image = QStringLiteral("ui-button-20");
        colour = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
        // The image keeps its height of 20 at the top even if a layout makes the button taller;
        // the other styles fill the whole height.
        background.setHeight(20);
        title = QRectF(5, 3, width() - 10, 14);
        break;
    case Style::Dark:
        image = QStringLiteral("uidark-button-20");
        colour = QColor::fromRgbF(0.902f, 0.902f, 0.902f);
        title = QRectF(5, 4, width() - 10, 14);
        break;
    }
    // The pressed look is a second image whose name ends in "-down", so each style needs both.
    drawThreePart(p, isDown() ? image + QStringLiteral("-down") : image, 10, background);
    p.setFont(controlFont());
    // lighter(180) multiplies the brightness by 1.8: the 0.2 grey becomes 0.36, while the light
    // grey of the dark style is capped at white.
    p.setPen(isEnabled() ? colour : colour.lighter(180));
    p.drawText(title, Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, int(title.width())));
}

HelpButton::HelpButton(QWidget* parent) : QAbstractButton(parent) {
    // The popover reads this "key" property from its anchor and remembers it, so all help buttons
    // count as the same anchor there.
    setKey(-100);
    setFixedSize(22, 22);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void HelpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // There is no separate pressed image; the same one is drawn with 0.7 in place of 1.
    drawAtPoint(p, AppImages::named(QStringLiteral("ui-help-button")), QPointF(0, 0), isDown() ? 0.7f : 1.0f);
}

} // namespace OXT_NS
