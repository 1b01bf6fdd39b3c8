/*
 * Edits one line that mixes plain text with tokens, and lets tokens be dragged between fields. A
 * token is a single object replacement character whose format carries its word and what to draw;
 * the delegate supplies the display strings and images, and a word it has no string for becomes
 * plain text. Reading the field, copying and dragging all walk the document's fragments and turn
 * them back into lists of strings. Each list written for a drag or copy is also remembered in the
 * process under a random mark, and a drag entering a field is accepted only if its mark and list
 * match a remembered one.
 */
#include "HaloTextField.h"

#include "GenericLayoutContainer.h"
#include "PropertyList.h"
#include "TLVImage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>
#include <deque>

namespace OXT_NS {

const QString HaloTextField::kPasteboardType = QStringLiteral("OXTPboardType");

namespace {

// The mark a field puts beside the list it writes: which drag (or copy) wrote it.
const QString kOriginType = QStringLiteral("application/x-oxtalmenus-token-origin");

// The field pointer turns null when the field is destroyed; originOf then skips the entry.
struct WrittenList {
    QByteArray mark;
    QByteArray list;
    QPointer<HaloTextField> field;
};

// The lists fields of this process wrote last, newest at the back.
std::deque<WrittenList>& writtenLists() {
    static std::deque<WrittenList> lists;
    return lists;
}
// Copies count as well as drags. Once eight newer lists have been written, a list is forgotten and
// a drop of it is ignored.
constexpr size_t kKeptLists = 8;

// One runner shared by all fields. While it is empty, startTokenDrag runs a real QDrag.
HaloTextField::DragRunner& haloDragRunner() {
    static HaloTextField::DragRunner runner;
    return runner;
}

bool isIconWord(const QString& word) {
    return word.startsWith(QLatin1String("___ICON"));
}

bool isToken(const QTextFormat& format) {
    return format.objectType() == HaloTextField::kTokenObject;
}

// Calls `token` for each token character and `text` for each stretch of plain characters
// between positions `from` and `to` of the document, in order.
void walkDocument(const QTextDocument* document, int from, int to,
                  const std::function<void(const QTextCharFormat&)>& token,
                  const std::function<void(const QString&)>& text) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Clips the fragment to the wanted range: for a fragment at position 4 with length 5
            // and a range of 6 to 8, two characters are taken from its index 2. Block separators
            // belong to no fragment and are not reported.
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QString part = fragment.text().mid(start - fragment.position(), end - start);
            if (isToken(fragment.charFormat())) {
                // Neighbouring tokens with equal formats are merged into one fragment, so the
                // callback runs once per character and not once per fragment.
                for (const QChar c : part)
                    if (c == QChar::ObjectReplacementCharacter)
                        token(fragment.charFormat());
            } else {
                text(part);
            }
        }
    }
}

} // namespace

// ---- Chips -------------------------------------------------------------------------------------

QSizeF HaloTextAttachmentCell::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    // An icon 16 wide takes 34. A text 40.2 wide is rounded up to 41, gets 20 for the inside of
    // the chip and 6 for the gaps around it, 67 in all. drawObject relies on the same amounts.
    const QImage image = format.property(HaloTextField::TokenImage).value<QImage>();
    if (isIconWord(format.stringProperty(HaloTextField::Word)))
        return QSizeF(image.width() + 18, HaloTextField::kTokenHeight);
    const QString text = format.stringProperty(HaloTextField::DisplayText);
    const double width = std::ceil(GenericLayoutItem::tokenAttributes().sizeOfString(text).width()) + 20;
    return QSizeF(width + 6, HaloTextField::kTokenHeight);
}

void HaloTextAttachmentCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                        const QTextFormat& format) {
    // Leaves out the 3 points on either side that intrinsicSize added, so neighbouring chips do
    // not touch.
    const QRectF chip(std::round(rect.x()) + 3, rect.y(), rect.width() - 6, HaloTextField::kTokenHeight);
    if (const TLVImage* ground =
            TLVImage::threePartImageFromImage(imageNamed(QStringLiteral("ui-token-21.tiff")), 10))
        ground->drawInRect(*painter, chip);
    if (isIconWord(format.stringProperty(HaloTextField::Word))) {
        const QImage image = format.property(HaloTextField::TokenImage).value<QImage>();
        if (!image.isNull()) {
            // Centred, then rounded down to whole coordinates so that the image is not blurred.
            const QPointF origin(std::floor(rect.x() + (rect.width() - image.width()) / 2),
                                 std::floor(rect.y() + (rect.height() - image.height()) / 2));
            drawAtPoint(*painter, image, origin);
        }
        return;
    }
    const OXTTextAttributes attributes = GenericLayoutItem::tokenAttributes();
    const QString text = format.stringProperty(HaloTextField::DisplayText);
    const QSizeF size = attributes.sizeOfString(text);
    // The line's bottom 4 points above the chip's.
    attributes.draw(*painter, QRectF(QPointF(rect.x() + 13, rect.bottom() - 4 - size.height()), size), text);
}

