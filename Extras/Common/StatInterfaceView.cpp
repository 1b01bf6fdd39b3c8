/*
 * Lays out, highlights and translates a dropdown row. Lines and anchored children are registered
 * with their designed frames, and layoutLines computes positions from those stored frames and the
 * width gained, so it can run repeatedly without drift. Registration therefore belongs before the
 * row is widened. When the texts want another width, the request climbs through the holding rows
 * to the menu; a resize that follows comes back through resizeEvent to layoutLines.
 */
#include "StatInterfaceView.h"

#include "OXTLocalizedString.h"
#include "StatInterfaceTextField.h"

#include <QAbstractButton>
#include <QActionEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

StatInterfaceView::StatInterfaceView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    if (frame.isValid())
        _designWidth = frame.width();
}

StatInterfaceView::StatInterfaceView(QWidget* parent) : QWidget(parent) {}

void StatInterfaceView::setHighlighted(bool highlighted) {
    _highlighted = highlighted;
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // setProperty on an undeclared name would add a dynamic property, so only children that
        // declare it are told.
        if (child->metaObject()->indexOfProperty("highlighted") >= 0)
            child->setProperty("highlighted", highlighted);
    }
    update();
}

void StatInterfaceView::localizeWithBundle(const QString& table) {
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        localizeView(child, table);
    // Translated captions take another width.
    const auto rows = findChildren<StatInterfaceView*>();
    // Inner rows go first, because this row's wanted width takes in the hints of stretched rows
    // inside it.
    for (StatInterfaceView* row : rows)
        row->layoutLines();
    layoutLines();
}

// The text shown serves as the lookup key, so a second pass would look up the translation instead
// of the original caption. Empty texts are skipped, and the walk goes on into the children.
void StatInterfaceView::localizeView(QWidget* view, const QString& table) {
    if (!view)
        return;
    if (auto* label = qobject_cast<QLabel*>(view)) {
        if (!label->text().isEmpty())
            label->setText(OXTLocalizedString(label->text(), QString(), table));
    } else if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        if (!button->text().isEmpty())
            button->setText(OXTLocalizedString(button->text(), QString(), table));
    }
    const auto children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        localizeView(child, table);
}

// The system's blue control tint; this desktop has no other.
QColor StatInterfaceView::selectionLightColor() {
    return QColor::fromRgbF(0.318f, 0.439f, 0.965f);
}

QColor StatInterfaceView::selectionDarkColor() {
    return QColor::fromRgbF(0.102f, 0.263f, 0.953f);
}

void StatInterfaceView::paintSelection(QPainter& painter, const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, selectionLightColor());
    gradient.setColorAt(1, selectionDarkColor());
    painter.fillRect(rect, gradient);
}

void StatInterfaceView::paintEvent(QPaintEvent*) {
    if (!_highlightable || !_highlighted)
        return;
    QPainter painter(this);
    // The height cut to whole points; an unflipped view keeps its selection at the bottom.
    const qreal h = std::floor(qreal(height()));
    paintSelection(painter, QRectF(0, isFlipped() ? 0 : height() - h, width(), h));
}

int StatInterfaceView::designWidth() const {
    if (_designWidth < 0)
        _designWidth = width();
    return _designWidth;
}

void StatInterfaceView::addLine(StatInterfaceTextField* name, StatInterfaceTextField* value, int gap,
                                int padding, bool valueOnly) {
    if (!value)
        return;
    // Called for its effect: it fixes the width that the frames stored next refer to.
    designWidth();
    _lines.push_back(
        {name, value, name ? name->geometry() : QRect(), value->geometry(), gap, padding, valueOnly});
    layoutLines();
}

void StatInterfaceView::followRightEdge(QWidget* child) {
    anchor(child, false);
}

void StatInterfaceView::stretchWithRow(QWidget* child) {
    anchor(child, true);
}

void StatInterfaceView::anchor(QWidget* child, bool stretches) {
    if (!child)
        return;
    designWidth();
    _anchored.push_back({child, child->geometry(), stretches});
    layoutLines();
}

