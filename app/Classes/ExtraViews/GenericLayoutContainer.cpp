/*
 * Moves tokens between lists by drag and drop. A press picks a token, a long enough move runs
 * beginDrag, and that call lasts until the drag is over. Meanwhile the enter, move, leave and drop
 * handlers of the lists under the pointer find the token through the shared pasteboard and change
 * their own _items at once, so the lists already show the result while the token hovers. At the
 * end endDrag settles the source list by the answered action: copy means another list took the
 * token, move means a reorder or a removal, and anything else puts it back.
 */
#include "GenericLayoutContainer.h"

#include "TLVImage.h"
#include "ViewGeometry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

const QString GenericPasteboard::kDragType = QStringLiteral("GenericLayoutPasteBoard");

namespace {

GenericLayoutContainer::DragRunner& tokenDragRunner() {
    // Empty until setDragRunner fills it; beginDrag takes an empty runner to mean the platform's
    // drag.
    static GenericLayoutContainer::DragRunner runner;
    return runner;
}

Qt::DropAction platformTokenDrag(GenericLayoutContainer* source, QMimeData* data, const QPixmap& image,
                                 const QPoint& hotSpot) {
    auto* drag = new QDrag(source);
    // QDrag takes ownership of the data here, which is why beginDrag deletes it only after a
    // custom runner.
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
    return drag->exec(Qt::CopyAction | Qt::MoveAction);
}

const TLVImage* tokenChip() {
    return TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("ui-token-21.tiff")), 10);
}

OXTTextAttributes headerAttributes() {
    OXTTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("Helvetica"));
    attributes.font.setPixelSize(10);
    attributes.font.setBold(true);
    attributes.color = QColor::fromRgbF(0.4f, 0.4f, 0.4f);
    attributes.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    attributes.shadow = TextShadow{QPointF(0, -1), QColor::fromRgbF(1, 1, 1)};
    return attributes;
}

} // namespace

// ---- Tokens ----------------------------------------------------------------------------------

OXTTextAttributes GenericLayoutItem::tokenAttributes() {
    OXTTextAttributes attributes;
    attributes.font = QFont(QStringLiteral("Helvetica"));
    attributes.font.setPixelSize(11);
    attributes.color = Qt::white;
    attributes.shadow = TextShadow{QPointF(0, -1), QColor::fromRgbF(0.2f, 0.2f, 0.2f)};
    return attributes;
}

GenericLayoutItem* GenericLayoutItem::itemWithTitle(const QString& title) {
    return new GenericLayoutItem(title);
}

GenericLayoutItem::GenericLayoutItem(const QString& title) {
    setTitle(title);
}

void GenericLayoutItem::setTitle(const QString& title) {
    _title = title;
    // The 20 leaves 10 points on each side, as paintEvent starts the text at x 10. The text width
    // is cut to a whole number first: 33.7 gives a token 53 wide.
    resize(int(tokenAttributes().sizeOfString(title).width()) + 20, kHeight);
    update();
}

GenericLayoutItem* GenericLayoutItem::copy() const {
    auto* item = new GenericLayoutItem(_title);
    item->_key = _key;
    item->_movable = true;
    item->setGeometry(geometry());
    return item;
}

void GenericLayoutItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (const TLVImage* chip = tokenChip())
        chip->drawInRect(painter, QRectF(rect()));
    const OXTTextAttributes attributes = tokenAttributes();
    const QSizeF size = attributes.sizeOfString(_title);
    attributes.draw(painter, unflippedRect(QRectF(QPointF(10, 4), size), height()), _title);
}

SensorsHeaderLayoutItem* SensorsHeaderLayoutItem::itemWithTitle(const QString& title, int width) {
    return new SensorsHeaderLayoutItem(title, width);
}

SensorsHeaderLayoutItem::SensorsHeaderLayoutItem(const QString& title, int width) : GenericLayoutItem(title) {
    // Replaces the size the base constructor took from the title. A later setTitle would size the
    // header to its title again, 21 high.
    resize(width, 31);
}

GenericLayoutItem* SensorsHeaderLayoutItem::copy() const {
    auto* item = new SensorsHeaderLayoutItem(title(), width());
    // Unlike the base copy, this leaves the movable flag off, so a copied header still can't be
    // dragged.
    item->setKey(key());
    item->setGeometry(geometry());
    return item;
}

void SensorsHeaderLayoutItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    headerAttributes().draw(painter, unflippedRect(QRectF(0, 0, width() - 17, 14), height()), title());
}

