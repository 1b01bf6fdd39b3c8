/*
 * Lays out a strip of preview items and runs the drags that reorder them or carry them between
 * strips. A press picks the item, enough movement starts the drag, and beginDrag then blocks while
 * the strips under the pointer get enter, move, leave and drop events. Those handlers move the
 * real widget from strip to strip, finding it through the process-wide StripDrag record, and the
 * drop action they set is what endDrag reads to keep, discard or restore the item. Positions
 * follow from list order and widths, so code that changes the list must pack the strip again.
 */
#include "ExtraLayoutContainer.h"

#include "TLVImage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

const QString ExtraLayoutContainer::kDragType = QStringLiteral("OXTExtraLayoutPB");

namespace {

// The drag under way in this process, if any: its strip, the token it carries and where the
// pointer holds the image.
struct StripDrag {
    // Becomes null if the strip is destroyed during the drag, and sourceOf then refuses further
    // events.
    QPointer<ExtraLayoutContainer> source;
    QByteArray token;
    QPoint hotSpot;
    // Set at the first movement inside an editable strip, so that beganDrag is sent for it once
    // per drag, not once per strip.
    bool moved = false;
    // Never reset, so each drag of this process gets a token of its own.
    quint64 serial = 0;
    // The strips the item floated over.
    QList<QPointer<ExtraLayoutContainer>> visited;
};

StripDrag& currentDrag() {
    static StripDrag drag;
    return drag;
}

ExtraLayoutContainer::DragRunner& dragRunner() {
    static ExtraLayoutContainer::DragRunner runner;
    return runner;
}

int& slideDuration() {
    static int duration = 150;
    return duration;
}

// Blocks until the drag ends; the strips' drag events arrive during exec. The QDrag takes over the
// mime data and Qt disposes of the QDrag, so nothing is deleted here.
Qt::DropAction platformDrag(ExtraLayoutContainer* source, QMimeData* data, const QPixmap& image,
                            const QPoint& hotSpot) {
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
    return drag->exec(Qt::CopyAction | Qt::MoveAction);
}

} // namespace

void ExtraLayoutContainerDelegate::layoutContainerChangedValue(ExtraLayoutContainer*) {}
void ExtraLayoutContainerDelegate::highlightLayoutItem(ExtraLayoutItem*, ExtraLayoutContainer*) {}
void ExtraLayoutContainerDelegate::removeTooltip() {}
void ExtraLayoutContainerDelegate::beganDrag(ExtraLayoutContainer*) {}

ExtraLayoutContainer::ExtraLayoutContainer(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

ExtraLayoutContainer::~ExtraLayoutContainer() = default;

void ExtraLayoutContainer::setDragRunner(DragRunner runner) {
    dragRunner() = std::move(runner);
}

void ExtraLayoutContainer::setSlideDuration(int milliseconds) {
    slideDuration() = std::max(0, milliseconds);
}

// A null item or one already in the strip is ignored. The explicit show is needed because
// setParent hides a widget.
void ExtraLayoutContainer::addObject(ExtraLayoutItem* item) {
    if (!item || _items.contains(item))
        return;
    item->setParent(this);
    _items.append(item);
    item->show();
    layoutViews();
}

void ExtraLayoutContainer::removeAllObjects() {
    // The list is emptied before the deletions, so _items never holds a deleted item.
    const QList<ExtraLayoutItem*> items = std::exchange(_items, {});
    for (ExtraLayoutItem* item : items)
        delete item;
    layoutViews();
}

bool ExtraLayoutContainer::hasItemWithKey(int key) const {
    return std::any_of(_items.begin(), _items.end(),
                       [key](const ExtraLayoutItem* item) { return item->key() == key; });
}

// During a slide the widget's own x is somewhere between two slots. Answering the end of the slide
// lets drop positions be worked out against the settled layout.
double ExtraLayoutContainer::itemX(ExtraLayoutItem* item) const {
    const auto slide = _slides.constFind(item);
    if (slide != _slides.constEnd() && *slide && (*slide)->state() == QAbstractAnimation::Running)
        return (*slide)->endValue().toPoint().x();
    return item->x();
}

void ExtraLayoutContainer::place(ExtraLayoutItem* item, double x, bool slide) {
    // Items stand 2 points above the strip's bottom edge.
    const QPoint target(int(x), height() - 2 - item->height());
    QPointer<QPropertyAnimation>& running = _slides[item];
    // An earlier slide must stop first, or it would go on moving the item away from the new
    // target.
    if (running)
        running->stop();
    if (!slide || slideDuration() == 0 || !item->isVisible()) {
        item->move(target);
        return;
    }
    if (item->pos() == target)
        return;
    // The animation is a child of the item and dies with it. With no start value set it runs from
    // wherever the item is now, even halfway through an earlier slide.
    running = new QPropertyAnimation(item, "pos", item);
    running->setDuration(slideDuration());
    running->setEndValue(target);
    running->start(QAbstractAnimation::DeleteWhenStopped);
}

// Each slot begins 8 points after the end of the one before: widths 7, 9 and 17 give x 21, 36 and
// 53.
void ExtraLayoutContainer::layoutViews() {
    double x = kOffset;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        ExtraLayoutItem* item = _items[i];
        item->setOrder(int(i));
        place(item, x, false);
        x = std::trunc(x + std::max(0, item->width()) + kGap);
    }
    update();
}