// ---- The field -------------------------------------------------------------------------------

HaloTextField::HaloTextField(QWidget* parent) : QTextEdit(parent) {
    // The layout sizes and draws objects of this type through the handler, so it is registered
    // before any token can be inserted.
    document()->documentLayout()->registerHandler(kTokenObject, new HaloTextAttachmentCell(this));
    document()->setDocumentMargin(2);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setAcceptRichText(false);
    setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    // One token line, the document margin of 2 above and below, the frame on both sides and 2
    // points to spare.
    setFixedHeight(kTokenHeight + 4 + 2 * frameWidth() + 2);
    setCurrentCharFormat(literalFormat());
}

HaloTextField::~HaloTextField() = default;

void HaloTextField::setDragRunner(DragRunner runner) {
    haloDragRunner() = std::move(runner);
}

void HaloTextField::setFixedWith(int width) {
    _fixedWidth = width;
}

void HaloTextField::dragCompleted() {
    if (_delegate)
        _delegate->didUpdateHaloField(this);
}

// The format of typed and inserted plain text. It has no object type, so setting it keeps new text
// from taking on the format of a token beside it.
QTextCharFormat HaloTextField::literalFormat() const {
    QTextCharFormat format;
    QFont font = QApplication::font();
    font.setPixelSize(12);
    format.setFont(font);
    return format;
}

// Builds the format of a token, or returns nothing when the word is to be shown as plain text. An
// icon word is a token even without a delegate, then with no image; any other word needs a display
// string from the delegate.
std::optional<QTextCharFormat> HaloTextField::tokenFormat(const QString& word, bool attributedFirst) {
    QTextCharFormat format;
    format.setObjectType(kTokenObject);
    format.setProperty(Word, word);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    if (isIconWord(word)) {
        if (_delegate)
            format.setProperty(TokenImage, _delegate->haloFieldImageForRepresentedObject(this, word));
        return format;
    }
    if (!_delegate)
        return std::nullopt;
    std::optional<QString> display;
    // Both orders prefer the attributed string. They differ when only that one exists: with
    // attributedFirst, as for inserted lists, it is enough for a token; without it, as in
    // setObjectValue, a missing plain display string makes the word plain text.
    if (attributedFirst) {
        display = _delegate->haloFieldAttributedDisplayStringForRepresentedObject(this, word);
        if (!display)
            display = _delegate->haloFieldDisplayStringForRepresentedObject(this, word);
    } else {
        display = _delegate->haloFieldDisplayStringForRepresentedObject(this, word);
        if (!display)
            return std::nullopt;
        if (auto attributed = _delegate->haloFieldAttributedDisplayStringForRepresentedObject(this, word))
            display = attributed;
    }
    if (!display)
        return std::nullopt;
    format.setProperty(DisplayText, *display);
    return format;
}

// Replaces the content. Items are inserted one after the other with nothing between them, so
// spaces must be part of the text items.
void HaloTextField::setObjectValue(const QStringList& value) {
    document()->clear();
    QTextCursor cursor(document());
    const QTextCharFormat literal = literalFormat();
    for (const QString& item : value) {
        if (const std::optional<QTextCharFormat> token = tokenFormat(item, false)) {
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), *token);
            continue;
        }
        QString text = item;
        // Takes off the quotes objectValue puts around text: 'abc' in quotes becomes abc. The
        // length test keeps a single quote character, which both starts and ends with a quote, as
        // it is.
        if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
            text = text.mid(1, text.size() - 2);
        cursor.insertText(text, literal);
    }
    setCurrentCharFormat(literal);
}