// ---- Lists -----------------------------------------------------------------------------------

GenericPasteboard* GenericPasteboard::sharedGenericPasteboard() {
    static GenericPasteboard pasteboard;
    return &pasteboard;
}

GenericLayoutContainer::GenericLayoutContainer(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

GenericLayoutContainer::~GenericLayoutContainer() = default;

void GenericLayoutContainer::setDragRunner(DragRunner runner) {
    tokenDragRunner() = std::move(runner);
}

void GenericLayoutContainer::setItems(const QList<GenericLayoutItem*>& items) {
    // The old tokens are deleted before the new ones are stored, so `items` must not hold any of
    // them, nor refer to this list's own items(). Nothing is placed until layout runs.
    removeAllItems();
    _items = items;
}

void GenericLayoutContainer::removeAllItems() {
    // The list is emptied before the first delete, so code that runs during the deletions finds no
    // dangling pointers in _items.
    for (GenericLayoutItem* item : std::exchange(_items, {}))
        delete item;
}

bool GenericLayoutContainer::hasItemWithKey(const QString& key) const {
    return std::any_of(_items.begin(), _items.end(),
                       [&](const GenericLayoutItem* item) { return item->key() == key; });
}

QStringList GenericLayoutContainer::keys() const {
    QStringList keys;
    for (const GenericLayoutItem* item : _items)
        keys.append(item->key());
    return keys;
}

void GenericLayoutContainer::adopt(GenericLayoutItem* item) {
    // A token that is already a child keeps its visibility, so a hidden one stays hidden through
    // any number of layouts.
    if (item->parentWidget() == this)
        return;
    // Qt hides a widget when its parent changes, hence the show below.
    item->setParent(this);
    // The token of a drag shows once it is dropped.
    if (item != GenericPasteboard::sharedGenericPasteboard()->item())
        item->show();
}

void GenericLayoutContainer::layout() {
    double x = 20;
    for (GenericLayoutItem* item : _items) {
        adopt(item);
        // Tokens 50 and 60 wide go to x 20 and 74, and a third would start at 138. In a list 30
        // high, a token of 21 stands at y 7.
        item->move(int(x), height() - 2 - item->height());
        x = std::trunc(x + item->width() + 4);
    }
    update();
}

void SensorsLayoutContainer::layout() {
    double x = 0;
    double y = 0;
    const GenericLayoutItem* previous = nullptr;
    for (GenericLayoutItem* item : items()) {
        // A line ends 20 points before the right edge. In a list 200 wide, tokens of 90 and 80
        // share the first line (94 + 80 = 174), and one of 50 wraps (178 + 50 = 228). The test for
        // x > 0 keeps a token wider than the line from leaving an empty line above it.
        if (x > 0 && x + item->width() > width() - 20) {
            // The last token of the finished line sets the step down: 31 after a header, 23 after
            // an ordinary token.
            y += previous ? previous->lineHeight() : 23;
            x = 0;
        }
        adopt(item);
        item->move(int(x), int(y));
        x = std::trunc(x + item->width() + 4);
        previous = item;
    }
    // The last line counts as 23 whatever it holds, plus 16 below: with two lines of ordinary
    // tokens the height is 23 + 23 + 16 = 62. An empty list is 16 high.
    resize(width(), int(y + (x > 0 ? 23 : 0) + 16));
    update();
}

void GenericLayoutContainer::drawBackground(QPainter& painter) {
    if (const TLVImage* ground =
            TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("prefs-menubar.tiff")), 10))
        ground->drawInRect(painter, QRectF(rect()));
}

void GenericLayoutContainerDisabled::drawBackground(QPainter& painter) {
    if (const TLVImage* ground =
            TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("prefs-menubar-disabled.tiff")), 10))
        ground->drawInRect(painter, QRectF(rect()));
}

void GenericLayoutContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackground(painter);
}

void SensorsLayoutContainerBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawAtPoint(painter, imageNamed(QStringLiteral("prefs-sensors-disabled.tiff")), QPointF(0, 0));
}

// ---- The drag's source ----------------------------------------------------------------------

void GenericLayoutContainer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    _dragItem = nullptr;
    _dragInitiated = false;
    _pressPosition = event->position().toPoint();
    // The loop doesn't stop at the first hit, so where tokens overlap the later one is taken. Its
    // index is kept for endDrag, which needs it to put the token back.
    for (qsizetype i = 0; i < _items.size(); ++i) {
        if (_items[i]->movable() && _items[i]->geometry().contains(_pressPosition)) {
            _dragItem = _items[i];
            _dragIndex = int(i);
        }
    }
}

