/*
 * Lets the user define named sets of minimum fan speeds and pick which set applies by default, on
 * battery and while charging. The sets live in _fanRules as maps, which the table model reads
 * directly; they are working copies that reach the preferences on saving and are read back on
 * cancelling. The sliders show one set at a time, the one named by _loadedUUID, and their values
 * return to it when another row is selected or the editor is saved. After the list changes,
 * announceFanRules has to run so the table and its selection follow.
 */
#include "FanSpeedSets.h"

#include "AppImages.h"
#include "Chrome.h"
#include "NumberTexts.h"
#include "OXTPreferences.h"
#include "OverlayController.h"
#include "PaneController.h"
#include "PaneLayout.h"
#include "PreferenceControls.h"
#include "SectionController.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// These strings are the keys inside the stored sets and their speed entries. Changing one would
// leave sets that are already stored without that value.
const QString kSetUUID = QStringLiteral("uuid");
const QString kSetName = QStringLiteral("name");
const QString kSetSpeeds = QStringLiteral("speeds");
const QString kEntryFan = QStringLiteral("fan");
const QString kEntrySpeed = QStringLiteral("speed");
const QString kListBackground = QStringLiteral("sheet-fanspeedrules-listbackground.png");

constexpr int kListBandWidth = 200;

// One band of the table's background: white, with a faint line along its bottom edge.
void registerListBackground() {
    // A function-local static is initialised once, so the image is registered with the first table
    // and later tables find it done.
    static const bool registered = [] {
        AppImages::registerImage(kListBackground, kListBandWidth, FanSetsTable::kRowHeight, [](QPainter& p) {
            // The image is exactly one row high, which lets the table repeat it row by row and
            // stretch it to its own width.
            p.fillRect(QRect(0, 0, kListBandWidth, FanSetsTable::kRowHeight), Qt::white);
            p.fillRect(QRect(0, FanSetsTable::kRowHeight - 1, kListBandWidth, 1), QColor(232, 234, 237));
        });
        return true;
    }();
    Q_UNUSED(registered);
}