void StatInterfaceView::layoutLines() {
    if (_lines.empty() && _anchored.empty())
        return;
    // The width gained over the design, negative when the row is narrower; the max calls below
    // then keep widths from going under zero.
    const int d = width() - designWidth();
    for (const Line& line : _lines) {
        if (!line.value)
            continue;
        const QRect v = line.valueFrame;
        const QRect n = line.nameFrame;
        const int right = v.x() + v.width() + d;
        if (line.value->alignment() & Qt::AlignRight) {
            // With d 40, a value frame at x 150 of width 40 ends at 230. Text 60 wide plus padding
            // 2 puts the value at 168; a name at x 10 with gap 5 gets 230 - 62 - 5 - 10 = 153.
            const int w = line.value->textWidth() + line.padding;
            line.value->setGeometry(right - w, v.y(), w, v.height());
            if (line.name)
                line.name->setGeometry(n.x(), n.y(), std::max(0, right - w - line.gap - n.x()), n.height());
            continue;
        }
        // Left-aligned values share a column: its start moves right past the longest name, and the
        // value takes what remains up to the right edge.
        const int x = columnStart(v.x());
        if (line.name)
            line.name->setGeometry(n.x(), n.y(), std::max(n.width(), line.name->textWidth()), n.height());
        line.value->setGeometry(x, v.y(), std::max(0, right - x), v.height());
    }
    for (const Anchored& anchored : _anchored) {
        if (!anchored.child)
            continue;
        const QRect f = anchored.frame;
        anchored.child->setGeometry(anchored.stretches
                                        ? QRect(f.x(), f.y(), std::max(0, f.width() + d), f.height())
                                        : f.translated(d, 0));
    }
    wantedWidthMayHaveChanged();
}

int StatInterfaceView::wantedWidth() const {
    const int design = designWidth();
    int wanted = std::max(design, QWidget::sizeHint().width());
    for (const Line& line : _lines) {
        if (!line.value)
            continue;
        const QRect v = line.valueFrame;
        // The right margin as designed. At design width 200 with a value frame ending at 190 it is
        // 10; a right-aligned value 120 wide with padding 2, beside a name at x 10 with text 90
        // and gap 5, wants 10 + 90 + 5 + 120 + 2 + 10 = 237.
        const int margin = design - (v.x() + v.width());
        const int value = line.value->textWidth();
        int left = v.x();
        if (line.value->alignment() & Qt::AlignRight) {
            // With valueOnly the name's text is left out of the sum, so a long name does not widen
            // the row and may be squeezed.
            if (line.name)
                left = line.nameFrame.x() + (line.valueOnly ? 0 : line.name->textWidth()) + line.gap;
            wanted = std::max(wanted, left + value + line.padding + margin);
            continue;
        }
        wanted = std::max(wanted, columnStart(v.x()) + value + margin);
    }
    for (const Anchored& anchored : _anchored) {
        const auto* row = qobject_cast<const StatInterfaceView*>(anchored.child.data());
        // A stretched inner row designed 180 wide in a row of 200 that hints 230 asks for 230 -
        // 180 + 200 = 250 here.
        if (anchored.stretches && row)
            wanted = std::max(wanted, row->sizeHint().width() - anchored.frame.width() + design);
    }
    return std::max(design, std::min(wanted, kMostRowWidth));
}

int StatInterfaceView::columnStart(int x) const {
    int start = x;
    for (const Line& line : _lines)
        if (line.value && line.name && !(line.value->alignment() & Qt::AlignRight) &&
            line.valueFrame.x() == x)
            start = std::max(start, line.nameFrame.x() + line.name->textWidth() + line.gap);
    return start;
}

QSize StatInterfaceView::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    const int wanted = wantedWidth();
    if (wanted <= designWidth())
        return hint;
    // A widget without a layout has an invalid hint, so the row's present height stands in.
    return QSize(std::max(wanted, hint.width()), hint.isValid() ? hint.height() : height());
}

void StatInterfaceView::wantedWidthMayHaveChanged() {
    const int wanted = wantedWidth();
    // The wanted width comes from texts and designed frames, not from the present width, so a
    // resize caused below finds the same value here and the round ends.
    if (wanted == _askedWidth)
        return;
    // Stored before anyone is told, since the event below can resize this row and lead straight
    // back here.
    _askedWidth = wanted;
    updateGeometry();
    QWidget* parent = parentWidget();
    if (auto* holder = qobject_cast<StatInterfaceView*>(parent)) {
        holder->wantedWidthMayHaveChanged();
        return;
    }
    // A menu measures its items again only when one of them changed.
    auto* menu = qobject_cast<QMenu*>(parent);
    if (!menu)
        return;
    const auto items = menu->actions();
    for (QAction* each : items) {
        auto* item = qobject_cast<QWidgetAction*>(each);
        if (item && item->defaultWidget() == this) {
            QActionEvent changed(QEvent::ActionChanged, item);
            QCoreApplication::sendEvent(menu, &changed);
        }
    }
}

void StatInterfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLines();
}

bool StatInterfaceView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A row laid out by a layout (a button row) asks again when what it holds changed.
    if (event->type() == QEvent::LayoutRequest)
        wantedWidthMayHaveChanged();
    return handled;
}

void awakeFromNib(QWidget* root) {
    if (!root)
        return;
    const QMetaObject* meta = root->metaObject();
    const int index = meta->indexOfMethod("awakeFromNib()");
    // Found by name through the meta object, so only an invokable method or slot is run; the
    // direct call finishes before the children are woken and before the caller goes on.
    if (index >= 0)
        meta->method(index).invoke(root, Qt::DirectConnection);
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        awakeFromNib(child);
}

} // namespace OXT_NS
