/*
 * Builds the widgets of one volume row and runs its mount and eject requests off the main thread.
 * The constructor lays out five row views, hands them to menu items and keeps plain pointers to
 * the labels, which the dropdown fills in later. An action passes through start(), which copies
 * what the worker needs into a request, then through the pool, and returns as a queued call to
 * finished(). A process-wide flag decides whether an action may start, and a generation counter
 * whether its outcome still counts.
 */
#include "StatInterfaceDiskItem.h"

#include "BarGraph.h"
#include "DLog.h"
#include "DiskActionReport.h"
#include "DiskTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "StatCollectors/DisksStatCollector.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QThreadPool>
#include <QWidgetAction>

#include <atomic>

namespace OXT_NS {

namespace {

constexpr int kRowWidth = 225;

// Every action has its own worker; bounded steps, so waiting for them ends.
QThreadPool& actionPool() {
    static QThreadPool pool;
    return pool;
}

// Raised by each setDiskActionsActive() call. An action remembers the value it started with, so an
// outcome from before a stop stays void even when the services have started again by the time it
// arrives.
std::atomic<int>& actionsGeneration() {
    static std::atomic<int> generation{0};
    return generation;
}

bool& actionsActive() {
    static bool active = true;
    return active;
}

StatInterfaceTextField* field(QWidget* parent, const QRect& frame, Qt::Alignment alignment = Qt::AlignLeft,
                              bool bold = false) {
    auto* label = new StatInterfaceTextField(parent);
    label->setGeometry(frame);
    label->setAlignment(alignment | Qt::AlignVCenter);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* caption(QWidget* parent, const QRect& frame, const char* key) {
    auto* label = new StatInterfaceTextField(parent);
    label->setGeometry(frame);
    label->setText(disksText(key));
    return label;
}

std::unique_ptr<StatInterfaceView> rowView(int width, int height) {
    return std::make_unique<StatInterfaceView>(QRect(0, 0, width, height));
}

} // namespace

// ---- StatInterfaceDiskButton

StatInterfaceDiskButton::StatInterfaceDiskButton(const QRect& frame, QWidget* parent) : QPushButton(parent) {
    setGeometry(frame);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void StatInterfaceDiskButton::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    update();
}

void StatInterfaceDiskButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A row without an action never lights up, not even under the pointer; it also gets the paler
    // text colour below.
    const bool lit = _hasAction && (_highlighted || isDown());
    if (lit) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor::fromRgbF(0.318f, 0.439f, 0.965f));
        gradient.setColorAt(1, QColor::fromRgbF(0.102f, 0.263f, 0.953f));
        painter.fillRect(rect(), gradient);
    }
    // The icon is centred in the height: a 26 pixel row puts it at y = 5.
    if (!icon().isNull())
        icon().paint(&painter, QRect(15, (height() - 16) / 2, 16, 16));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(12);
    painter.setFont(bold);
    const QColor color = lit          ? QColor(Qt::white)
                         : _hasAction ? QColor::fromRgbF(0.224f, 0.22f, 0.333f)
                                      : QColor::fromRgbF(0.451f, 0.451f, 0.502f);
    painter.setPen(color);
    // The text begins right of the icon and keeps 15 pixels free at the right: a 225 wide button
    // leaves 175 for it, the same span as the volume name in the name row. Longer text is cut with
    // an ellipsis.
    const QRect textRect(35, 0, width() - 50, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(this->text(), Qt::ElideRight, textRect.width()));
}

// ---- the actions' life

void setDiskActionsActive(bool active) {
    // The flag goes first and the generation after it, both on the main thread, where start() and
    // the queued outcomes read them; no outcome can slip in between.
    actionsActive() = active;
    ++actionsGeneration();
}

bool diskActionsActive() {
    return actionsActive();
}

// This waits for the workers only. Their outcomes are still queued for the main thread afterwards,
// so call setDiskActionsActive(false) first: it keeps new actions out and makes those outcomes
// count for nothing.
void waitForDiskActions() {
    actionPool().waitForDone();
}

// ---- StatInterfaceDiskItem

