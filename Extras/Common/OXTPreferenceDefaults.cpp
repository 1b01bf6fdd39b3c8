// The built-in defaults: what every key reads while the user has stored nothing for it.

#include "OXTPreferences.h"

#include "KeyedArchive.h"

#include <QLocale>

#include <mutex>
#include <utility>
#include <vector>

namespace OXT_NS {

namespace {

// Makes a QMetaType::Int value, which integerOf takes directly without passing through a double.
QVariant integer(qint32 value) {
    return QVariant(value);
}
// Keeps the boolean type. The integer reader still accepts it, as 1 or 0 by way of numberOf.
QVariant boolean(bool value) {
    return QVariant(value);
}
// Makes a QMetaType::Float value. integerForKey truncates it, so a width of 30.0f reads as 30
// there and as 30.0 through floatForKey.
QVariant real(float value) {
    return QVariant(value);
}
// Text is a number to the typed readers only when the whole of it parses as one. A mode such as
// "100,0" does not, because of the comma, and has to be read with objectForKey.
QVariant string(const char* value) {
    return QVariant(QString::fromUtf8(value));
}
// Builds a QVariantList of strings, not a QStringList, so code that tests the type id of such a
// default must look for the list type. The order of the elements is kept.
QVariant strings(std::initializer_list<const char*> values) {
    QVariantList list;
    for (const char* value : values)
        list << QString::fromUtf8(value);
    return list;
}

// Most colour defaults repeat a few colours: each is archived once and its data shared by every
// key that holds it.
QVariant archived(const ArchivedColor& color) {
    // Guards the list below when preferences are built on two threads at once; the lock covers
    // both the search and the insertion, so a colour cannot be archived twice by a race.
    static std::mutex mutex;
    static std::vector<std::pair<ArchivedColor, QByteArray>> made;
    const std::lock_guard lock(mutex);
    // A linear search is enough, since the list holds one entry per distinct colour and not one
    // per key. The first darkText() adds an entry, and later calls for that colour find it.
    for (const auto& [known, data] : made)
        if (known == color)
            return data;
    made.emplace_back(color, archiveColor(color));
    // The variant takes its own reference to the implicitly shared bytes. It therefore stays valid
    // when a later insertion makes the vector move its elements.
    return made.back().second;
}

// Red, green, blue and alpha are fractions from 0 to 1, with alpha last; values given in 255ths
// have to be divided first.
QVariant deviceRGB(double r, double g, double b, double a) {
    return archived(ArchivedColor::deviceRGB(r, g, b, a));
}
// A grey level and an alpha: w runs from 0 for black to 1 for white. The calibrated and device
// variants archive different colour spaces, so swapping one for the other changes the stored data.
QVariant calibratedWhite(double w, double a) {
    return archived(ArchivedColor::calibratedWhite(w, a));
}
QVariant deviceWhite(double w, double a) {
    return archived(ArchivedColor::deviceWhite(w, a));
}
// The archive refers to the colour by name instead of by components. The name is read as Latin-1,
// so keep it plain ASCII.
QVariant named(const char* name) {
    return archived(ArchivedColor::named(QString::fromLatin1(name)));
}

// The trailing dot in 255. matters: with integers on both sides, 29 / 255 would be 0 and the text
// would come out pure black.
QVariant darkText() {
    return deviceRGB(29 / 255., 28 / 255., 29 / 255., 1);
}
// Half-transparent white, used as the shadow under dark text.
QVariant lightShadow() {
    return calibratedWhite(1, 0.5);
}
QVariant black() {
    return named("blackColor");
}
QVariant red() {
    return named("redColor");
}
QVariant green() {
    return named("greenColor");
}
QVariant gray() {
    return named("grayColor");
}

// The graph colours that several modules share.
QVariant skinBlue() {
    // The same colour as the first entry of the first set in kSkins, which skinColor(false)
    // returns while "skinColor" is 0. Change the two together, or graphs would shift colour when
    // custom colours are switched on without having been edited.
    return deviceRGB(0, 108 / 255., 190 / 255., 1);
}
QVariant orange() {
    return deviceRGB(0.980392, 0.67451, 0.07451, 1);
}
QVariant lightBlue() {
    return deviceRGB(0.113725, 0.6, 0.988235, 1);
}
QVariant redOrange() {
    return deviceRGB(0.980392, 0.207843, 0.062745, 1);
}
QVariant pieBorder() {
    return calibratedWhite(0.4, 0.8);
}
// Matches the colour that colorWithOveride returns for default index 1; the disk activity defaults
// use it for reading as well.
QVariant txRed() {
    return deviceRGB(1, 0.165, 0.165, 1);
}
// Matches the colour that colorWithOveride returns for default index 0, and serves as the writing
// colour in the disk activity defaults.
QVariant rxBlue() {
    return deviceRGB(0, 0.584, 0.859, 1);
}
// Shared by the draining and the charged state of the battery graph, so changing it here changes
// both.
QVariant batteryGreen() {
    return deviceRGB(0.192157, 0.87451, 0.070588, 1);
}

} // namespace

// Replaces the whole defaults layer. The constructor calls it before any key has been looked up,
// which matters because resolved entries are not dropped here: an entry made earlier would go on
// showing the old default. The measurement system decides only "TempType": a metric locale gives
// 0, a US locale gives 1.
void OXTPreferences::loadDefaults() {
    // Only US customary units count as non-metric: the UK measures temperature in Celsius.
    const bool metric = QLocale::system().measurementSystem() != QLocale::ImperialUSSystem;

    // This is the last layer a lookup reaches, so each value must have the kind its reader asks
    // for: a wrong kind here has nothing behind it, and the typed readers then return false or 0.
    // Colours are held as archived bytes; colorForKey decodes them on first use and puts the
    // QColor in the cache layer. A key listed twice would take its later value. Keys inside nested
    // dictionaries, such as "CurrentMode", cannot be looked up on their own.
    _defaults = QVariantMap{
        // General
        {"currentVersion", real(1.0f)},
        {"updateCheckerEnabled", integer(0)},
        {"ShowLauncher", integer(0)},
        {"TimerFrequency", integer(1)},
        {"MenubarGraphOpacity", real(0.5f)},
        {"skinColor", integer(0)},
        {"SkinType", integer(0)},

        // CPU and GPU
        {"CPUFontSize", integer(13)},
        {"CPUGraphWidth", integer(30)},
        {"CPUMultiple", integer(1)},
        {"CPUGraphOpacity", real(0.5f)},
        {"CPUGraphsShowBreakdown", boolean(false)},
        {"CPUUseCustomGraphColors", boolean(false)},
        {"CPULimitHistoryGraph", boolean(false)},
        {"CPUGroupItems", boolean(false)},
        {"CPUDisplayMode", string("100,0")},
        {"CPUPercentageColor", darkText()},
        {"CPUOverallGraphColor", skinBlue()},
        {"CPUUserGraphColor", orange()},
        {"CPUSystemGraphColor", lightBlue()},
        {"CPUNiceGraphColor", redOrange()},
        {"CPUShadowColor", lightShadow()},
        {"CPUPieBorderGraphColor", pieBorder()},

        // Memory
        {"MemoryFontSize", integer(13)},
        {"MemoryGraphWidth", integer(30)},
        {"MemoryGraphOpacity", real(0.5f)},
        {"MemoryIncludeInactive", boolean(false)},
        {"MemoryUseCustomGraphColors", boolean(false)},
        {"MemoryGraphsShowBreakdown", boolean(false)},
        {"MemoryShowUFLabel", boolean(true)},
        {"MemoryDisplayMode", string("100,1")},
        {"MemoryPercentageColor", darkText()},
        {"MemoryUsedColor", black()},
        {"MemoryFreeColor", black()},
        {"MemoryOverallGraphColor", skinBlue()},
        {"MemoryWiredGraphColor", lightBlue()},
        {"MemoryActiveGraphColor", orange()},
        {"MemoryInactiveGraphColor", redOrange()},
        {"MemoryShadowColor", lightShadow()},
        {"MemoryShadowColorU", calibratedWhite(0.9, 1.0)},
        {"MemoryShadowColorF", calibratedWhite(0.9, 1.0)},
        {"MemoryPieBorderGraphColor", pieBorder()},

        // Network
        {"NetworkGraphWidth", real(30.0f)},
        {"NetworkDataFormat", integer(1)},
        {"NetworkGraphOpacity", real(0.0f)},
        {"NetworkDecimalLevel", integer(1)},
        {"primaryNetwork", string("")},
        {"NetworkDisplayMode", string("100,0")},
        {"NetworkTxGraphColor", txRed()},
        {"NetworkRxGraphColor", rxBlue()},
        {"NetworkDotUpload", txRed()},
        {"NetworkDotDownload", rxBlue()},
        {"NetworkDotIgnoreBelow", integer(1)},
        {"NetworkTxColor", black()},
        {"NetworkRxColor", black()},
        {"NetworkNoConnectionColor", gray()},
        {"NetworkNoConnectionGraphColor", gray()},
        {"NetworkTxShadowColor", lightShadow()},
        {"NetworkRxShadowColor", lightShadow()},
        {"NetworkNoConnectionShadowColor", lightShadow()},

        // Disks
        {"DiskFontSize", integer(13)},
        {"DiskGraphWidth", real(50.0f)},
        {"DiskGraphOpacity", real(0.5f)},
        {"DiskDisplayMode", string("100,0")},
        {"DiskGroupItems", boolean(false)},
        {"DiskShowUFLabel", boolean(true)},
        {"DisksUseCustomGraphColors", boolean(false)},
        {"DisksMonitorSMART", integer(1)},
        {"DiskPercentageColor", darkText()},
        {"DiskUsedColor", black()},
        {"DiskFreeColor", black()},
        {"DiskReadTextColor", black()},
        {"DiskWriteTextColor", black()},
        {"DiskWriteArrowColor", red()},
        {"DiskReadArrowColor", green()},
        {"DiskWriteGraphColor", red()},
        {"DiskReadGraphColor", green()},
        {"DisksVerticalGraphColor", skinBlue()},
        {"DisksShadowColor", lightShadow()},
        {"DiskShadowColor", lightShadow()},
        {"DiskPieBorderGraphColor", pieBorder()},
        {"DiskActivityGraphWidth", real(50.0f)},
        {"DiskActivityDisplayMode", string("100,0")},
        {"DiskActivityReadGraphColor", txRed()},
        {"DiskActivityWriteGraphColor", rxBlue()},
        {"DiskActivityDotRead", txRed()},
        {"DiskActivityDotWrite", rxBlue()},
        {"DiskActivityArrowRead", txRed()},
        {"DiskActivityArrowWrite", rxBlue()},

        // Sensors and fans
        {"TempFontSize", integer(13)},
        {"TempType", integer(metric ? 0 : 1)},
        {"TempGraphOpacity", real(0.5f)},
        {"SensorsDisplayMode", string("100,0")},
        {"SensorsHideRPMSuffix", integer(0)},
        {"SensorsFanSetChangeOnCharging", integer(0)},
        {"SensorsFanSetChangeOnBattery", integer(0)},
        {"FanShowRPM", integer(1)},
        {"FanGraphOpacity", real(0.5f)},
        {"TempColor", darkText()},
        {"SensorsStackedTextColor", darkText()},
        {"FanColor", darkText()},
        {"TempShadowColor", lightShadow()},
        {"FanShadowColor", lightShadow()},

        // Battery
        {"BatteryGraphOpacity", real(0.5f)},
        {"BatteryDisplayMode", string("2,1")},
        {"BatteryDisplayModeCharged", string("2,1")},
        {"BatteryDisplayModeCharging", string("2,1")},
        {"BatteryDisplayModeDraining", string("2,1")},
        {"BatteryHideUPSFromMenubar", integer(0)},
        {"BatteryCustomizeStates", integer(0)},
        {"BatteryWarningColorPercentage", integer(20)},
        {"BatteryFirstWarningPercentage", integer(10)},
        {"BatterySecondWarningPercentage", integer(5)},
        {"BatterySecondWarningEnabled", integer(1)},
        {"BatteryColoredGraphChargingColor", deviceRGB(1, 0.498, 0, 1)},
        {"BatteryColoredGraphLowColor", red()},
        {"BatteryColoredGraphDrainingColor", batteryGreen()},
        {"BatteryColoredGraphChargedColor", batteryGreen()},
        {"BatteryPercentageColor", darkText()},
        {"BatteryPercentageFontSize", integer(13)},
        {"BatteryPercentageShadowColor", lightShadow()},
        {"BatteryTimeColor", darkText()},
        {"BatteryTimeFontSize", integer(13)},
        {"BatteryTimeShadowColor", lightShadow()},

        // Date and time
        {"ClockFontSize", integer(13)},
        {"ClockShowHourType", integer(1)},
        {"ClockUse24Hour", integer(0)},
        {"ClockShowDay", integer(1)},
        {"ClockShowSeconds", integer(0)},
        {"ClockShowDate", integer(0)},
        {"ClockShowMonth", integer(0)},
        {"ClockMode", integer(2)},
        {"ClockShowCal", integer(1)},
        {"ClockShowAnalogue", integer(1)},
        {"ClockUseMonday", integer(0)},
        {"ClockShowHourTicks", integer(1)},
        {"ClockFlashSeperators", integer(0)},
        {"ClockShowMoon", integer(1)},
        {"ClockShowCalendar", integer(1)},
        {"CalendarShowEvents", integer(1)},
        {"CalShowingCurrent", integer(1)},
        {"CalShowWeekNumbers", integer(0)},
        {"start of week", integer(0)},
        {"WorldClockUse24Hour", integer(0)},
        {"WorldClockShowHourType", integer(1)},
        {"ClockTextColor", deviceWhite(0.2, 1.0)},
        {"ClockShadowColor", calibratedWhite(1.0, 0.25)},
        {"InstalledClocks",
         QVariantList{QVariantMap{{"name", string("Cupertino, U.S.A.")}, {"position", integer(0)}}}},
        {"cities", strings({"1221", "1380", "1234", "1279"})},
        {"ClockDisplayMode", strings({"EEEE", "' '", "hh", ":", "mm"})},
        {"WorldClockDisplayMode", strings({"hh", ":", "mm", " ", "a"})},
        {"ClockFormatData", QVariantMap{{"CurrentMode", integer(1)},
                                        {"BasicModeFormat", string("1")},
                                        {"CustomModeFormat", strings({"%I", ":", "%M"})},
                                        {"ExpertModeFormat", string("%I:%M")}}},
        {"WorldClockFormatData", QVariantMap{{"CurrentMode", integer(1)},
                                             {"BasicModeFormat", string("2")},
                                             {"CustomModeFormat", strings({"%I", ":", "%M", " ", "%p"})}}},
    };
}

} // namespace OXT_NS