// Text followed by a token and more text gives three items: the first run in single quotes, the
// bare word, the last run in quotes. The quotes tell text from words; quotes inside a run are not
// escaped.
QStringList HaloTextField::objectValue() const {
    QStringList value;
    QString run;
    const auto closeRun = [&] {
        if (!run.isEmpty())
            value.append(QStringLiteral("'%1'").arg(run));
        run.clear();
    };
    walkDocument(
        document(), 0, std::numeric_limits<int>::max(),
        [&](const QTextCharFormat& format) {
            closeRun();
            value.append(format.stringProperty(Word));
        },
        [&](const QString& text) { run += QString(text).remove(QChar::ParagraphSeparator); });
    // Text after the last token has no token behind it to close the run.
    closeRun();
    return value;
}

// Like objectValue, but for the selection and without quotes around text. With no selection both
// ends are equal and the list is empty.
QStringList HaloTextField::selectedItems() const {
    const QTextCursor cursor = textCursor();
    QStringList items;
    QString run;
    walkDocument(
        document(), cursor.selectionStart(), cursor.selectionEnd(),
        [&](const QTextCharFormat& format) {
            // The exchange hands over the run and empties it for the text after the token.
            if (!run.isEmpty())
                items.append(std::exchange(run, {}));
            items.append(format.stringProperty(Word));
        },
        [&](const QString& text) { run += text; });
    if (!run.isEmpty())
        items.append(run);
    return items;
}

// The selection as a reader sees it: tokens give their display text and icon tokens nothing.
QString HaloTextField::selectedPlainText() const {
    const QTextCursor cursor = textCursor();
    QString text;
    walkDocument(
        document(), cursor.selectionStart(), cursor.selectionEnd(),
        [&](const QTextCharFormat& format) {
            if (!isIconWord(format.stringProperty(Word)))
                text += format.stringProperty(DisplayText);
        },
        [&](const QString& part) { text += part; });
    return text;
}

// ---- Pasteboard --------------------------------------------------------------------------------

QMimeData* HaloTextField::createMimeDataFromSelection() const {
    // Serves copying as well as token drags. The data carries the list for other fields, plain
    // text for everything else, and the mark by which originOf finds this field again.
    auto* data = new QMimeData;
    QVariantList list;
    for (const QString& item : selectedItems())
        list.append(item);
    const QByteArray bytes = propertyListData(list);
    data->setData(kPasteboardType, bytes);
    data->setText(selectedPlainText());

    // Marked, so that a drop can tell a list this process wrote from any other.
    QByteArray mark(16, Qt::Uninitialized);
    // Four 32-bit numbers fill the 16 bytes exactly. The mark is the process id, a colon and their
    // 32 hexadecimal digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(mark.data()), 4);
    mark = QByteArray::number(QCoreApplication::applicationPid()) + ':' + mark.toHex();
    data->setData(kOriginType, mark);
    std::deque<WrittenList>& lists = writtenLists();
    lists.push_back({mark, bytes, const_cast<HaloTextField*>(this)});
    while (lists.size() > kKeptLists)
        lists.pop_front();
    return data;
}

bool HaloTextField::canInsertFromMimeData(const QMimeData* source) const {
    // Plain text alone inserts nothing.
    return source && source->hasFormat(kPasteboardType);
}

void HaloTextField::insertFromMimeData(const QMimeData* source) {
    // The whole list is checked before the document is touched, so one item that is not a string
    // leaves both text and selection as they were.
    if (!source || !source->hasFormat(kPasteboardType))
        return;
    // Only a list of strings is read; anything else inserts nothing.
    const QVariant list = propertyListFromData(source->data(kPasteboardType));
    if (list.typeId() != QMetaType::QVariantList)
        return;
    QStringList items;
    for (const QVariant& item : list.toList()) {
        if (item.typeId() != QMetaType::QString)
            return;
        items.append(item.toString());
    }
    QTextCursor cursor = textCursor();
    // Removing the selection and inserting the items become a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextCharFormat literal = literalFormat();
    for (const QString& item : items) {
        // A word the delegate does not know is inserted as text, without its line breaks, since
        // the field has one line.
        if (const std::optional<QTextCharFormat> token = tokenFormat(item, true))
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), *token);
        else
            cursor.insertText(QString(item).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')), literal);
    }
    cursor.endEditBlock();
    // The cursor is a copy; setting it moves the visible caret behind the inserted items.
    setTextCursor(cursor);
    setCurrentCharFormat(literal);
}

// ---- Keys --------------------------------------------------------------------------------------