StatInterfaceDiskItem::StatInterfaceDiskItem(const DiskStatCollectorItem& volume) {
    // This must come first, since the widths, submenus and buttons below depend on the type and on
    // whether the volume can be ejected. A later updateVolume() changes the values but not the
    // layout.
    updateVolume(volume);
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();

    // The name row: the volume's icon and name.
    auto nameView = rowView(kRowWidth, 20);
    _icon = new QLabel(nameView.get());
    _icon->setGeometry(15, 2, 16, 16);
    _nameValue = field(nameView.get(), QRect(35, 2, 175, 16), Qt::AlignLeft, true);
    nameView->setHighlightable(true);

    // The space row: used and free over the used-space bar.
    const bool network = _type == DiskVolumeNetwork;
    auto sizeView = rowView(network ? 180 : kRowWidth, 38);
    // The inner width is split in two halves. At 225 it is 195, half being 97: the used value
    // spans 50 to 110, the "Free:" caption starts at 114 and the free value spans 144 to 209. At
    // 180 it is 150, and the free value ends at 165.
    const int inner = sizeView->width() - 30;
    // Used at the left, free at the right, over the bar.
    caption(sizeView.get(), QRect(15, 1, 32, 16), "Used:");
    _usedValue = field(sizeView.get(), QRect(50, 1, inner / 2 - 37, 16));
    caption(sizeView.get(), QRect(15 + inner / 2 + 2, 1, 30, 16), "Free:");
    _freeValue = field(sizeView.get(), QRect(15 + inner / 2 + 32, 1, inner / 2 - 32, 16), Qt::AlignRight);
    _graph = new BarGraph(QRect(15, 19, inner, 17), sizeView.get());
    sizeView->setHighlightable(true);
    // The view is moved into its menu item further down, so the plain pointer is taken while the
    // local owner still has it.
    _sizeView = sizeView.get();

    // The SMART verdict of the drive.
    auto smartView = rowView(kRowWidth, 17);
    caption(smartView.get(), QRect(15, 0, 110, 17), "SMART Status:");
    _smartStatusImage = new QLabel(smartView.get());
    _smartStatusImage->setGeometry(125, 2, 12, 12);
    _smartStatusValue = field(smartView.get(), QRect(140, 0, 70, 17));

    // The drive's activity: rates and operations per second.
    auto activityView = rowView(kRowWidth, 34);
    caption(activityView.get(), QRect(15, 1, 45, 16), "Read:");
    _readValue = field(activityView.get(), QRect(60, 1, 80, 16));
    _readIOPSValue = field(activityView.get(), QRect(140, 1, 70, 16), Qt::AlignRight);
    caption(activityView.get(), QRect(15, 17, 45, 16), "Write:");
    _writeValue = field(activityView.get(), QRect(60, 17, 80, 16));
    _writeIOPSValue = field(activityView.get(), QRect(140, 17, 70, 16), Qt::AlignRight);

    // The one-line row: a button over all of it.
    auto unmountedView = rowView(kRowWidth, 26);
    _unmountedButton = new StatInterfaceDiskButton(QRect(0, 0, kRowWidth, 26), unmountedView.get());
    unmountedView->setHighlightable(true);
    // Fixed when the row is made: the click handler keeps its copy, so the button goes on ejecting
    // or mounting by the type the volume had then.
    const bool ejects = _type == DiskVolumeDiskImage || _type == DiskVolumeOptical;
    QObject::connect(_unmountedButton, &QPushButton::clicked, this, [this, ejects] {
        if (ejects)
            eject();
        else
            mount();
    });

    for (QWidget* view :
         {nameView.get(), sizeView.get(), smartView.get(), activityView.get(), unmountedView.get()})
        applyRowFonts(view);
    // Bold is set again because applyRowFonts() has just gone over the labels of this view; set
    // only before it, the bold face might not last.
    QFont nameFont = _nameValue->font();
    nameFont.setBold(true);
    _nameValue->setFont(nameFont);
    // A long volume name widens the menu before it is cut.
    nameView->addLine(nullptr, _nameValue);

    _nameItem = utilities->menuitemWithView(std::move(nameView));
    _sizeItem = utilities->menuitemWithView(std::move(sizeView));
    _smartStatusItem = utilities->menuitemWithView(std::move(smartView));
    _activityItem = utilities->menuitemWithView(std::move(activityView));
    _unmountedItem = utilities->menuitemWithView(std::move(unmountedView));
    // Both the text and the data are needed: the dropdown's highlight handler skips actions
    // without text and finds the row again through the data.
    _sizeItem->setText(disksText("History"));
    _sizeItem->setData(QVariant::fromValue(static_cast<QObject*>(this)));

    _nameSubMenu = std::make_unique<QMenu>();
    // Only these volumes get a history submenu on the space row. The highlight handler leaves rows
    // without one alone.
    if (_type == DiskVolumePhysical) {
        _sizeSubMenu = std::make_unique<QMenu>();
        _sizeItem->setMenu(_sizeSubMenu.get());
    }
    // The menu only refers to its actions, so the row keeps them alive in _subMenuItems.
    const auto add = [this](std::unique_ptr<QWidgetAction> item) {
        _nameSubMenu->addAction(item.get());
        _subMenuItems.push_back(std::move(item));
    };
    const int buttonWidth = network ? 180 : 150;
    // A network volume shows its space inside the name's submenu instead of the main menu, which
    // is why its space view was made 180 wide, like the buttons here.
    if (network) {
        add(utilities->fillerItemWithHeight(2));
        _nameSubMenu->addAction(_sizeItem.get());
        add(utilities->fillerItemWithHeight(1));
        add(utilities->spacerWithWidth(180));
    }
    add(utilities->fillerItemWithHeight(2));
    add(utilities->buttonItemWithTitle(
        disksText("Reveal In Finder"), this, [this] { reveal(); }, buttonWidth));
    add(utilities->fillerItemWithHeight(2));
    if (_ejectable) {
        add(utilities->spacerWithWidth(buttonWidth));
        add(utilities->fillerItemWithHeight(2));
        add(utilities->buttonItemWithTitle(
            disksText("Eject"), this, [this] { eject(); }, buttonWidth));
        add(utilities->buttonItemWithTitle(
            disksText("Force Eject"), this, [this] { forceEject(); }, buttonWidth));
        add(utilities->fillerItemWithHeight(3));
    }
}