void GenericLayoutContainer::mouseMoveEvent(QMouseEvent* event) {
    // _dragInitiated keeps further moves from starting a second drag while one is running.
    if (!(event->buttons() & Qt::LeftButton) || !_dragItem || _dragInitiated)
        return;
    if ((event->position().toPoint() - _pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    beginDrag();
}

void GenericLayoutContainer::beginDrag() {
    _dragInitiated = true;
    GenericLayoutItem* pressed = _dragItem;
    const QPixmap image = pressed->grab();
    // The grip inside the token: a press at (50, 12) on a token at (20, 7) gives (30, 5).
    const QPoint hotSpot = _pressPosition - pressed->pos();

    // A list lends its own token, a palette a copy of it.
    GenericLayoutItem* dragged = pressed;
    if (!_editable) {
        dragged = pressed->copy();
        dragged->hide();
    } else {
        pressed->hide();
    }
    GenericPasteboard* pasteboard = GenericPasteboard::sharedGenericPasteboard();
    pasteboard->_item = dragged;
    pasteboard->_source = this;
    // Process id and a running number, shared by all lists: the third drag of process 812 is
    // "812:3". sourceOf compares it byte for byte.
    pasteboard->_token = QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                         QByteArray::number(++pasteboard->_serial);
    auto* data = new QMimeData;
    data->setData(GenericPasteboard::kDragType, pasteboard->_token);

    const DragRunner& runner = tokenDragRunner();
    // The whole drag happens inside this call. The handlers of this and other lists run before it
    // returns, and may have changed _items and the token's parent.
    const Qt::DropAction action =
        runner ? runner(this, data, image, hotSpot) : platformTokenDrag(this, data, image, hotSpot);
    if (runner)
        delete data;
    // Cleared before endDrag, so that sourceOf refuses late events and adopt treats the token as
    // an ordinary one again.
    pasteboard->_item = nullptr;
    pasteboard->_source = nullptr;
    pasteboard->_token.clear();
    // For a palette this switches from the pressed token to its copy; otherwise endDrag would look
    // at the palette's own token and the copy would be left over.
    _dragItem = dragged;
    endDrag(action);
}

void GenericLayoutContainer::discardIfLoose(GenericLayoutItem* item) {
    if (!item)
        return;
    // A token is loose when its parent is no list, or a list whose _items lacks it. A missing
    // parent counts as loose too, since the cast then gives null.
    auto* list = qobject_cast<GenericLayoutContainer*>(item->parentWidget());
    if (!list || !list->_items.contains(item))
        item->deleteLater();
}

void GenericLayoutContainer::endDrag(Qt::DropAction action) {
    QPointer<GenericLayoutItem> item = _dragItem;
    _dragItem = nullptr;
    _dragInitiated = false;
    if (!item)
        return;
    // A palette's own tokens were never touched. The copy stays if a list took it in and is
    // deleted if not.
    if (!_editable) {
        discardIfLoose(item);
        return;
    }
    // By now the token has its final place, so the delegate reads the right keys. The receiving
    // list has already told its delegate in dropEvent, so a reorder within one list calls the
    // delegate twice.
    if (action == Qt::CopyAction || action == Qt::MoveAction) {
        // Copied into another list, reordered here, or removed on a palette or the background.
        if (_delegate)
            _delegate->layoutContainerUpdated(this);
        if (action == Qt::CopyAction)
            item->show();
        discardIfLoose(item);
        return;
    }
    // Dropped where nothing takes it: back to where it was.
    if (auto* holder = qobject_cast<GenericLayoutContainer*>(item->parentWidget());
        holder && holder != this) {
        // Hovering may have put the token into another list's _items. It must leave there before
        // this list takes it back, or both would hold it.
        holder->_items.removeAll(item);
        holder->layout();
    }
    // Removed first so that it can't be listed twice. The clamp covers a list that has become
    // shorter: index 2 with one token left becomes 1.
    _items.removeAll(item);
    _items.insert(std::clamp<qsizetype>(_dragIndex, 0, _items.size()), item);
    adopt(item);
    // Needed even after adopt, which returns early when the token is still a child of this list.
    item->show();
    layout();
}

// ---- The drag's destination -----------------------------------------------------------------

GenericLayoutContainer* GenericLayoutContainer::sourceOf(const QDropEvent* event) {
    const GenericPasteboard* pasteboard = GenericPasteboard::sharedGenericPasteboard();
    const QMimeData* data = event->mimeData();
    if (!pasteboard->_source || !pasteboard->_item || pasteboard->_token.isEmpty() || !data ||
        !data->hasFormat(GenericPasteboard::kDragType) ||
        data->data(GenericPasteboard::kDragType) != pasteboard->_token)
        return nullptr;
    // An event without a source passes, and the match of the drag's token alone decides.
    if (event->source() && event->source() != pasteboard->_source)
        return nullptr;
    return pasteboard->_source;
}

bool GenericLayoutContainer::acceptRemoval(QDropEvent* event) {
    GenericLayoutContainer* source = sourceOf(event);
    // A token dragged from a palette is refused, as there is nothing to remove.
    if (!source || !source->editable()) {
        event->ignore();
        return false;
    }
    // Only the action is set here. The move makes the source's endDrag delete the token, which
    // left its list when the pointer did.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

qsizetype GenericLayoutContainer::insertionIndex(double x, const GenericLayoutItem* except) const {
    qsizetype index = 0;
    qsizetype position = 0;
    for (const GenericLayoutItem* item : _items) {
        // Skipping the dragged token gives the index it would have with itself taken out. With the
        // other tokens' middles at 45, 105 and 165, x 120 gives 2; a middle exactly at x doesn't
        // count as passed.
        if (item == except)
            continue;
        ++position;
        if (item->x() + item->width() / 2.0 < x)
            index = position;
    }
    return index;
}

void GenericLayoutContainer::answerOver(QDragMoveEvent* event, bool entering) {
    // Refused until proven otherwise, so each early return below leaves the event ignored.
    event->ignore();
    GenericLayoutContainer* source = sourceOf(event);
    if (!source)
        return;
    GenericLayoutItem* item = GenericPasteboard::sharedGenericPasteboard()->item();
    if (!_editable) {
        // A palette takes other lists' tokens away (a removal), never its own.
        if (source == this)
            return;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    // Decided once on entering and kept for the moves and the drop that follow. It refuses a token
    // from elsewhere whose key the list already has, so dragging can't add a key twice.
    if (entering)
        _ignore = source != this && hasItemWithKey(item->key()) && !_items.contains(item);
    if (_ignore)
        return;
    const double x = event->position().x();
    if (entering) {
        _items.removeAll(item);
        // The token joins _items while it still hovers. It stays hidden but is laid out, so a gap
        // opens where it would land.
        _items.insert(std::min(insertionIndex(x, item), _items.size()), item);
        adopt(item);
        item->hide();
        layout();
    } else {
        const qsizetype index = insertionIndex(x, item);
        const qsizetype present = _items.indexOf(item);
        if (present >= 0 && index != present) {
            // Both indices count the same way, since insertionIndex leaves the token out. Of three
            // tokens, the first one dragged past the middles of the others gets index 2 and ends
            // last. Layout runs only when the place changes.
            _items.move(present, std::min(index, _items.size() - 1));
            layout();
        }
    }
    // endDrag depends on this difference to tell a reorder from a token that went to another list.
    event->setDropAction(source == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void GenericLayoutContainer::dragEnterEvent(QDragEnterEvent* event) {
    answerOver(event, true);
}

void GenericLayoutContainer::dragMoveEvent(QDragMoveEvent* event) {
    answerOver(event, false);
}

void GenericLayoutContainer::dragLeaveEvent(QDragLeaveEvent*) {
    // A leave event carries no data to compare, so the token comes straight from the pasteboard.
    GenericLayoutItem* item = GenericPasteboard::sharedGenericPasteboard()->item();
    if (!_editable || !item || !_items.contains(item))
        return;
    _items.removeAll(item);
    // From here no list owns the token, not even the one it came from, until another enter takes
    // it in or endDrag puts it back or deletes it.
    item->setParent(nullptr);
    layout();
}

void GenericLayoutContainer::dropEvent(QDropEvent* event) {
    event->ignore();
    GenericLayoutContainer* source = sourceOf(event);
    GenericLayoutItem* item = GenericPasteboard::sharedGenericPasteboard()->item();
    if (!source || !item)
        return;
    // The palette changes nothing itself; accepting the move is enough for the source to drop the
    // token in endDrag.
    if (!_editable) {
        if (source == this)
            return;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (_ignore || !_items.contains(item))
        return;
    // The enter and move handlers have already put the token in its place, so the drop only shows
    // it and reports the change.
    item->show();
    layout();
    if (_delegate)
        _delegate->layoutContainerUpdated(this);
    event->setDropAction(source == this ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

} // namespace OXT_NS
