#pragma once

// Lists of tokens the settings panes compose by drag and drop: the modules of the combined extra,
// the volumes and the sensors shown in the menu bar. An editable list holds the chosen tokens in
// order beside a palette of every token that can be chosen. Dragging a palette token into a list
// adds a copy, dragging within a list reorders it, and dragging a list token onto the palette or
// the pane's background removes it; after each change the list tells its delegate, which stores
// the tokens' keys.
//
// The dragged token stays in the process (GenericPasteboard holds it by reference); the drag
// carries only a token naming that drag, so nothing from another program or a stale drag is
// ever taken in.

#include "OXTNamespace.h"

#include "OXTTextAttributes.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMimeData;
class QDropEvent;

namespace OXT_NS {

// A token: a title on a chip, standing for a key the pane knows (a module number, a volume, a
// sensor). Only movable tokens can be dragged.
class GenericLayoutItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 21;

    // A token as wide as its title + 20.
    static GenericLayoutItem* itemWithTitle(const QString& title);
    explicit GenericLayoutItem(const QString& title = QString());

    QString title() const { return _title; }
    // Also sizes the token to the title.
    void setTitle(const QString& title);
    QString key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    bool movable() const { return _movable; }
    void setMovable(bool movable) { _movable = movable; }
    // The height of a line of a wrapping list that holds it.
    virtual int lineHeight() const { return 23; }

    // A movable token of the same kind with the same title, key and frame. The caller owns it.
    virtual GenericLayoutItem* copy() const;

    // White Helvetica 11 on the chip, with a dark shadow below.
    static OXTTextAttributes tokenAttributes();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QString _key;
    bool _movable = false;
};

// A group title between the tokens of a wrapping list: `width` × 31, never movable.
class SensorsHeaderLayoutItem : public GenericLayoutItem {
    Q_OBJECT
public:
    static SensorsHeaderLayoutItem* itemWithTitle(const QString& title, int width);
    SensorsHeaderLayoutItem(const QString& title, int width);

    int lineHeight() const override { return 31; }
    GenericLayoutItem* copy() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class GenericLayoutContainer;

class GenericLayoutContainerDelegate {
public:
    virtual ~GenericLayoutContainerDelegate() = default;
    // A token was added, moved or removed in an editable list.
    virtual void layoutContainerUpdated(GenericLayoutContainer* container) = 0;
};

// The token of the drag under way, by reference: tokens never leave the process.
class GenericPasteboard {
public:
    static const QString kDragType; // "GenericLayoutPasteBoard"
    static GenericPasteboard* sharedGenericPasteboard();

    GenericLayoutItem* item() const { return _item; }
    void setItem(GenericLayoutItem* item) { _item = item; }

private:
    friend class GenericLayoutContainer;
    QPointer<GenericLayoutItem> _item;
    QPointer<GenericLayoutContainer> _source;
    QByteArray _token;
    quint64 _serial = 0;
};

class GenericLayoutContainer : public QWidget {
    Q_OBJECT
public:
    explicit GenericLayoutContainer(QWidget* parent = nullptr);
    ~GenericLayoutContainer() override;

    // The tokens in order; panes append to it and then call `layout`. The list owns them.
    QList<GenericLayoutItem*>& items() { return _items; }
    const QList<GenericLayoutItem*>& items() const { return _items; }
    void setItems(const QList<GenericLayoutItem*>& items);
    void removeAllItems();
    bool hasItemWithKey(const QString& key) const;
    // The tokens' keys in order.
    QStringList keys() const;

    // Places the tokens 4 points apart from x 20, 2 points above the bottom.
    virtual void layout();

    bool editable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    GenericLayoutContainerDelegate* delegate() const { return _delegate; }
    void setDelegate(GenericLayoutContainerDelegate* delegate) { _delegate = delegate; }
    GenericLayoutItem* dragItem() const { return _dragItem; }
    int dragIndex() const { return _dragIndex; }
    bool dragInitiated() const { return _dragInitiated; }

    // For the pane's background: accepts (as a removal) a token dragged out of an editable list,
    // and nothing else. Call it from the background's drag enter, move and drop handlers (the
    // background must accept drops).
    static bool acceptRemoval(QDropEvent* event);

    // Runs a drag of `data` from `source` and answers the action of the drop (Qt::MoveAction
    // also stands for a removal). The platform's drag unless another runner is set.
    using DragRunner = std::function<Qt::DropAction(GenericLayoutContainer* source, QMimeData* data,
                                                    const QPixmap& image, const QPoint& hotSpot)>;
    static void setDragRunner(DragRunner runner);

protected:
    virtual void drawBackground(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Adds a token that has no place in the view yet.
    void adopt(GenericLayoutItem* item);

private:
    // The list the drag under way started in, or nothing when the event carries anything but
    // that drag's token.
    static GenericLayoutContainer* sourceOf(const QDropEvent* event);
    void answerOver(QDragMoveEvent* event, bool entering);
    qsizetype insertionIndex(double x, const GenericLayoutItem* except) const;
    void beginDrag();
    void endDrag(Qt::DropAction action);
    static void discardIfLoose(GenericLayoutItem* item);

    QList<GenericLayoutItem*> _items;
    bool _editable = true;
    GenericLayoutContainerDelegate* _delegate = nullptr;
    QPointer<GenericLayoutItem> _dragItem;
    int _dragIndex = 0;
    bool _dragInitiated = false;
    bool _ignore = false;
    QPoint _pressPosition;
};

// A list with the disabled look ("prefs-menubar-disabled.tiff" stretched with 10-point caps).
class GenericLayoutContainerDisabled : public GenericLayoutContainer {
    Q_OBJECT
public:
    using GenericLayoutContainer::GenericLayoutContainer;

protected:
    void drawBackground(QPainter& painter) override;
};

// A list that wraps its tokens into lines, top down, and sets its own height; no ground of its
// own (SensorsLayoutContainerBackground goes behind it).
class SensorsLayoutContainer : public GenericLayoutContainer {
    Q_OBJECT
public:
    using GenericLayoutContainer::GenericLayoutContainer;
    void layout() override;

protected:
    void drawBackground(QPainter&) override {}
};

// Draws "prefs-sensors-disabled.tiff" at its natural size.
class SensorsLayoutContainerBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace OXT_NS