QLabel* fanEditorText(const QString& text, QWidget* parent, int pixels, bool bold, const char* colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(controlFont(pixels, bold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

} // namespace

QString newUUID() {
    const QUuid uuid = QUuid::createUuid();
    // Upper case without braces is the form in which sets are stored and compared; the comparison
    // in rowOfUUID is case-sensitive.
    if (!uuid.isNull())
        return uuid.toString(QUuid::WithoutBraces).toUpper();
    // Used when no UUID could be made: the time in seconds with ten decimals, so 1500 milliseconds
    // would read 1.5000000000.
    return QString::asprintf("%.10f", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// The speed stays a variant because its type differs: the two starter sets hold integers, while
// added sets and slider values hold doubles. Loading reads both as a float.
FanSpeedEntry fanSpeedEntry(const QString& fan, const QVariant& speed) {
    return {{kEntryFan, fan}, {kEntrySpeed, speed}};
}

// ---- A fan's row ----

FanRuleRow::FanRuleRow(QWidget* parent) : QWidget(parent) {
    resize(360, kHeight);
    _name = fanEditorText(QString(), this, 11, true, "#3c3f44");
    _slider = new OXTSlider(this);
    _value = fanEditorText(QString(), this, 11, false, "#4d4f52");
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Moving the slider refreshes just the text. The set itself is written later, by
    // saveFanRuleAtIndex.
    _slider->addTarget(this, [this](QWidget*) { updateValue(); });
    _divider = new FanRulesDivider(this);
}

// The limits are kept beside the slider's range because setSpeed and heldValue clamp against them.
void FanRuleRow::setMinMax(float minimum, float maximum) {
    _minimum = minimum;
    _maximum = maximum;
    _slider->setRange(minimum, maximum);
}

void FanRuleRow::setLabel(const QString& name) {
    _name->setText(name);
}

void FanRuleRow::setSpeed(float speed) {
    // std::clamp needs its upper bound to be no lower than its lower one, so the top is raised to
    // the minimum if necessary. Limits of 1200 and 0 thus hold the speed at 1200.
    const double top = std::max(_maximum, _minimum);
    // NaN would pass through the clamp, since each comparison with it is false, and is replaced by
    // the minimum. With limits of 1000 and 5000, a stored 6200 becomes 5000.
    const double held =
        std::isnan(speed) ? double(_minimum) : std::clamp(double(speed), double(_minimum), top);
    _slider->setDoubleValue(held);
    // Refreshes the text whether or not the slider reports a value that was set from code.
    updateValue();
}

double FanRuleRow::currentValue() const {
    return _slider->doubleValue();
}

// Applies the limits of setSpeed to what the slider reports. This is the value that goes into a
// set, while the text shows the slider's own.
double FanRuleRow::heldValue() const {
    const double value = currentValue();
    const double top = std::max(_maximum, _minimum);
    return std::isnan(value) ? double(_minimum) : std::clamp(value, double(_minimum), top);
}

void FanRuleRow::updateValue() {
    // The text shows no decimals, while the fraction stays in the slider and goes into the set.
    _value->setText(formattedNumber("%.0frpm", currentValue()));
}

void FanRuleRow::resizeEvent(QResizeEvent*) {
    // At the initial width of 360 the slider runs from 14 to 264 and the value from 268 to 344,
    // which leaves 4 pixels between them.
    const int w = width();
    _name->setGeometry(16, 5, w - 32, 16);
    _slider->setGeometry(14, 20, w - 110, 22);
    _value->setGeometry(w - 92, 20, 76, 22);
    _divider->setGeometry(0, height() - 1, w, 1);
}

// ---- The table ----

FanRulesModel::FanRulesModel(FanSpeedSets* owner) : QAbstractListModel(owner), _owner(owner) {}

int FanRulesModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children. The count comes from the owner's live
    // list, so each added or removed set has to be followed by a reload.
    return parent.isValid() ? 0 : int(_owner->fanRules().size());
}

QVariant FanRulesModel::data(const QModelIndex& index, int role) const {
    // The upper check covers an index from before the list became shorter.
    if (!index.isValid() || index.row() >= _owner->fanRules().size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return _owner->fanRules()[index.row()].toMap().value(kSetName).toString();
    return {};
}

bool FanRulesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The owner refuses a blank name; the old one then stays and no change is signalled.
    if (!index.isValid() || role != Qt::EditRole || !_owner->setNameAtRow(index.row(), value.toString()))
        return false;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags FanRulesModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void FanRulesModel::reload() {
    // The list has already changed when this runs, and the empty reset makes the views read it
    // again. It also drops the table's selection, which is why announceFanRules selects a row
    // afterwards.
    beginResetModel();
    endResetModel();
}

FanSetsTable::FanSetsTable(QWidget* parent) : QTableView(parent) {
    registerListBackground();
    setShowGrid(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Fixed heights keep the rows in line with the painted bands; a row of any other height would
    // shift those after it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    // Left unfilled so the bands painted in event() show through.
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new FanSetTextFieldCell(this));
    // The bands move with the rows.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
}

int FanSetsTable::selectedRow() const {
    // There is no selection model until a model is set. With single selection, the first selected
    // row is the only one.
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Selects a row without emitting selectedRowChanged, so the sliders are neither saved nor reloaded
// as they are after a click. A row outside the model clears the selection.
void FanSetsTable::selectRowQuietly(int row) {
    // A plain flag is enough because selectionChanged runs before the selection call returns.
    _quiet = true;
    if (row < 0 || !model() || row >= model()->rowCount())
        clearSelection();
    else
        selectRow(row);
    _quiet = false;
}

void FanSetsTable::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (!_quiet)
        emit selectedRowChanged(selectedRow());
}

void FanSetsTable::finishEditing(bool commit) {
    if (state() != QAbstractItemView::EditingState)
        return;
    // The delegate creates its editors as line edits on the viewport, and they are found here by
    // that type. A different editor class in createEditor would have to be matched here too.
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        // The text has to be committed before the editor is closed, as closing discards it.
        if (commit)
            commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QItemSelectionModel::SelectionFlags FanSetsTable::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    // A click below the last row keeps the selection: the sliders always show a set.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}

bool FanSetsTable::event(QEvent* event) {
    if (event->type() != QEvent::Paint)
        return QTableView::event(event);
    // The bands go under the viewport, which fills nothing: its own paint then needs one
    // painter only (a second painter of one paint fails while the overlay fades the editor
    // through an effect). The table has no frame and no scroll bars to draw.
    QPainter p(this);
    const QRect area = viewport()->geometry();
    // The first and last bands can reach beyond the viewport, and the clip cuts them off there.
    p.setClipRect(area);
    const QImage band = AppImages::named(kListBackground);
    // The part of a row that is scrolled out of view. If rows were 20 pixels high, an offset of 50
    // would give 10, and the first band would start 10 pixels above the viewport.
    const int offset = verticalOffset() % kRowHeight;
    for (int y = area.top() - offset; y <= area.bottom(); y += kRowHeight)
        p.drawImage(QRect(area.left(), y, area.width(), kRowHeight), band);
    return true;
}

// The width runs to 5 pixels before the table's right edge, whatever the cell's width, and does
// not go below zero. A cell at 0, 0 that is 24 high in a table 181 wide gives x 3, y 4 and a width
// of 173.
QRect FanSetTextFieldCell::textRect(const QRect& cell, int tableWidth) {
    const int x = cell.x() + 3;
    const int y = cell.y() + (cell.height() - 17) / 2 + 1;
    return QRect(x, y, std::max(0, tableWidth - 5 - x), 17);
}

void FanSetTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    // Without a widget the cell's own edge stands in for the table's. QRect::right() lies one
    // pixel inside the true edge, hence the added one.
    const int tableWidth = option.widget ? option.widget->width() : option.rect.right() + 1;
    // The view uses the same painter for its other cells, so the font and pen set here are put
    // back at the end.
    painter->save();
    if (selected) {
        // Lighter at the top, darker at the bottom.
        QLinearGradient fill(option.rect.topLeft(), option.rect.bottomLeft());
        fill.setColorAt(0, QColor::fromRgbF(0.259f, 0.671f, 0.906f));
        fill.setColorAt(1, QColor::fromRgbF(0.173f, 0.455f, 0.773f));
        painter->fillRect(option.rect, fill);
    }
    QFont font = option.font;
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(selected ? Qt::white : Qt::black);
    const QRect r = textRect(option.rect, tableWidth);
    const QString name = index.data(Qt::DisplayRole).toString();
    // The name is shortened with an ellipsis to the width it is drawn in, so a long one does not
    // run past the text area.
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, r.width()));
    painter->restore();
}

QSize FanSetTextFieldCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FanSetsTable::kRowHeight);
}

