#pragma once

// A strip that looks like a piece of the menu bar and holds previews of a module's menu-bar
// items (ExtraLayoutItem). A pane shows two: the active strip (`editable`), whose items are the
// module's display list from left to right, and the palette below it with the items not in use.
// Items are reordered, added and removed by dragging them between strips; after every change
// the strip tells its delegate, which stores `preferenceValue` (the "Display Mode" list of item
// codes joined by ",").
//
// A dragged item never travels as data: the strip it lands on takes it from the strip the drag
// started in. The drag carries only a token naming that drag, so a strip takes nothing from
// another program, a stale drag or anything but a strip of this process.

#include "OXTNamespace.h"

#include "ExtraLayoutItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMimeData;
class QPropertyAnimation;
class QDropEvent;

namespace OXT_NS {

class ExtraLayoutContainer;

// What a strip tells the pane; each callback is optional (the base does nothing).
class ExtraLayoutContainerDelegate {
public:
    virtual ~ExtraLayoutContainerDelegate() = default;
    // The strip's content changed (panes store the active strip's `preferenceValue`).
    virtual void layoutContainerChangedValue(ExtraLayoutContainer* container);
    // An item was clicked: for a palette the palette's own item, never a drag copy.
    virtual void highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container);
    // An empty part of a strip was clicked.
    virtual void removeTooltip();
    // A drag started, or the dragged item first moved inside a strip.
    virtual void beganDrag(ExtraLayoutContainer* container);
};

class ExtraLayoutContainer : public QWidget {
    Q_OBJECT
public:
    // The drag type a strip declares and accepts.
    static const QString kDragType;
    // x of the first item, and the gap between items.
    static constexpr int kOffset = 21;
    static constexpr int kGap = 8;

    explicit ExtraLayoutContainer(QWidget* parent = nullptr);
    ~ExtraLayoutContainer() override;

    // The items, left to right; the strip owns them.
    const QList<ExtraLayoutItem*>& items() const { return _items; }
    // Appends the item (the strip takes it) and lays the strip out.
    void addObject(ExtraLayoutItem* item);
    void removeAllObjects();
    bool hasItemWithKey(int key) const;

    // Places the items 8 points apart from x 21 and numbers them.
    void layoutViews();
    // Gives the text and graph items (codes 0 to 3) the width they want, then places all.
    void updateTextItems();
    // Redraws every item.
    void redisplay();

    // The item codes in order joined by "," ("" for none): the module's display list.
    QString preferenceValue() const;

    bool editable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    ExtraLayoutContainerDelegate* delegate() const { return _delegate; }
    void setDelegate(ExtraLayoutContainerDelegate* delegate) { _delegate = delegate; }

    // The item being dragged out of this strip (a copy when the drag started in a palette).
    ExtraLayoutItem* dragItem() const { return _dragItem; }

    // Runs a drag from `source` with `data` and `image` (the pointer at `hotSpot` of the image)
    // and answers the action the drop took, Qt::IgnoreAction when refused. The platform's drag
    // unless another runner is set (an empty one restores it).
    using DragRunner = std::function<Qt::DropAction(ExtraLayoutContainer* source, QMimeData* data,
                                                    const QPixmap& image, const QPoint& hotSpot)>;
    static void setDragRunner(DragRunner runner);
    // How long items slide to a new place, in milliseconds (0: at once).
    static void setSlideDuration(int milliseconds);

protected:
    // The strip's ground: "prefs-menubar.tiff" stretched with 10-point caps.
    virtual void drawBackground(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The strip whose drag this event belongs to, or nothing when the event carries anything but
    // the token of the drag under way in this process.
    static ExtraLayoutContainer* sourceOf(const QDropEvent* event);

    void clearDragState();
    void beginDrag();
    void endDrag(Qt::DropAction action);
    // The item's x as the strip sees it: where it is going when it slides.
    double itemX(ExtraLayoutItem* item) const;
    // Puts the item's left edge at x (items stand 2 points above the strip's bottom).
    void place(ExtraLayoutItem* item, double x, bool slide);
    // Packs the items other than `except` into their slots and numbers all of them.
    void packItems(ExtraLayoutItem* except, bool slide);
    void takeItem(ExtraLayoutItem* item);
    void sortItems();
    static void discardIfLoose(ExtraLayoutItem* item);

    QList<ExtraLayoutItem*> _items;
    bool _editable = true;
    ExtraLayoutContainerDelegate* _delegate = nullptr;

    // From a press to the end of its drag.
    QPointer<ExtraLayoutItem> _dragItem;
    QPointer<ExtraLayoutItem> _paletteItem;
    int _initialOrder = 0;
    QPoint _pressPosition;
    bool _dragStarted = false;

    // The item floating over this strip during a drag (from whichever strip it came).
    QPointer<ExtraLayoutItem> _overItem;

    QHash<ExtraLayoutItem*, QPointer<QPropertyAnimation>> _slides;
};

// A strip with the disabled look ("prefs-menubar-disabled.tiff" at its natural size).
class ExtraLayoutContainerDisabled : public ExtraLayoutContainer {
    Q_OBJECT
public:
    using ExtraLayoutContainer::ExtraLayoutContainer;

protected:
    void drawBackground(QPainter& painter) override;
};

} // namespace OXT_NS