// The excepted item keeps its position, yet its width still reserves a slot, which opens the gap
// under a dragged item. Items already in their slot or sliding to it are skipped, so their slide
// is not restarted.
void ExtraLayoutContainer::packItems(ExtraLayoutItem* except, bool slide) {
    double x = kOffset;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        ExtraLayoutItem* item = _items[i];
        item->setOrder(int(i));
        if (item != except && itemX(item) != x)
            place(item, x, slide);
        x = std::trunc(x + std::max(0, item->width()) + kGap);
    }
}

void ExtraLayoutContainer::updateTextItems() {
    for (ExtraLayoutItem* item : _items) {
        if (item->key() >= 0 && item->key() <= 3)
            item->resize(int(item->activeSize()), item->height());
    }
    // Placed again even when nothing was resized. An item growing from 40 to 52 pushes those to
    // its right by 12.
    double x = kOffset;
    for (ExtraLayoutItem* item : _items) {
        place(item, x, false);
        x = std::trunc(x + std::max(0, item->width()) + kGap);
        item->update();
    }
    update();
}

void ExtraLayoutContainer::redisplay() {
    for (ExtraLayoutItem* item : _items)
        item->update();
}

QString ExtraLayoutContainer::preferenceValue() const {
    QStringList codes;
    for (const ExtraLayoutItem* item : _items)
        codes.append(QString::number(item->key()));
    return codes.join(QLatin1Char(','));
}

// Called after packItems has renumbered the items. The sort is stable, so items that compare equal
// keep their relative order.
void ExtraLayoutContainer::sortItems() {
    std::stable_sort(_items.begin(), _items.end(), ExtraLayoutItem::sort);
}

// Only takes the item off the list and ends its slide; parent and lifetime are left to the caller.
// Does nothing for an item that is not here.
void ExtraLayoutContainer::takeItem(ExtraLayoutItem* item) {
    _items.removeAll(item);
    if (auto slide = _slides.take(item))
        slide->stop();
}

// An item is loose when its parent is not a strip or that strip does not list it, as with a
// palette copy that was never dropped. Deletion is deferred to the event loop.
void ExtraLayoutContainer::discardIfLoose(ExtraLayoutItem* item) {
    if (!item)
        return;
    auto* strip = qobject_cast<ExtraLayoutContainer*>(item->parentWidget());
    if (!strip || !strip->_items.contains(item))
        item->deleteLater();
}

// ---- Drawing ---------------------------------------------------------------------------------

void ExtraLayoutContainer::drawBackground(QPainter& painter) {
    if (const TLVImage* ground =
            TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("prefs-menubar.tiff")), 10))
        ground->drawInRect(painter, QRectF(rect()));
}

void ExtraLayoutContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackground(painter);
}

void ExtraLayoutContainerDisabled::drawBackground(QPainter& painter) {
    drawAtPoint(painter, imageNamed(QStringLiteral("prefs-menubar-disabled.tiff")), QPointF(0, 0));
}

// ---- The drag's source ----------------------------------------------------------------------

void ExtraLayoutContainer::clearDragState() {
    // Forgets the items without deleting them, so a palette copy must be disposed of by the
    // caller.
    _dragItem = nullptr;
    _paletteItem = nullptr;
    _initialOrder = 0;
    _dragStarted = false;
}

void ExtraLayoutContainer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    clearDragState();
    _pressPosition = event->position().toPoint();
    ExtraLayoutItem* pressed = nullptr;
    // No early exit: where items overlap, the last in the list is taken.
    for (ExtraLayoutItem* item : _items) {
        if (item->geometry().contains(_pressPosition))
            pressed = item;
    }
    if (!pressed)
        return;
    if (!_editable) {
        // A palette keeps its item and lends a copy to the drag.
        _paletteItem = pressed;
        ExtraLayoutItem* copy = pressed->copy();
        copy->setParent(this);
        copy->hide();
        _dragItem = copy;
    } else {
        _dragItem = pressed;
    }
    // Read by endDrag to put a refused item back; only editable strips get that far.
    _initialOrder = _dragItem->order();
}