void HaloTextField::keyPressEvent(QKeyEvent* event) {
    // One line: no line breaks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ignored and not swallowed, so that the parent widget can still act on the key.
        event->ignore();
        return;
    }
    if (_allowsInsertion) {
        // Set before each key, because a caret next to a token would otherwise give the typed
        // character the token's format.
        setCurrentCharFormat(literalFormat());
        QTextEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Without insertion only the arrows, and deletion where allowed, reach the text edit. Other
    // keys are accepted and dropped, so they do not travel on to the parent either.
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool deletion = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    if (arrow || (deletion && _allowsDeletion)) {
        QTextEdit::keyPressEvent(event);
        if (_delegate)
            _delegate->didUpdateHaloField(this);
        return;
    }
    event->accept();
}

// ---- Mouse and drags out -----------------------------------------------------------------------

int HaloTextField::tokenAt(const QPoint& point) const {
    // The position returned is the nearest gap between characters. For a token at 3, a point in
    // its right half gives 4, so the character before the gap is tried too.
    const int position = cursorForPosition(point).position();
    for (const int candidate : {position, position - 1}) {
        // The character count includes the closing paragraph separator, which is no candidate.
        if (candidate < 0 || candidate >= document()->characterCount() - 1)
            continue;
        QTextCursor at(document());
        at.setPosition(candidate);
        at.setPosition(candidate + 1, QTextCursor::KeepAnchor);
        // The format of a cursor is that of the character before its position, hence the move to
        // one past the candidate.
        if (!isToken(at.charFormat()))
            continue;
        QTextCursor left(document());
        left.setPosition(candidate);
        QTextCursor right(document());
        right.setPosition(candidate + 1);
        const int x1 = cursorRect(left).left();
        const int x2 = cursorRect(right).left();
        // Ordering the two edges also covers right-to-left text. The test rejects points beyond
        // the token, for which the nearest gap still borders on it.
        if (point.x() >= std::min(x1, x2) && point.x() < std::max(x1, x2))
            return candidate;
    }
    return -1;
}

void HaloTextField::mousePressEvent(QMouseEvent* event) {
    _pressedOnToken = false;
    const int token = event->button() == Qt::LeftButton ? tokenAt(event->position().toPoint()) : -1;
    if (token < 0) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QTextCursor cursor = textCursor();
    // A press inside the selection leaves it alone, so that several selected tokens can be dragged
    // together.
    const bool inSelection =
        cursor.hasSelection() && token >= cursor.selectionStart() && token < cursor.selectionEnd();
    if (!inSelection) {
        // Shift extends the selection to the token: with 2 to 4 selected, token 6 gives 2 to 7 and
        // token 0 gives 0 to 4, anchored at the far end.
        if ((event->modifiers() & Qt::ShiftModifier) && cursor.hasSelection()) {
            const int start = cursor.selectionStart();
            const int end = cursor.selectionEnd();
            if (token >= start) {
                cursor.setPosition(start);
                cursor.setPosition(token + 1, QTextCursor::KeepAnchor);
            } else {
                cursor.setPosition(end);
                cursor.setPosition(token, QTextCursor::KeepAnchor);
            }
        } else {
            cursor.setPosition(token);
            cursor.setPosition(token + 1, QTextCursor::KeepAnchor);
        }
        setTextCursor(cursor);
    }
    _pressedOnToken = true;
    _pressPosition = event->position().toPoint();
    event->accept();
}