QWidget* FanSetTextFieldCell::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    QFont font = editor->font();
    font.setPixelSize(12);
    editor->setFont(font);
    // Without frame and margins, the edited text sits close to where paint draws the name.
    editor->setFrame(false);
    editor->setTextMargins(0, 0, 0, 0);
    return editor;
}

void FanSetTextFieldCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    const int tableWidth = option.widget ? option.widget->width() : option.rect.right() + 1;
    const QRect text = textRect(option.rect, tableWidth);
    // One pixel further right and one narrower than the painted text, so both end at the same
    // right edge. In a cell 24 high, the editor starts 4 pixels down.
    editor->setGeometry(text.x() + 1, option.rect.y() + (option.rect.height() - 16) / 2, text.width() - 1,
                        16);
}

// ---- The sets ----

FanSpeedSets::FanSpeedSets(PaneController* pane, SensorsStatCollector* collector, OverlayController* overlay,
                           QObject* parent)
    : QObject(parent), _pane(pane), _collector(collector), _overlay(overlay) {
    // Just the widgets are made here. Fan rows and sets arrive with setupFanSpeeds, and the
    // controls are tied to their preferences in bindKeys.
    buildPaneView();
    buildEditor();
}

FanSpeedSets::~FanSpeedSets() {
    // Both views are created without a parent. The editor is deleted in any case, the pane view
    // just while it has no parent, since a parent widget deletes its children itself.
    delete _editor.data();
    if (_paneView && !_paneView->parent())
        delete _paneView.data();
}

QAbstractButton* FanSpeedSets::editButton() const {
    return _editButton;
}
QAbstractButton* FanSpeedSets::addButton() const {
    return _add;
}
QAbstractButton* FanSpeedSets::removeButton() const {
    return _remove;
}
QAbstractButton* FanSpeedSets::saveButton() const {
    return _save;
}
QAbstractButton* FanSpeedSets::cancelButton() const {
    return _cancel;
}

