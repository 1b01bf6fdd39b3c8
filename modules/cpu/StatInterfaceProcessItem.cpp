/*
 * Builds a name-and-value row from one of three generated forms and keeps its two fields fitted.
 * The constructor picks the form by name, sets the fonts, and registers both fields as a line of
 * the view; updateSize later lays out that registered line again. The item's pointers are guarded
 * and read null when no form matched or the view has been destroyed, so its methods test them
 * before use.
 */
#include "StatInterfaceProcessItem.h"

#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceProcessCPU.h"
#include "ui_StatInterfaceProcessMemory.h"
#include "ui_StatInterfaceProcessNetwork.h"

#include <QLabel>

namespace OXT_NS {

namespace {

constexpr int kValueRightEdge = 213;
constexpr int kRowRightEdge = 195;
constexpr int kValuePadding = 10;
constexpr int kRowFontSize = 11;

template <typename Ui>
void load(StatInterfaceView* view, QPointer<StatInterfaceTextField>& name,
          QPointer<StatInterfaceTextField>& value) {
    // The form object holds only pointers. The widgets are children of `view`, so they outlive
    // this call.
    Ui ui;
    ui.setupUi(view);
    name = ui.name;
    value = ui.value;
}

} // namespace

QString StatInterfaceProcessItem::cpuLayout() {
    return QStringLiteral("StatInterfaceProcessCPU");
}

QString StatInterfaceProcessItem::memoryLayout() {
    return QStringLiteral("StatInterfaceProcessMemory");
}

QString StatInterfaceProcessItem::networkLayout() {
    return QStringLiteral("StatInterfaceProcessNetwork");
}

StatInterfaceProcessItem::StatInterfaceProcessItem(const QString& xib) {
    // An unknown name returns early below; the unique_ptr then deletes the empty view and the
    // three members stay null.
    auto view = std::make_unique<StatInterfaceView>();
    if (xib == cpuLayout())
        load<Ui::StatInterfaceProcessCPU>(view.get(), _name, _value);
    else if (xib == memoryLayout())
        load<Ui::StatInterfaceProcessMemory>(view.get(), _name, _value);
    else if (xib == networkLayout())
        load<Ui::StatInterfaceProcessNetwork>(view.get(), _name, _value);
    else
        return;
    // Fonts go in before the line is registered, because the value's width depends on its font.
    applyRowFonts(view.get());
    awakeFromNib(view.get());
    addProcessStyleLine(view.get(), _name, _value, true);
    _view = view.release(); // see the destructor
}

StatInterfaceProcessItem::~StatInterfaceProcessItem() {
    // A parent deletes its child views itself. If it has already done so, the QPointer is null
    // here.
    if (_view && !_view->parentWidget())
        delete _view.data();
}

void StatInterfaceProcessItem::placeIn(StatInterfaceView* block, int y) {
    if (!_view || !block)
        return;
    _view->setParent(block);
    _view->move(_view->x(), y);
    block->stretchWithRow(_view);
}

void StatInterfaceProcessItem::updateSize() {
    if (_view)
        _view->layoutLines();
}

void StatInterfaceProcessItem::clear() {
    if (_name)
        _name->setStringValue(QString());
    if (_value)
        _value->setStringValue(QString());
}

void addProcessStyleLine(StatInterfaceView* row, StatInterfaceTextField* name, StatInterfaceTextField* value,
                         bool valueOnly) {
    if (!row || !name || !value)
        return;
    // The name ends where the value's 10 points of padding begin, whatever its own start: a value
    // of width w at 213 - w leaves the name 195 - w. A value wider than the row leaves the name no
    // room at all, never a negative width.
    const int gap = (kValueRightEdge - kRowRightEdge) - name->x();
    // A value 40 wide moves to x 173. With the name at x 8 the gap is 18 - 8 = 10, so the name is
    // 155 wide and ends at 163. A name starting beyond 18 makes the gap negative.
    value->setGeometry(kValueRightEdge - value->width(), value->y(), value->width(), value->height());
    row->addLine(name, value, gap, kValuePadding, valueOnly);
}

void applyRowFonts(QWidget* root) {
    if (!root)
        return;
    const auto labels = root->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        // Working on a copy of the label's own font keeps its family and weight; only the size is
        // replaced.
        QFont font = label->font();
        font.setPixelSize(kRowFontSize);
        label->setFont(font);
    }
}

} // namespace OXT_NS
