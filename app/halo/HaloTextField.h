#pragma once

// A one-line text field whose content is a row of tokens (rounded chips standing for a word of
// a vocabulary, or for an icon) with runs of literal text between them. Its value is a list of
// strings: each token gives its word, each run of literal text itself in single quotes. Tokens
// are typed between, selected, copied, pasted, reordered by dragging within the field and
// dragged from one field into another (from a palette into the field being edited). The field
// knows no vocabulary: its delegate says, for every word, what the chip shows.
//
// Tokens travel between fields as the "OXTPboardType" list (words and unquoted plain runs, a
// property list). A drop is taken only from a drag a token field of this process started, and
// only with the very list that field wrote; anything else dragged over a field is refused.

#include "OXTNamespace.h"

#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QTextEdit>
#include <QTextObjectInterface>

#include <functional>
#include <optional>

namespace OXT_NS {

class HaloTextField;

class HaloTextFieldDelegate {
public:
    virtual ~HaloTextFieldDelegate() = default;
    // The picture of an icon token (a word beginning "___ICON").
    virtual QImage haloFieldImageForRepresentedObject(HaloTextField* field, const QString& word) = 0;
    // What the chip of `word` shows; nothing makes the word literal text.
    virtual std::optional<QString> haloFieldDisplayStringForRepresentedObject(HaloTextField* field,
                                                                              const QString& word) = 0;
    // A richer text for the chip, used instead of the display string when there is one.
    virtual std::optional<QString>
    haloFieldAttributedDisplayStringForRepresentedObject(HaloTextField* field, const QString& word) = 0;
    // After a drag out of the field ended, and after the keys a field without insertion allows.
    virtual void didUpdateHaloField(HaloTextField*) {}
};

// Draws and sizes the chips (the text document's handler of token objects).
class HaloTextAttachmentCell : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
};

class HaloTextField : public QTextEdit {
    Q_OBJECT
public:
    // The object type of token characters and the properties of their format.
    static constexpr int kTokenObject = QTextFormat::UserObject + 11;
    enum TokenProperty { Word = QTextFormat::UserProperty + 1, DisplayText, TokenImage };
    static const QString kPasteboardType; // "OXTPboardType"
    static constexpr int kTokenHeight = 21;

    explicit HaloTextField(QWidget* parent = nullptr);
    ~HaloTextField() override;

    HaloTextFieldDelegate* delegate() const { return _delegate; }
    void setDelegate(HaloTextFieldDelegate* delegate) { _delegate = delegate; }

    void setObjectValue(const QStringList& value);
    QStringList objectValue() const;

    // Recorded for palettes; nothing sizes by it.
    void setFixedWith(int width);
    bool usesFixedWidthHalos() const { return _fixedWidth.has_value(); }
    int haloWidth() const { return _fixedWidth.value_or(0); }
    bool allowsInsertion() const { return _allowsInsertion; }
    void setAllowsInsertion(bool allows) { _allowsInsertion = allows; }
    bool allowsDeletion() const { return _allowsDeletion; }
    void setAllowsDeletion(bool allows) { _allowsDeletion = allows; }
    // Tokens dragged out with a copy are removed from this field (a move).
    void setRemovesOnCopy() { _removeOnCopy = true; }
    bool removeOnCopy() const { return _removeOnCopy; }
    bool isDragTarget() const { return _isDragTarget; }
    void setIsDragTarget(bool target) { _isDragTarget = target; }
    bool isDragSource() const { return _isDragSource; }
    void setIsDragSource(bool source) { _isDragSource = source; }
    // Tells the delegate that the field changed.
    void dragCompleted();

    // The selection as the pasteboard list: token words and plain runs as they are.
    QStringList selectedItems() const;
    // The selection as plain text: the runs and the text tokens' display texts.
    QString selectedPlainText() const;

    // Runs a drag of `data` out of `source` and answers the action of the drop (Qt::IgnoreAction
    // when refused). The platform's drag unless another runner is set.
    using DragRunner = std::function<Qt::DropAction(HaloTextField* source, QMimeData* data)>;
    static void setDragRunner(DragRunner runner);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The token format for `word`, or nothing when the delegate makes it literal text.
    std::optional<QTextCharFormat> tokenFormat(const QString& word, bool attributedFirst);
    QTextCharFormat literalFormat() const;
    // The token character under the point, -1 for none.
    int tokenAt(const QPoint& viewportPoint) const;
    // The field a drag's data came from, when it is a drag a token field of this process wrote.
    static HaloTextField* originOf(const QDropEvent* event);
    void startTokenDrag();

    HaloTextFieldDelegate* _delegate = nullptr;
    std::optional<int> _fixedWidth;
    bool _allowsInsertion = true;
    bool _allowsDeletion = true;
    bool _removeOnCopy = false;
    bool _isDragTarget = false;
    bool _isDragSource = false;
    bool _pressedOnToken = false;
    QPoint _pressPosition;
    // The selection a drag out of the field took.
    int _draggedStart = 0;
    int _draggedEnd = 0;
};

} // namespace OXT_NS