void ExtraLayoutContainer::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !_dragItem || _dragStarted)
        return;
    if ((event->position().toPoint() - _pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    beginDrag();
}

void ExtraLayoutContainer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _dragStarted)
        return;
    if (_dragItem) {
        // Chosen before the copy is deleted and the state cleared, since the delegate must receive
        // an item that still exists.
        ExtraLayoutItem* clicked = _paletteItem ? _paletteItem.data() : _dragItem.data();
        if (_paletteItem)
            delete _dragItem.data();
        clearDragState();
        if (_delegate)
            _delegate->highlightLayoutItem(clicked, this);
    } else if (_delegate) {
        _delegate->removeTooltip();
    }
}

void ExtraLayoutContainer::beginDrag() {
    _dragStarted = true;
    ExtraLayoutItem* shown = _paletteItem ? _paletteItem.data() : _dragItem.data();
    const QPixmap image = QPixmap::fromImage(shown->renderedImage());
    const QPoint hotSpot = _pressPosition - shown->pos();
    if (_delegate)
        _delegate->beganDrag(this);

    // The record must be complete before the runner starts, because the strips check it during the
    // run. A token looks like "4711:3", process id and serial.
    StripDrag& drag = currentDrag();
    drag.source = this;
    drag.hotSpot = hotSpot;
    drag.moved = false;
    drag.visited.clear();
    drag.token =
        QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(++drag.serial);
    auto* data = new QMimeData;
    data->setData(kDragType, drag.token);

    const DragRunner& runner = dragRunner();
    const Qt::DropAction action =
        runner ? runner(this, data, image, hotSpot) : platformDrag(this, data, image, hotSpot);
    // The platform's drag owns its mime data; with a custom runner it still belongs to this
    // method.
    if (runner)
        delete data;
    drag.source = nullptr;
    drag.token.clear();
    endDrag(action);
}

void ExtraLayoutContainer::endDrag(Qt::DropAction action) {
    // Copied out because clearDragState resets both. The item may also have been deleted during
    // the drag, hence the guarded pointer.
    QPointer<ExtraLayoutItem> item = _dragItem;
    const int initialOrder = _initialOrder;
    clearDragState();
    // Whatever strip the item floated over has had its turn.
    for (const QPointer<ExtraLayoutContainer>& strip : std::exchange(currentDrag().visited, {}))
        if (strip)
            strip->_overItem = nullptr;
    _overItem = nullptr;
    if (!item)
        return;
    if (!_editable) {
        // The copy joined an active strip, or is discarded.
        discardIfLoose(item);
        return;
    }
    // Reordered within this strip: dropEvent has already told the delegate.
    if (action == Qt::MoveAction && _items.contains(item))
        return;
    if (action == Qt::CopyAction || action == Qt::MoveAction) {
        // The item went to another strip or was dropped on the palette.
        if (_delegate)
            _delegate->layoutContainerChangedValue(this);
        discardIfLoose(item);
        return;
    }
    // Refused or dropped outside every strip: the item goes back where it was.
    if (auto* holder = qobject_cast<ExtraLayoutContainer*>(item->parentWidget()); holder && holder != this)
        holder->takeItem(item);
    takeItem(item);
    item->setParent(this);
    _items.insert(std::clamp<qsizetype>(initialOrder, 0, _items.size()), item);
    item->show();
    packItems(nullptr, true);
    // packItems may have sent the returned item sliding as well; this sets it in its slot at once
    // while the others slide.
    double x = kOffset;
    for (ExtraLayoutItem* other : _items) {
        if (other == item)
            place(item, x, false);
        x = std::trunc(x + std::max(0, other->width()) + kGap);
    }
    sortItems();
    item->update();
    update();
}

// ---- The drag's destination -----------------------------------------------------------------

ExtraLayoutContainer* ExtraLayoutContainer::sourceOf(const QDropEvent* event) {
    const StripDrag& drag = currentDrag();
    const QMimeData* data = event->mimeData();
    if (!drag.source || drag.token.isEmpty() || !data || !data->hasFormat(kDragType))
        return nullptr;
    if (data->data(kDragType) != drag.token)
        return nullptr;
    // The platform names the source of a drag within the application; it must be the strip.
    if (event->source() && event->source() != drag.source)
        return nullptr;
    return drag.source;
}

