#include "StatInterfaceProcessItem.h"

#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceProcessCPU.h"
#include "ui_StatInterfaceProcessMemory.h"
#include "ui_StatInterfaceProcessNetwork.h"

#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

constexpr int kValueRightEdge = 213;
constexpr int kRowRightEdge = 195;
constexpr int kValuePadding = 10;
constexpr int kRowFontSize = 11;

template <typename Ui>
void load(StatInterfaceView* view, QPointer<StatInterfaceTextField>& name,
          QPointer<StatInterfaceTextField>& value) {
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
    auto view = std::make_unique<StatInterfaceView>();
    if (xib == cpuLayout())
        load<Ui::StatInterfaceProcessCPU>(view.get(), _name, _value);
    else if (xib == memoryLayout())
        load<Ui::StatInterfaceProcessMemory>(view.get(), _name, _value);
    else if (xib == networkLayout())
        load<Ui::StatInterfaceProcessNetwork>(view.get(), _name, _value);
    else
        return;
    applyRowFonts(view.get());
    awakeFromNib(view.get());
    _view = view.release(); // see the destructor
}

StatInterfaceProcessItem::~StatInterfaceProcessItem() {
    if (_view && !_view->parentWidget())
        delete _view.data();
}

void StatInterfaceProcessItem::updateSize() {
    if (!_name || !_value)
        return;
    const QFontMetricsF metrics(_value->font());
    const int w = int(std::ceil(metrics.horizontalAdvance(_value->text()))) + kValuePadding;
    const QRect value = _value->geometry();
    _value->setGeometry(kValueRightEdge - w, value.y(), w, value.height());
    const QRect name = _name->geometry();
    // A value wider than the row leaves the name no room at all, never a negative width.
    _name->setGeometry(name.x(), name.y(), std::max(0, kRowRightEdge - w), name.height());
}

void StatInterfaceProcessItem::clear() {
    if (_name)
        _name->setStringValue(QString());
    if (_value)
        _value->setStringValue(QString());
}

void applyRowFonts(QWidget* root) {
    if (!root)
        return;
    const auto labels = root->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        QFont font = label->font();
        font.setPixelSize(kRowFontSize);
        label->setFont(font);
    }
}

} // namespace OXT_NS