void FanSpeedSets::buildPaneView() {
    using namespace panelayout;
    // Has no parent yet; until it is placed in one, the destructor is what frees it.
    auto* group = new SectionContainerWithLabel;
    group->resize(532, 124);
    groupTitle(QStringLiteral("Fan speed sets"), group);
    _paneView = group;

    auto popUp = [group](int y) {
        auto* popUp = new OXTPopUpButton(group);
        popUp->setGeometry(200, y, 180, 20);
        popUp->awakeFromNib();
        return popUp;
    };
    auto checkbox = [group](const QString& title, int y) {
        auto* box = new OXTCheckbox(group);
        box->setText(title);
        box->setGeometry(24, y, 170, 20);
        return box;
    };
    rowTitle(QStringLiteral("Default set:"), group, QRect(24, 36, 166, 20));
    _defaultSet = popUp(36);
    // Each check box shares a line with the pop-up it goes with: battery with the draining set,
    // charging with the charging set.
    _changeOnBattery = checkbox(QStringLiteral("On battery, use:"), 64);
    _drainingSet = popUp(64);
    _changeOnCharging = checkbox(QStringLiteral("While charging, use:"), 92);
    _chargingSet = popUp(92);

    auto* edit = new OXTButton(OXTButton::Style::Button20, QStringLiteral("Edit Sets\u2026"), group);
    edit->setGeometry(398, 36, 114, 20);
    connect(edit, &QAbstractButton::clicked, this, [this] { editFanControl(); });
    _editButton = edit;
}

void FanSpeedSets::buildEditor() {
    auto* panel = new OverlayBackground;
    panel->resize(kEditorWidth, kEditorHeight);
    _editor = panel;

    auto* title = fanEditorText(QStringLiteral("Fan Speed Sets"), panel, 14, true, "#3c3f44");
    title->setGeometry(24, 18, 400, 20);
    auto* hint = fanEditorText(
        QStringLiteral(
            "Each set gives every fan a minimum speed. Double-click a set\u2019s name to rename it."),
        panel, 11, false, "#6d7075");
    hint->setGeometry(24, 40, kEditorWidth - 48, 16);

    // The sets on the left, with the add and remove buttons in the footer; the list's header is
    // 28 points high and its footer 26.
    constexpr int kListTop = 66, kListHeight = 274, kHeader = 29, kFooter = 27;
    auto* list = new FanRulesBackground(panel);
    list->setGeometry(24, kListTop, 190, kListHeight);
    fanEditorText(QStringLiteral("Sets"), list, 11, true, "#4d4f52")->setGeometry(14, 6, 160, 16);
    _table = new FanSetsTable(list);
    // Fills the space between header and footer: 190 - 9 = 181 wide and 274 - 29 - 27 = 218 high.
    _table->setGeometry(4, kHeader, list->width() - 9, kListHeight - kHeader - kFooter);
    _model = new FanRulesModel(this);
    _table->setModel(_model);
    // Selections made with selectRowQuietly do not arrive here; clicks and plain selectRow calls
    // do.
    connect(_table, &FanSetsTable::selectedRowChanged, this,
            [this](int row) { tableViewShouldSelectRow(row); });
    auto* add = new OXTButton(OXTButton::Style::Button20, QStringLiteral("+"), list);
    add->setGeometry(10, kListHeight - 24, 28, 20);
    auto* remove = new OXTButton(OXTButton::Style::Button20, QStringLiteral("\u2212"), list);
    remove->setGeometry(42, kListHeight - 24, 28, 20);
    connect(add, &QAbstractButton::clicked, this, [this] { addFanRule(); });
    connect(remove, &QAbstractButton::clicked, this, [this] { removeFanRule(); });
    _add = add;
    _remove = remove;

    // One row per fan on the right.
    auto* fans = new FanRulesBackground(panel);
    fans->setGeometry(226, kListTop, kEditorWidth - 250, kListHeight);
    fanEditorText(QStringLiteral("Minimum fan speeds"), fans, 11, true, "#4d4f52")
        ->setGeometry(14, 6, 300, 16);
    _scroll = new QScrollArea(fans);
    _scroll->setGeometry(4, kHeader, fans->width() - 9, kListHeight - kHeader - kFooter);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widget inside keeps its own size. Its height is set in setupFanSpeeds from the number of
    // fans, and what exceeds the viewport can be scrolled.
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _rows = new QWidget;
    _rows->setAutoFillBackground(false);
    _rows->resize(_scroll->width(), 0);
    // The scroll area takes ownership of the widget, and with it of the fan rows placed inside.
    _scroll->setWidget(_rows);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Lies over the scroll area's place and is shown when setupFanSpeeds finds no fan.
    _noFans = panelayout::emptyNotice(QStringLiteral("No fans found"), fans, _scroll->geometry());

    auto* cancel = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Cancel"), panel);
    // Counted from the right edge: 24 for the margin, 90 for each button and 10 between them.
    // Cancel thus ends 10 pixels before Save begins.
    cancel->setGeometry(kEditorWidth - 24 - 2 * 90 - 10, kEditorHeight - 46, 90, 23);
    auto* save = new OXTButton(OXTButton::Style::Button23, QStringLiteral("Save"), panel);
    save->setGeometry(kEditorWidth - 24 - 90, kEditorHeight - 46, 90, 23);
    connect(cancel, &QAbstractButton::clicked, this, [this] { cancelFanRules(); });
    connect(save, &QAbstractButton::clicked, this, [this] { saveFanRules(); });
    _cancel = cancel;
    _save = save;
}

