#pragma once

// The texts of a battery that the menu-bar view, the dropdown's rows and its summary row show,
// in one place. The words come from the string table "battery".

#include "OXTNamespace.h"

#include <QString>

#include <optional>

namespace OXT_NS {

class BatteryStatCollectorItem;

// "50%" of the level rounded half away from zero, or "-" while the level is unknown (never
// "nan" or "-1%").
QString batteryPercentageText(float percentage);
// "3:05" of minutes.
QString batteryClockText(qint32 minutes);

// The menu-bar time: "Calculating", "Unknown Time", "Charged", "Not Charging", else the bare
// time.
QString batteryMenubarTimeText(const BatteryStatCollectorItem& battery);
// The summary row's time: as the menu-bar's, with the time put into "%@ Until Full" while
// charging and "%@ Remaining" while draining.
QString batterySummaryTimeText(const BatteryStatCollectorItem& battery);
// A row's time: "Calculating", "Unknown Time", none for a charged or not-charging battery, else
// the wrapped time as in the summary.
std::optional<QString> batteryRowTimeText(const BatteryStatCollectorItem& battery);

// "Charged", "Charging", "Draining", "Not Charging", or empty for an unknown state.
QString batteryStateText(qint32 state);
// "Poor", "Fair", "Normal", or "Unknown".
QString batteryConditionText(qint32 condition);

} // namespace OXT_NS
