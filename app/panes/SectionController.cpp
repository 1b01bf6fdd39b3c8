/*
 * Runs one section of the preferences window: its row in the source list, its view with header and
 * content area, and the switch that loads or unloads the section's menu extra. `initWithXib`
 * builds row and view and ends in `setup`, which shows the state read at once and also asks for it
 * asynchronously. Clicks and arrow keys on the row go to its target, while the switch calls
 * `toggle`, which adds or removes the extra and starts a delayed check with one fallback. Later
 * answers reach the switch through `askLoadedState` and `setState`, and `_userChanges` keeps an
 * outdated answer from undoing what the user chose meanwhile.
 */
#include "SectionController.h"

#include "AppImages.h"
#include "Chrome.h"
#include "Clock.h"
#include "Controller.h"
#include "CoreMenuExtra.h"
#include "OptionsPopupController.h"
#include "PreferenceControls.h"
#include "Switch.h"
#include "TLVImage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace OXT_NS {

namespace {

// Delays of the two rechecks `askLoadedState` schedules; both count from the absent answer, not
// one from the other.
constexpr double kRecheckSoon = 0.5;
constexpr double kRecheckLater = 2.0;
// Used twice in a row: from adding the extra to checking it, then from adding the enabler to the
// second try, which so comes 0.5 + 0.5 = 1.0 after the switch was turned on.
constexpr double kRetryDelay = 0.5;
// Carries its extension, unlike `bundleFile()`, to which `extraPath` appends ".menu".
const QString kEnablerFile = QStringLiteral("MenuCracker.menu");

QGraphicsDropShadowEffect* shadow(const QColor& colour, QObject* parent) {
    auto* effect = new QGraphicsDropShadowEffect(parent);
    // Without blur the shadow is a sharp copy of the text, an engraved look rather than a glow.
    effect->setBlurRadius(0);
    // One point below, as the system's (0, -1) in its upward coordinates.
    effect->setOffset(0, 1);
    effect->setColor(colour);
    return effect;
}

// Gives no result back; callers learn whether the extra was accepted by asking `isLoaded`
// afterwards.
void addExtraAt(const QString& path) {
    CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(path));
}

} // namespace

// ---- Source-list row ----

SourceListItem::SourceListItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    _icon = new QLabel(this);
    _icon->setGeometry(20, 8, 24, 24);
    _label = new QLabel(this);
    _label->setGeometry(54, 0, 126, kHeight);
    _label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _toggle = new Switch(this);
    _toggle->move(182, 6);
    rebuildLabel();
}

// Changes only the row's look and tells the target nothing, so it can be called for any redraw of
// the icon and label. The selected background comes from `paintEvent`, hence the `update`.
void SourceListItem::setSelected(bool selected) {
    _selected = selected;
    _icon->setPixmap(QPixmap::fromImage(AppImages::named(selected ? _selectedImage : _normalImage)));
    rebuildLabel();
    update();
}

void SourceListItem::rebuildLabel() {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(15);
    _label->setFont(font);
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText,
                     _selected ? QColor(Qt::white) : QColor::fromRgbF(0.475f, 0.475f, 0.475f));
    _label->setPalette(palette);
    // The label takes ownership of the effect and deletes its previous one, so repeated rebuilds
    // don't pile up. Alpha 77 of 255 is about 30 percent; an unselected row gets alpha 0, an
    // invisible shadow.
    _label->setGraphicsEffect(shadow(QColor(0, 0, 0, _selected ? 77 : 0), _label));
}

void SourceListItem::loadCombinedIcon() {
    // A second call keeps the existing label. It starts hidden because it lies over the switch,
    // both at x 182.
    if (_combinedIcon)
        return;
    _combinedIcon = new QLabel(this);
    _combinedIcon->setGeometry(182, 8 - 2, 59, 28);
    _combinedIcon->setPixmap(QPixmap::fromImage(AppImages::named(QStringLiteral("switch-combined"))));
    _combinedIcon->hide();
}

void SourceListItem::removeSwitch() {
    if (_toggle) {
        delete _toggle.data();
    }
}

