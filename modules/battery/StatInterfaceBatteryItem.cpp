/*
 * Builds the menu rows of one battery, UPS or attached device and writes the collector's values
 * into them. The constructor picks one of two layouts by type, lifts its row views out of a
 * temporary container and wraps each in a menu item, with the capacity and power rows placed in
 * submenus. Later updates only change texts, the bar and the two flags that tell the menu whether
 * to show the condition and health rows. The type is fixed at construction.
 */
#include "StatInterfaceBatteryItem.h"

#include "BatteryBarGraph.h"
#include "BatteryTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "StatCollectors/BatteryStatCollector.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceBatteryBluetoothItem.h"
#include "ui_StatInterfaceBatteryItem.h"

#include <QMenu>
#include <QWidgetAction>

#include <cmath>
#include <utility>
#include <vector>

namespace OXT_NS {

namespace {

constexpr int kRowWidth = 225;

// A row taken out of its layout's container, or an empty one where the layout has none.
std::unique_ptr<QWidget> takeRow(StatInterfaceView* row) {
    // The Bluetooth layout has only a name and a graph view, so the other rows get an empty view
    // here. That way every item exists whatever the type, and the submenus can be built without
    // tests.
    if (!row)
        return std::make_unique<StatInterfaceView>(QRect(0, 0, kRowWidth, 17));
    // Detached from the container, which would otherwise delete the row when it goes out of scope;
    // from here the returned pointer owns it.
    row->setParent(nullptr);
    awakeFromNib(row);
    row->localizeWithBundle(QStringLiteral("battery"));
    return std::unique_ptr<QWidget>(row);
}

// The Bluetooth layout leaves most fields unset, so a missing field is skipped and one update
// routine serves both layouts.
void setText(StatInterfaceTextField* field, const QString& text) {
    if (field)
        field->setStringValue(text);
}

// Formats one value and shows 0 for one that is not finite: with "%.0f mAh", 4382.6 reads "4383
// mAh" and a NaN reads "0 mAh". The format must take exactly one double.
QString figure(const char* format, float value) {
    return QString::asprintf(format, std::isfinite(value) ? double(value) : 0.0);
}

} // namespace

StatInterfaceBatteryItem::StatInterfaceBatteryItem(qint32 type) : _type(type) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    // Only a temporary parent for the layout. Every view that is to be kept must be taken out
    // before the constructor ends.
    QWidget container;
    StatInterfaceView *nameView = nullptr, *statusView = nullptr, *healthView = nullptr,
                      *capacityView = nullptr, *powerView = nullptr, *graphView = nullptr,
                      *conditionView = nullptr;
    // Each value shows whole beside its caption; a name takes what the percentage leaves.
    std::vector<std::pair<StatInterfaceTextField*, StatInterfaceTextField*>> lines;
    if (type == BatteryItemBluetooth) {
        Ui::StatInterfaceBatteryBluetoothItem ui;
        ui.setupUi(&container);
        nameView = ui.nameView;
        graphView = ui.graphView;
        _nameValue = ui.nameValue;
        _percentageValue = ui.percentageValue;
        _graph = ui.graph;
        lines = {{_nameValue, _percentageValue}};
    } else {
        Ui::StatInterfaceBatteryItem ui;
        ui.setupUi(&container);
        nameView = ui.nameView;
        statusView = ui.statusView;
        healthView = ui.healthView;
        capacityView = ui.capacityView;
        powerView = ui.powerView;
        graphView = ui.graphView;
        conditionView = ui.conditionView;
        _nameValue = ui.nameValue;
        _percentageValue = ui.percentageValue;
        _stateValue = ui.stateValue;
        _cyclesValue = ui.cyclesValue;
        _healthValue = ui.healthValue;
        _currentCapacityValue = ui.currentCapacityValue;
        _designCapacityValue = ui.designCapacityValue;
        _amperageValue = ui.amperageValue;
        _voltageValue = ui.voltageValue;
        _conditionValue = ui.conditionValue;
        _graph = ui.graph;
        // Pairs of the left and the right field of a line. The name stands alone on its line,
        // hence the null, and the state takes the caption's place beside the percentage.
        lines = {{nullptr, _nameValue},
                 {_stateValue, _percentageValue},
                 {ui.conditionLabel, _conditionValue},
                 {ui.healthLabel, _healthValue},
                 {ui.cyclesLabel, _cyclesValue},
                 {ui.currentCapacityLabel, _currentCapacityValue},
                 {ui.designCapacityLabel, _designCapacityValue},
                 {ui.amperageLabel, _amperageValue},
                 {ui.voltageLabel, _voltageValue}};
    }
    applyRowFonts(&container);
    // The row is found as the value field's direct parent, so a layout that puts another widget
    // between the two gets no line for that value. The value of a pair must not be null; the left
    // field may be.
    for (const auto& [name, value] : lines)
        if (auto* row = qobject_cast<StatInterfaceView*>(value->parentWidget()))
            row->addLine(name, value);
    if (healthView)
        healthView->setHighlightable(true);
    if (statusView)
        statusView->setHighlightable(true);

