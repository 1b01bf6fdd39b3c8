/*
 * Turns a battery's level, time, state and condition into localized words. The three time texts
 * share one order of tests: the sentinel values of the time come first, then the states that have
 * no time to tell, and only then is the number formatted as a clock. The menu bar and the summary
 * differ only in the wrapper around that clock.
 */
#include "BatteryTexts.h"

#include "OXTLocalizedString.h"
#include "StatCollectors/BatteryStatCollector.h"

#include <cmath>

namespace OXT_NS {

namespace {

QString localized(const char* key) {
    return OXTLocalizedString(QLatin1String(key), QString(), QStringLiteral("battery"));
}

// The time within its state's wrapper; bare in any other state.
QString wrappedTime(const BatteryStatCollectorItem& battery) {
    const QString time = batteryClockText(battery.time());
    if (battery.state() == BatteryStateCharging)
        return OXTFormattedString(localized("%@ Until Full"), {time});
    if (battery.state() == BatteryStateDraining)
        return OXTFormattedString(localized("%@ Remaining"), {time});
    return time;
}

std::optional<QString> sentinelText(qint32 time) {
    if (time == kBatteryTimeCalculating)
        return localized("Calculating");
    if (time == kBatteryTimeUnknown)
        return localized("Unknown Time");
    return std::nullopt;
}

} // namespace

QString batteryPercentageText(float percentage) {
    // The finiteness test is needed as well as the sign test, because a NaN compares false with 0
    // and would pass.
    if (!std::isfinite(percentage) || percentage < 0)
        return QStringLiteral("-");
    // Rounding comes first, so 12.5 becomes 13 and the format has no fraction left to round.
    return QString::asprintf("%.0f%%", std::round(double(percentage)));
}

QString batteryClockText(qint32 minutes) {
    // 65 gives "1:05". The callers here test for the sentinels first, since those are not minutes.
    return QString::asprintf("%i:%02d", minutes / 60, minutes % 60);
}

namespace {

QString timeText(const BatteryStatCollectorItem& battery, bool wrapped) {
    // This must precede the state tests: a charged battery whose time is still being calculated
    // reads "Calculating", not "Charged".
    if (auto text = sentinelText(battery.time()))
        return *text;
    if (battery.state() == BatteryStateCharged)
        return localized("Charged");
    if (battery.state() == BatteryStateNotCharging)
        return localized("Not Charging");
    return wrapped ? wrappedTime(battery) : batteryClockText(battery.time());
}

} // namespace

QString batteryMenubarTimeText(const BatteryStatCollectorItem& battery) {
    return timeText(battery, false);
}

QString batterySummaryTimeText(const BatteryStatCollectorItem& battery) {
    return timeText(battery, true);
}

std::optional<QString> batteryRowTimeText(const BatteryStatCollectorItem& battery) {
    if (auto text = sentinelText(battery.time()))
        return text;
    // No text here means the row has no time to show; a sentinel time has already returned its
    // words, whatever the state.
    if (battery.state() == BatteryStateCharged || battery.state() == BatteryStateNotCharging)
        return std::nullopt;
    return wrappedTime(battery);
}

QString batteryStateText(qint32 state) {
    switch (state) {
    case BatteryStateCharged:
        return localized("Charged");
    case BatteryStateCharging:
        return localized("Charging");
    case BatteryStateDraining:
        return localized("Draining");
    case BatteryStateNotCharging:
        return localized("Not Charging");
    default:
        return QString();
    }
}

QString batteryConditionText(qint32 condition) {
    switch (condition) {
    case BatteryConditionPoor:
        return localized("Poor");
    case BatteryConditionFair:
        return localized("Fair");
    case BatteryConditionGood:
        return localized("Normal");
    default:
        return localized("Unknown");
    }
}

} // namespace OXT_NS