// Tab has to be caught here: `QWidget::event` uses it to move the focus before `keyPressEvent`
// would see it.
bool SourceListItem::event(QEvent* event) {
    // A Tab pressed while a row has the focus is swallowed, not a move to the next control.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SourceListItem::keyPressEvent(QKeyEvent* event) {
    if (event->text().isEmpty() && event->key() == 0)
        return;
    // The arrows move between sections only with a target. Without one they fall through to
    // `QWidget::keyPressEvent`, which ignores the event and so lets the parent have it.
    if (event->key() == Qt::Key_Down && _target) {
        _target->nextSection(this);
        return;
    }
    if (event->key() == Qt::Key_Up && _target) {
        _target->previousSection(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// A press only starts tracking; the section is chosen on release, so the user can still drag off
// the row to cancel.
void SourceListItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    _tracking = true;
    _highlighted = true;
    _mouseInView = true;
    update();
}

void SourceListItem::mouseMoveEvent(QMouseEvent* event) {
    if (!_tracking)
        return;
    // Qt keeps sending moves to the pressed widget outside its bounds, so the position must be
    // tested. Repainting happens only when the pointer crosses the edge.
    const bool inside = QRect(0, 0, kWidth, height()).contains(event->position().toPoint());
    if (inside != _mouseInView) {
        _mouseInView = inside;
        update();
    }
}

void SourceListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (!_tracking || event->button() != Qt::LeftButton)
        return;
    _tracking = false;
    _mouseInView = QRect(0, 0, kWidth, height()).contains(event->position().toPoint());
    if (_mouseInView && _target) {
        // The target hears of the choice before the row marks itself selected below. A release
        // outside selects nothing and gives up the focus the press may have taken.
        _target->selectItem(this);
    } else {
        clearFocus();
        if (_target)
            _target->resetFirstResponder();
    }
    if (_mouseInView)
        setSelected(true);
    // Cleared last, since the selection test above still needs the release position; both flags
    // must be off or the pressed image would stay.
    _mouseInView = false;
    _highlighted = false;
    update();
}

void SourceListItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Selection wins over the pressed look, so pressing the row that is already selected changes
    // nothing visible.
    if (_selected)
        drawAtPoint(p, AppImages::named(QStringLiteral("prefs-sourcelist-selected")), QPointF(7, 0));
    else if (_highlighted && _mouseInView)
        drawAtPoint(p, AppImages::named(QStringLiteral("prefs-sourcelist-down")), QPointF(7, 0));
}

SectionName::SectionName(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(15);
    font.setBold(true);
    // The replacement font needs size and weight set again, because assigning the application font
    // discards both.
    if (!QFontDatabase::hasFamily(QStringLiteral("Helvetica"))) {
        font = QApplication::font();
        font.setPixelSize(15);
        font.setBold(true);
    }
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.184f, 0.2f, 0.216f));
    setPalette(palette);
    setTextFormat(Qt::PlainText);
}

void SectionName::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const QRect area = contentsRect();
    // The pale copy, at alpha 51 (20 percent), goes one point lower and must be drawn first, so
    // that the real text covers it.
    p.setPen(QColor(255, 255, 255, 51));
    p.drawText(area.translated(0, 1), int(alignment()), text());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(area, int(alignment()), text());
}

void SectionContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With no nine-part image the container paints nothing.
    if (const TLVImage* image = TLVImage::ninePartImage(AppImages::named(_image), 21, 40))
        image->drawInRect(p, QRectF(rect()));
}

// ---- Section ----

SectionController::SectionController() = default;

SectionController::~SectionController() {
    // Row and view belong to the window once placed there; until then to the section.
    if (_sourceItem && !_sourceItem->parent())
        delete _sourceItem.data();
    if (_view && !_view->parent())
        delete _view.data();
}

// Must run before anything that uses the row unguarded, such as `setRowIcons`. The order matters:
// the row comes first because the later steps fill it, and `setup` comes last because it needs
// both the row's icons and its switch.
void SectionController::initWithXib() {
    loadSourceListItem();
    _view = loadView();
    _sourceItem->loadCombinedIcon();
    _sourceItem->label()->setText(sectionName());
    _sourceItem->rebuildLabel();
    setup();
}

void SectionController::loadSourceListItem() {
    // Made without a parent; until the window places it, the destructor is responsible for
    // deleting it.
    _sourceItem = new SourceListItem;
    _stateSwitch = _sourceItem->toggle();
}

QWidget* SectionController::loadView() {
    auto* view = new QWidget;
    view->setFixedSize(kViewWidth, kViewHeight);
    auto* header = new TabHeader(view);
    header->setGeometry(0, 0, kViewWidth, 56);
    auto* title = new SectionName(sectionName(), header);
    title->setGeometry(24, 0, 400, 56);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* helpButton = new HelpButton(header);
    // The popover knows the help it shows by this key, apart from every strip item's.
    helpButton->setKey(-100);
    helpButton->move(kViewWidth - 24 - 22, 17);
    connect(helpButton, &QAbstractButton::clicked, this, [this, helpButton] { help(helpButton); });
    auto* background = new SectionBackground(view);
    background->setGradientOffset(1);
    // The content area takes all the height below the 56 points of the header.
    background->setGeometry(0, 56, kViewWidth, kViewHeight - 56);
    _contentArea = background;
    return view;
}

void SectionController::setRowIcons(const QString& word) {
    _sourceItem->setNormalImage(QStringLiteral("prefs-sourcelist-icon-") + word);
    _sourceItem->setSelectedImage(QStringLiteral("prefs-sourcelist-icon-") + word +
                                  QStringLiteral("-selected"));
    // Passing the current selection again changes no state but reloads the pixmap under the new
    // image names.
    _sourceItem->setSelected(_sourceItem->selected());
}

void SectionController::setup() {
    setRowIcons(iconWord());
    askLoadedState(true);
    // Meanwhile the switch shows the state as the server answers now.
    if (_stateSwitch) {
        // Set before the target is attached, so this first state cannot come back as a call to
        // `toggle`.
        _stateSwitch->setOn(isLoaded(bundleName()));
        _stateSwitch->setTarget(this, [this](Switch* sender) { toggle(sender); });
    }
}