    _nameItem = utilities->menuitemWithView(takeRow(nameView));
    _statusItem = utilities->menuitemWithView(takeRow(statusView));
    _healthItem = utilities->menuitemWithView(takeRow(healthView));
    _capacityItem = utilities->menuitemWithView(takeRow(capacityView));
    _powerItem = utilities->menuitemWithView(takeRow(powerView));
    _graphItem = utilities->menuitemWithView(takeRow(graphView));
    _conditionItem = utilities->menuitemWithView(takeRow(conditionView));

    // The capacities in the health row's submenu, the current and voltage in the status row's.
    _healthMenu = std::make_unique<QMenu>();
    // Neither addAction nor setMenu takes ownership in Qt, so the items and the submenus stay
    // members of this object.
    _healthMenu->addAction(_capacityItem.get());
    _healthItem->setMenu(_healthMenu.get());
    _statusMenu = std::make_unique<QMenu>();
    _statusMenu->addAction(_powerItem.get());
    _statusItem->setMenu(_statusMenu.get());
}

StatInterfaceBatteryItem::~StatInterfaceBatteryItem() {
    // Items go before the submenus they point at.
    _healthItem.reset();
    _statusItem.reset();
}

QString StatInterfaceBatteryItem::conditionForBattery(const BatteryStatCollectorItem& battery) {
    return batteryConditionText(battery.condition());
}

// An empty result means there is no time to show, and the row then gives the level alone.
std::optional<QString> StatInterfaceBatteryItem::timeForBattery(const BatteryStatCollectorItem& battery) {
    return batteryRowTimeText(battery);
}

// Writes each value whether or not its row is in the menu, so a row added by a later rebuild
// already holds current text.
void StatInterfaceBatteryItem::updateWithCollector(const BatteryStatCollectorItem& battery) {
    setText(_stateValue, batteryStateText(battery.state()));
    setText(_nameValue, battery.name());
    const QString level = batteryPercentageText(battery.percentage());
    const std::optional<QString> time = timeForBattery(battery);
    // The time is joined to the level, as in "level - time"; an attached device shows its level
    // only, even if a time is known.
    if (_type != BatteryItemBluetooth && time)
        setText(_percentageValue, level + QStringLiteral(" - ") + *time);
    else
        setText(_percentageValue, level);
    setText(_cyclesValue, QString::number(battery.cycles()));
    setText(_healthValue, batteryPercentageText(battery.health()));
    setText(_currentCapacityValue, figure("%.0f mAh", battery.maximumCapacity()));
    setText(_designCapacityValue, figure("%.0f mAh", battery.designCapacity()));
    setText(_amperageValue, figure("%.0f mA", battery.amperage()));
    setText(_voltageValue, figure("%.0f mV", battery.voltage()));
    setText(_conditionValue, conditionForBattery(battery));
    // rebuildMenu reads both flags to decide which rows to add. Zero, negative and NaN values all
    // fail the comparison and leave the row out.
    _hasCondition = battery.condition() > 0;
    _hasHealth = battery.health() > 0;
    if (_graph) {
        // An unknown level shows an empty bar.
        const float fraction = battery.percentage() / 100.0f;
        // The bar takes a fraction, so 45 becomes 0.45. The finite test catches NaN and infinity,
        // the second test a negative level.
        _graph->setPercentage(std::isfinite(fraction) && fraction > 0 ? fraction : 0.0f);
        _graph->update();
    }
}

} // namespace OXT_NS