void HaloTextField::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton))
        viewport()->setCursor(tokenAt(point) >= 0 ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (_pressedOnToken) {
        // The flag is cleared before the drag starts, so that further moves do not start a second
        // one. Until the distance is reached, moves are kept from the text edit, which would
        // select text.
        if ((event->buttons() & Qt::LeftButton) &&
            (point - _pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            _pressedOnToken = false;
            startTokenDrag();
        }
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void HaloTextField::mouseReleaseEvent(QMouseEvent* event) {
    // The text edit never saw this press, so it is not given the release either.
    if (_pressedOnToken) {
        _pressedOnToken = false;
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void HaloTextField::startTokenDrag() {
    const QTextCursor selection = textCursor();
    // The range is noted now because the selection may change while the drag runs.
    _draggedStart = selection.selectionStart();
    _draggedEnd = selection.selectionEnd();
    QMimeData* data = createMimeDataFromSelection();
    // Tells focusOutEvent to keep the selection when the target field takes the focus during the
    // drag.
    _isDragSource = true;
    Qt::DropAction action;
    if (const DragRunner& runner = haloDragRunner()) {
        // The runner only borrows the data, which is deleted here; a QDrag takes ownership of what
        // setMimeData gets.
        action = runner(this, data);
        delete data;
    } else {
        // From the viewport, as the text edit's own drags are: a drop back into this field is
        // then a move within it.
        auto* drag = new QDrag(viewport());
        drag->setMimeData(data);
        action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    _isDragSource = false;
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Drops into another field are reported as copies, so the source removes its own tokens here
    // if it is set to. The ends are limited to the last valid position in case the document became
    // shorter meanwhile.
    if (action == Qt::CopyAction && _removeOnCopy) {
        QTextCursor dragged(document());
        dragged.setPosition(std::min(_draggedStart, document()->characterCount() - 1));
        dragged.setPosition(std::min(_draggedEnd, document()->characterCount() - 1), QTextCursor::KeepAnchor);
        dragged.removeSelectedText();
    }
    // A palette keeps no selection once its token is handed over.
    if (isReadOnly()) {
        QTextCursor collapsed = textCursor();
        collapsed.clearSelection();
        setTextCursor(collapsed);
    }
    // Called whatever the outcome, also after a cancelled drag.
    if (_delegate)
        _delegate->didUpdateHaloField(this);
}

// ---- Drags in ----------------------------------------------------------------------------------

HaloTextField* HaloTextField::originOf(const QDropEvent* event) {
    // Finds the living field of this process that wrote the dragged list, or returns null, on
    // which the drag handlers ignore the event.
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasFormat(kPasteboardType) || !data->hasFormat(kOriginType))
        return nullptr;
    const QByteArray mark = data->data(kOriginType);
    for (const WrittenList& written : writtenLists()) {
        if (written.mark != mark || !written.field)
            continue;
        // The list must be the one the field wrote, and a drag the platform knows must come
        // from that field.
        if (data->data(kPasteboardType) != written.list)
            return nullptr;
        // A drag from startTokenDrag names the viewport as its source, so both the field and its
        // viewport are accepted. Without a known source the mark and list decide alone.
        if (event->source() && event->source() != written.field &&
            event->source() != written.field->viewport())
            return nullptr;
        return written.field;
    }
    return nullptr;
}

void HaloTextField::dragEnterEvent(QDragEnterEvent* event) {
    HaloTextField* origin = originOf(event);
    if (!origin) {
        event->ignore();
        return;
    }
    // Only a field that is entered from another one takes the focus and moves its caret to the
    // start. In the source field this would lose the selection being dragged.
    if (origin != this && !isReadOnly()) {
        _isDragTarget = true;
        if (!hasFocus())
            setFocus(Qt::OtherFocusReason);
        QTextCursor start(document());
        setTextCursor(start);
    }
    QTextEdit::dragEnterEvent(event);
    // Set after the base class, which may have chosen another action. startTokenDrag depends on
    // the copy action to decide about removal.
    if (event->isAccepted() && origin != this)
        event->setDropAction(Qt::CopyAction);
}

void HaloTextField::dragMoveEvent(QDragMoveEvent* event) {
    HaloTextField* origin = originOf(event);
    if (!origin) {
        event->ignore();
        return;
    }
    QTextEdit::dragMoveEvent(event);
    if (event->isAccepted() && origin != this)
        event->setDropAction(Qt::CopyAction);
}

void HaloTextField::dragLeaveEvent(QDragLeaveEvent* event) {
    _isDragTarget = false;
    QTextEdit::dragLeaveEvent(event);
}

void HaloTextField::dropEvent(QDropEvent* event) {
    HaloTextField* origin = originOf(event);
    _isDragTarget = false;
    if (!origin) {
        event->ignore();
        return;
    }
    // The text edit places the cursor at the drop point and calls insertFromMimeData, which builds
    // the tokens.
    QTextEdit::dropEvent(event);
    if (event->isAccepted() && origin != this)
        event->setDropAction(Qt::CopyAction);
    setCurrentCharFormat(literalFormat());
}

void HaloTextField::focusOutEvent(QFocusEvent* event) {
    // Losing the focus collapses the selection to its start, except during a drag from this field.
    if (!_isDragSource) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
    }
    _isDragTarget = false;
    QTextEdit::focusOutEvent(event);
}

} // namespace OXT_NS