OverlayController* FanSpeedSets::overlay() const {
    return _overlay ? _overlay.data() : OverlayController::sharedOverlayController();
}

void FanSpeedSets::bindKeys() {
    // Without a pane there is nothing to register the controls with, and postChange stays silent
    // for the same reason.
    if (!_pane)
        return;
    const QString word = QLatin1String(kResetWord);
    _pane->addPrefKey(QLatin1String(kFanSetDefaultKey), word, _defaultSet.data(), false, true);
    _pane->addPrefKey(QLatin1String(kFanSetDrainingKey), word, _drainingSet.data(), false, true);
    _pane->addPrefKey(QLatin1String(kFanSetChargingKey), word, _chargingSet.data(), false, true);
    _pane->addPrefKey(QLatin1String(kFanSetChangeOnChargingKey), word, _changeOnCharging.data(), false,
                      false);
    _pane->addPrefKey(QLatin1String(kFanSetChangeOnBatteryKey), word, _changeOnBattery.data(), false, false);
}

void FanSpeedSets::setupFanSpeeds() {
    SensorsStatCollector* collector = _collector ? _collector : SensorsStatCollector::sharedSensorCollector();
    // The old rows are deleted and the list emptied before new ones are made, so a second call
    // replaces the rows and leaves no pointer to a deleted one.
    for (FanRuleRow* row : _fanRows)
        delete row;
    _fanRows.clear();
    QVariantList medium, high;
    int total = 0;
    for (SensorStatCollectorItem* item : collector->itemsOfType(SensorTypeFan)) {
        auto* row = new FanRuleRow(_rows);
        // The limits come first, because the text set below shows the slider's value within its
        // new range.
        row->setMinMax(item->low(), item->high());
        row->setKey(item->key());
        row->setLabel(item->name());
        row->updateValue();
        row->setGeometry(0, total, _rows->width(), FanRuleRow::kHeight);
        row->show();
        _fanRows.push_back(row);
        const float low = item->low(), top = item->high();
        // Halfway between the limits, cut to a whole number: 1200 and 5001 give 3100.5, stored as
        // 3100.
        medium.append(fanSpeedEntry(item->key(), int((top - low) * 0.5f + low)));
        high.append(fanSpeedEntry(item->key(), int(top)));
        total += row->height();
    }
    // The height is the sum of the rows, which tells the scroll area how far it can scroll.
    // Without fans it is zero and the notice appears.
    _rows->resize(_rows->width(), total);
    _noFans->setVisible(_fanRows.empty());

    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // Tests whether a value is stored at all. A stored list that is empty but valid counts as
    // present, so the starter sets do not come back after the last set was removed and saved.
    if (!prefs->objectForKey(QLatin1String(kFanSpeedSetsKey)).isValid()) {
        const QVariantList first{
            FanSpeedSet{{kSetUUID, newUUID()}, {kSetName, QStringLiteral("Medium")}, {kSetSpeeds, medium}},
            FanSpeedSet{{kSetUUID, newUUID()}, {kSetName, QStringLiteral("High")}, {kSetSpeeds, high}}};
        prefs->setObject(first, QLatin1String(kFanSpeedSetsKey));
        postChange(QLatin1String(kFanSpeedSetsKey));
    }
    // The sets are read back even when they were just written, so both cases continue in the same
    // way.
    readStoredSets();
    announceFanRules();
    updateSetsMenus();
}