void ExtraLayoutContainer::dragEnterEvent(QDragEnterEvent* event) {
    // Refusal is the default, so each early return below leaves the event refused.
    event->ignore();
    ExtraLayoutContainer* source = sourceOf(event);
    if (!source || (!_editable && source == this))
        return;
    currentDrag().visited.append(this);
    ExtraLayoutItem* item = source->dragItem();
    if (!item)
        return;
    // An editable strip takes no second item with the same key from another strip. With _overItem
    // empty, the later move and drop events are refused too.
    if (_editable && source != this && hasItemWithKey(item->key()) && !_items.contains(item)) {
        _overItem = nullptr;
        return;
    }

    if (auto* holder = qobject_cast<ExtraLayoutContainer*>(item->parentWidget()))
        holder->takeItem(item);
    item->setParent(nullptr);
    takeItem(item);

    const QPointF p = event->position();
    // With the pointer at 100 and a hot spot of 6, the image begins at 94: the offset is -6 and x
    // is 94.
    const double imageX = p.x() - currentDrag().hotSpot.x();
    const double offset = std::trunc(imageX - p.x());
    item->setDragOffset(offset);
    const double x = p.x() + offset;
    // The widget stays hidden while it floats, as the drag image stands in for it; dropEvent shows
    // it again.
    if (_editable) {
        item->setParent(this);
        item->hide();
    }
    item->setDragStart(QPointF(x, height() - p.y()));

    // The item goes after those whose middle lies left of the pointer. With items at 21 (width 7)
    // and 36 (width 9) the middles are 24.5 and 40.5, so a pointer at 30 gives index 1.
    qsizetype index = 0;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (itemX(_items[i]) + _items[i]->width() / 2.0 < p.x())
            index = i + 1;
    }
    item->setOrder(-1);
    if (_editable)
        _items.insert(index, item);
    place(item, x, false);
    item->setDragOrigin(x);
    _overItem = item;

    packItems(item, true);
    sortItems();
    update();

    // Move means reordering within one strip, Copy an item from another strip; endDrag relies on
    // the difference.
    event->setDropAction(source == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void ExtraLayoutContainer::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
    ExtraLayoutContainer* source = sourceOf(event);
    ExtraLayoutItem* item = _overItem;
    if (!source || !item)
        return;
    if (!_editable) {
        if (source == this)
            return;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    const QPointF p = event->position();
    // The origin plus the distance travelled since entry, never left of the first slot. Entering
    // at 94 with offset -6, a pointer now at 120 gives 94 + (114 - 94) = 114.
    const double wanted =
        std::max<double>(kOffset, item->dragOrigin() + (p.x() + item->dragOffset() - item->dragStart().x()));
    const double oldX = itemX(item);
    if (wanted != oldX) {
        place(item, wanted, false);
        const qsizetype index = _items.indexOf(item);
        qsizetype target = index;
        // Going left, the item passes each neighbour whose middle lies right of its own left edge,
        // and stops at the first that does not.
        if (wanted < oldX) {
            for (qsizetype j = index - 1; j >= 0; --j) {
                if (itemX(_items[j]) + _items[j]->width() / 2.0 > wanted)
                    target = j;
                else
                    break;
            }
        } else {
            // Going right, its right edge must pass a neighbour's middle, measured on packed
            // slots. A 9-wide item in the first slot passes a 17-wide one at 38 (middle 46.5) once
            // wanted exceeds 37.5.
            double packed = kOffset;
            for (qsizetype j = 0; j < _items.size(); ++j) {
                const double mid = packed + _items[j]->width() / 2.0;
                if (j > index && mid < wanted + item->width())
                    target = j;
                packed = std::trunc(packed + _items[j]->width() + kGap);
            }
        }
        if (target != index && index >= 0) {
            _items.move(index, target);
            packItems(item, true);
            sortItems();
        }
        if (!currentDrag().moved) {
            currentDrag().moved = true;
            if (_delegate)
                _delegate->beganDrag(this);
        }
    }
    event->setDropAction(source == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void ExtraLayoutContainer::dragLeaveEvent(QDragLeaveEvent*) {
    ExtraLayoutItem* item = _overItem;
    _overItem = nullptr;
    // The item is left without a parent but not deleted: the source's _dragItem still points to
    // it, so it can enter another strip or be handled by endDrag.
    if (_editable && item) {
        takeItem(item);
        item->setParent(nullptr);
    }
    packItems(nullptr, true);
    sortItems();
    update();
}

void ExtraLayoutContainer::dropEvent(QDropEvent* event) {
    event->ignore();
    ExtraLayoutContainer* source = sourceOf(event);
    ExtraLayoutItem* item = _overItem;
    if (!source || !item || (!_editable && source == this))
        return;
    if (_editable) {
        item->show();
        // Finds the slot from the widths before it, then lets the item slide there from where it
        // was let go.
        double x = kOffset;
        for (ExtraLayoutItem* other : _items) {
            if (other == item)
                break;
            x = std::trunc(x + std::max(0, other->width()) + kGap);
        }
        place(item, x, true);
    }
    _overItem = nullptr;
    // Tells only this strip's delegate; when the item came from another editable strip, endDrag
    // tells that one's.
    if (_delegate)
        _delegate->layoutContainerChangedValue(this);
    event->setDropAction(source == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

} // namespace OXT_NS