// Members are destroyed in reverse order of declaration, which would take the submenus before the
// items, so these items are released by hand.
StatInterfaceDiskItem::~StatInterfaceDiskItem() {
    // Items go before the menus they point at.
    _sizeItem.reset();
    _nameItem.reset();
    _subMenuItems.clear();
}

void StatInterfaceDiskItem::updateVolume(const DiskStatCollectorItem& volume) {
    _name = volume.name();
    _path = volume.path();
    // Only the last part of the device path is kept: /dev/sda1 becomes sda1.
    _device = QFileInfo(volume.bsd()).fileName();
    _type = volume.type();
    _ejectable = volume.ejectable();
    _bsdMajor = volume.bsdMajor();
    _bsdMinor = volume.bsdMinor();
}

bool StatInterfaceDiskItem::sortsBefore(const StatInterfaceDiskItem& other) const {
    if (_type != other._type)
        return _type < other._type;
    if (_type == DiskVolumePhysical) {
        if (_bsdMajor != other._bsdMajor)
            return _bsdMajor < other._bsdMajor;
        return _bsdMinor < other._bsdMinor;
    }
    // Names that differ only in case count as equal; the dropdown's stable sort then leaves such
    // rows in the order they had.
    return _name.compare(other._name, Qt::CaseInsensitive) < 0;
}

void StatInterfaceDiskItem::mount() {
    if (_closeMenu)
        _closeMenu();
    start(VolumeOperation::Mount, false, false);
}

void StatInterfaceDiskItem::reveal() {
    if (_closeMenu)
        _closeMenu();
    // An empty path counts as relative too, so a volume without a mount point opens nothing.
    if (!QFileInfo(_path).isAbsolute())
        return;
    // The desktop's file manager, by argument vector.
    if (!QProcess::startDetached(VolumeActions::toolPath(QStringLiteral("xdg-open")), {_path}))
        DLog(QStringLiteral("No file manager could be started for %1").arg(_path));
}

void StatInterfaceDiskItem::eject() {
    if (_closeMenu)
        _closeMenu();
    // For disk images and optical discs the request asks for the whole disk, not just the volume's
    // own device.
    start(VolumeOperation::Eject, false, _type == DiskVolumeDiskImage || _type == DiskVolumeOptical);
}

void StatInterfaceDiskItem::forceEject() {
    if (_closeMenu)
        _closeMenu();
    start(VolumeOperation::Eject, true, false);
}

void StatInterfaceDiskItem::start(VolumeOperation operation, bool force, bool whole) {
    // One action at a time for each row: further clicks are ignored until finished() has cleared
    // the flag.
    if (_pending || !diskActionsActive())
        return;
    VolumeRequest request;
    request.operation = operation;
    request.device = _device;
    request.wholeDisk = _wholeDisk;
    // An empty mount path tells the worker's side that the row was not mounted at the time of the
    // click.
    request.mountPath = _mounted ? _path : QString();
    request.force = force;
    request.whole = whole;
    _pending = true;
    const int generation = actionsGeneration();
    // The worker gets copies and never touches the row, which may be destroyed while it runs. The
    // guarded pointer is looked at only back on the main thread, and the call is queued on the
    // application object because that does not go away with the row.
    QPointer<StatInterfaceDiskItem> row(this);
    QObject* context = QCoreApplication::instance();
    actionPool().start([request, generation, row, context, operation] {
        const VolumeActionResult result = VolumeActions::shared().perform(request);
        QMetaObject::invokeMethod(
            context,
            [row, generation, operation, result] {
                // The row was dropped, or the services stopped meanwhile: nothing to do.
                if (!row || generation != actionsGeneration())
                    return;
                row->finished(operation, result);
            },
            Qt::QueuedConnection);
    });
}

void StatInterfaceDiskItem::finished(VolumeOperation operation, const VolumeActionResult& result) {
    _pending = false;
    if (result.ok)
        return;
    // A volume without a name is reported by its device name.
    const QString name = _name.isEmpty() ? _device : _name;
    reportDiskActionFailure(disksText("Disk Usage"), diskActionFailureText(name, operation, result));
}

} // namespace OXT_NS