// Replaces the working copies with the stored sets, and any edits not yet saved are lost. Entries
// that are not maps are left out, so later code can treat each element as a map.
void FanSpeedSets::readStoredSets() {
    _fanRules.clear();
    const QVariant stored = OXTPreferences::sharedPrefs()->objectForKey(QLatin1String(kFanSpeedSetsKey));
    for (const QVariant& set : stored.toList())
        if (set.typeId() == QMetaType::QVariantMap)
            _fanRules.append(set);
}

void FanSpeedSets::updateSetsMenus() {
    for (OXTPopUpButton* popUp : {_defaultSet.data(), _drainingSet.data(), _chargingSet.data()}) {
        if (!popUp)
            continue;
        // Clearing and refilling moves the current entry, which listeners could take for a choice
        // by the user. The signals stay blocked until the pop-up is done.
        const QSignalBlocker quiet(popUp);
        popUp->clear();
        popUp->addItemWithObject(QStringLiteral("Default"), QStringLiteral(""));
        popUp->insertSeparator(1);
        for (const QVariant& set : std::as_const(_fanRules)) {
            const QVariantMap map = set.toMap();
            popUp->addItemWithObject(map.value(kSetName).toString(), map.value(kSetUUID).toString());
        }
        // Comes after the entries are back, so the stored choice has an entry to be matched with.
        popUp->updateValue();
    }
}

int FanSpeedSets::rowOfUUID(const QString& uuid) const {
    // A set without a uuid would read as empty and match an empty search, so that case is answered
    // before the loop.
    if (uuid.isEmpty())
        return -1;
    for (int i = 0; i < _fanRules.size(); ++i)
        if (_fanRules[i].toMap().value(kSetUUID).toString() == uuid)
            return i;
    return -1;
}

void FanSpeedSets::announceFanRules() {
    _model->reload();
    // The row is found by uuid because positions shift when sets are added or removed.
    const int row = rowOfUUID(_loadedUUID);
    // The set in the sliders is no longer in the list. Clearing the uuid keeps their values from
    // being written to any other set.
    if (row < 0)
        _loadedUUID.clear();
    // Selected quietly: a normal selection would store the sliders and load them again in the
    // middle of the update.
    _table->selectRowQuietly(row);
    emit fanRulesChanged();
}

void FanSpeedSets::loadSetIntoSliders(int row) {
    if (row < 0 || row >= _fanRules.size())
        return;
    const QVariantMap set = _fanRules[row].toMap();
    // Entries are matched to rows by the fan's key, not by position, so their order does not
    // matter. An entry whose fan has no row is skipped.
    for (const QVariant& value : set.value(kSetSpeeds).toList()) {
        const QVariantMap entry = value.toMap();
        const QString fan = entry.value(kEntryFan).toString();
        auto found =
            std::find_if(_fanRows.begin(), _fanRows.end(), [&](FanRuleRow* r) { return r->key() == fan; });
        if (found != _fanRows.end())
            (*found)->setSpeed(entry.value(kEntrySpeed).toFloat());
    }
    // Marks which set the sliders belong to from now on; saveFanRuleAtIndex writes to no other.
    _loadedUUID = set.value(kSetUUID).toString();
}

QVariantList FanSpeedSets::sliderSpeeds() const {
    QVariantList speeds;
    for (const FanRuleRow* row : _fanRows)
        speeds.append(fanSpeedEntry(row->key(), row->heldValue()));
    return speeds;
}

void FanSpeedSets::saveFanRuleAtIndex(qint64 index) {
    const qint32 row = qint32(index);
    // The -1 that rowOfUUID gives for an unknown set ends here, so callers pass its result on
    // unchecked.
    if (row < 0 || row >= _fanRules.size() || _loadedUUID.isEmpty())
        return;
    QVariantMap set = _fanRules[row].toMap();
    if (set.value(kSetUUID).toString() != _loadedUUID)
        return; // the sliders show another set
    // toMap returned a copy, so the changed map has to be put back into the list.
    set.insert(kSetSpeeds, sliderSpeeds());
    _fanRules[row] = set;
}

bool FanSpeedSets::tableViewShouldSelectRow(int row) {
    // At this point the sliders still show the previous set, and its values are stored before the
    // new ones replace them. With A loaded and B clicked, A takes the slider speeds, then B is
    // loaded and becomes the loaded set. In the other order, A's changes would be lost.
    saveFanRuleAtIndex(rowOfUUID(_loadedUUID));
    // A row of -1, sent when the selection is cleared, stores the old set but leaves the sliders
    // as they are.
    if (row >= 0 && row < _fanRules.size())
        loadSetIntoSliders(row);
    return true;
}