void SectionController::help(QWidget* sender) {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // The key must equal the one `loadView` gives the help button. When the check answers true the
    // click is finished and nothing is shown.
    if (popover->checkWindowWithKey(-100))
        return;
    popover->shoWithView(nullptr, sender);
}

QString SectionController::extrasFolder() {
    // Ends in a slash because callers append the file name directly.
    return QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/");
}

void SectionController::loadPath(const QString& path) {
    addExtraAt(path);
}

// A `bundleFile()` of "Sample" gives the extras folder followed by "Sample.menu".
QString SectionController::extraPath() const {
    return extrasFolder() + bundleFile() + QStringLiteral(".menu");
}

bool SectionController::isLoaded(const QString& bundleIdentifier) {
    if (bundleIdentifier.isEmpty())
        return false;
    CoreMenuExtraRef extra;
    // Both conditions count: a successful status with a null reference still means not loaded.
    return CoreMenuExtraGetMenuExtra(bundleIdentifier, &extra) == kCoreMenuExtraSuccess && !extra.isNull();
}

// Does nothing when the extra is not loaded, so switching off twice does no harm.
void SectionController::unload() {
    CoreMenuExtraRef extra;
    if (CoreMenuExtraGetMenuExtra(bundleName(), &extra) == kCoreMenuExtraSuccess && !extra.isNull())
        CoreMenuExtraRemoveMenuExtra(extra);
}

void SectionController::toggle(Switch* sender) {
    if (!sender)
        return;
    // An answer asked before this change no longer says what the server has.
    ++_userChanges;
    const QString path = extraPath();
    // The switch already holds its new state here: off means unload, on means load.
    if (!sender->state()) {
        unload();
        return;
    }
    // An extra already present is not added again, and no retry is scheduled for it.
    if (isLoaded(bundleName()))
        return;
    addExtraAt(path);
    _retry = Clock::sharedClock()->scheduleOnce(kRetryDelay, [this] { checkIfExtraLoaded(); });
}

void SectionController::checkIfExtraLoaded() {
    if (isLoaded(bundleName()))
        return;
    // The server refused the extra: load the enabler first (adding it is what opening it would
    // do), then try the extra once more.
    addExtraAt(extrasFolder() + kEnablerFile);
    // The second try waits for another delay after the enabler was added. The chain ends there, as
    // `loadExtra` schedules no further check, so a refused extra is not tried endlessly.
    _reload = Clock::sharedClock()->scheduleOnce(kRetryDelay, [this] {
        bringToFront();
        loadExtra();
    });
}

void SectionController::loadExtra() {
    addExtraAt(extraPath());
}

void SectionController::bringToFront() {
    if (_sourceItem && _sourceItem->window()) {
        _sourceItem->window()->raise();
        _sourceItem->window()->activateWindow();
    }
}

void SectionController::askLoadedState(bool recheckWhenAbsent) {
    // Asked without waiting: the answer comes back on the main thread.
    const int changes = _userChanges;
    CoreMenuExtraGetMenuExtraAsync(
        bundleName(), this, [this, recheckWhenAbsent, changes](int status, const CoreMenuExtraRef& extra) {
            if (_userChanges != changes)
                return;
            const bool loaded = status == kCoreMenuExtraSuccess && !extra.isNull();
            setState(loaded);
            // Rechecks go through `checkState`, which passes false, so one absent answer leads to
            // at most two more questions and never to a polling loop.
            if (!loaded && recheckWhenAbsent) {
                _recheckSoon = Clock::sharedClock()->scheduleOnce(kRecheckSoon, [this] { checkState(); });
                _recheckLater = Clock::sharedClock()->scheduleOnce(kRecheckLater, [this] { checkState(); });
            }
        });
}

void SectionController::checkState() {
    askLoadedState(false);
}

// While a change is pending, the options are left alone too. Otherwise `updateOptions` runs even
// when the switch already shows the right state.
void SectionController::setState(bool loaded) {
    // What the user just chose stands until it has been carried out.
    if (_stateSwitch && _stateSwitch->changePending())
        return;
    if (_stateSwitch && _stateSwitch->state() != loaded)
        _stateSwitch->setOn(loaded);
    updateOptions();
}

// Takes no state from the notice itself but asks the server again, without follow-up rechecks.
void SectionController::loadedStateChange() {
    checkState();
}

void SectionController::removeTooltip() {
    OptionsPopupController::sharedOptions()->close();
}

// Closes the popover because the item it may be pointing at is about to move.
void SectionController::beganDrag(QWidget*) {
    OptionsPopupController::sharedOptions()->close();
}

void SectionController::highlightLayoutItem(QWidget* item, QWidget* strip) {
    _highlightLayoutItem(item, strip, false);
}

void SectionController::_highlightLayoutItem(QWidget*, QWidget*, bool) {}

} // namespace OXT_NS