bool FanSpeedSets::setNameAtRow(int row, const QString& name) {
    // Surrounding spaces are dropped, so " Quiet " is kept as "Quiet" and a name of spaces alone
    // is refused.
    const QString trimmed = name.trimmed();
    if (row < 0 || row >= _fanRules.size() || trimmed.isEmpty())
        return false;
    QVariantMap set = _fanRules[row].toMap();
    set.insert(kSetName, trimmed);
    _fanRules[row] = set;
    // The pane's pop-ups take the new name at once, before it is stored; cancelling rebuilds them
    // from the stored sets.
    updateSetsMenus();
    return true;
}

void FanSpeedSets::editFanControl() {
    updateSetsMenus();
    int row = _table->selectedRow();
    // With nothing selected the first set is taken. It is selected quietly because the sliders are
    // loaded explicitly below, for an existing selection as well.
    if (row < 0 && !_fanRules.isEmpty()) {
        row = 0;
        _table->selectRowQuietly(row);
    }
    // With no sets the row is still -1, and this call changes nothing.
    loadSetIntoSliders(row);
    overlay()->showWithView(_editor);
    _table->setFocus();
}

void FanSpeedSets::addFanRule() {
    // A new set starts each fan at its lowest speed.
    QVariantList speeds;
    for (const FanRuleRow* row : _fanRows)
        speeds.append(fanSpeedEntry(row->key(), double(row->minimumValue())));
    _fanRules.append(
        FanSpeedSet{{kSetUUID, newUUID()}, {kSetName, QStringLiteral("Untitled Set")}, {kSetSpeeds, speeds}});
    // The set that was loaded stays selected; the new one is appended at the end and exists just
    // in the working list until it is saved.
    announceFanRules();
    updateSetsMenus();
}

void FanSpeedSets::removeFanRule() {
    const int row = _table->selectedRow();
    if (row < 0 || row >= _fanRules.size())
        return;
    // The sliders now belong to no set, so selecting the next row does not store the removed set's
    // values anywhere.
    if (_fanRules[row].toMap().value(kSetUUID).toString() == _loadedUUID)
        _loadedUUID.clear();
    _fanRules.removeAt(row);
    // With no loaded set this also clears the table's selection, which makes the selection below a
    // real change that is signalled.
    announceFanRules();
    updateSetsMenus();
    // The set that took its place is selected and shown in the sliders.
    if (!_fanRules.isEmpty()) {
        // Not the quiet variant, since its signal is what loads the sliders. Removing the last of
        // three sets, row 2, leaves two and selects min(2, 1) = 1.
        _table->selectRow(std::min(row, int(_fanRules.size()) - 1));
    }
}

void FanSpeedSets::saveFanRules() {
    // An open name editor is committed first, so a rename still being typed gets into the working
    // list before that is stored.
    _table->finishEditing(true);
    overlay()->remove();
    // Slider values reach a set when the selection moves on, so the set still on show has to be
    // written back here or its last changes would be missing.
    saveFanRuleAtIndex(rowOfUUID(_loadedUUID));
    OXTPreferences::sharedPrefs()->setObject(QVariantList(_fanRules), QLatin1String(kFanSpeedSetsKey));
    postChange(QLatin1String(kFanSpeedSetsKey));
    announceFanRules();
}

void FanSpeedSets::cancelFanRules() {
    // Closes an open name editor and discards its text.
    _table->finishEditing(false);
    overlay()->remove();
    // Drops the additions, removals, renames and speeds made since the last save in one step.
    readStoredSets();
    // If the loaded set was added during the cancelled edit, it is gone from the list now, and
    // this call clears the reference to it.
    announceFanRules();
    // The pop-ups drop the names and sets of the cancelled edits.
    updateSetsMenus();
}

void FanSpeedSets::fanSetChanged() {
    // Loaded again first, so the pop-up can show a default set that was changed outside this
    // object.
    OXTPreferences::sharedPrefs()->loadStoredPreferences();
    if (_defaultSet)
        _defaultSet->updateValue();
}

void FanSpeedSets::postChange(const QString& key) {
    if (_pane)
        _pane->postNotificationWithKey(key, QLatin1String(kResetWord));
}

} // namespace OXT_NS
