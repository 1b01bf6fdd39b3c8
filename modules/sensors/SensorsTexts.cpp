/*
 * Formats sensor values in two styles, a short one for the menu bar and one with localized units
 * for the menu rows. Both pick the format by sensor type and share the temperature and clock
 * helpers. Temperatures come in as Celsius and are converted here, with the caller passing the
 * unit so that one reading of the preference can serve a whole refresh.
 */
#include "SensorsTexts.h"

#include "NumberTexts.h"
#include "OXTLocalizedString.h"
#include "OXTPreferences.h"
#include "Sensors/SensorStatCollectorItem.h"

namespace OXT_NS {

namespace {

QString word(const char* key) {
    return OXTLocalizedString(QLatin1String(key), QString(), QStringLiteral("sensors"));
}

QString clockText(float value) {
    // Clock values come in as MHz: 2400 gives "2.40 " and the GHz word, 800 gives "800 " and the
    // MHz word.
    if (value >= 1000)
        return formattedNumber("%.2f ", double(value / 1000.0f)) + word("GHz");
    return formattedNumber("%.0f ", double(value)) + word("MHz");
}

} // namespace

QString sensorsTemperatureValue(double celsius, qint64 tempType) {
    const float c = float(celsius);
    // Tested before the conversion, so a reading of -5 gives "-" in Fahrenheit too, not 23.
    if (c < 0)
        return QStringLiteral("-");
    float value = c;
    // For 45 the terms are -9 + 90 + 32 = 113. Kelvin gives 318.15, shown as 318, and a type other
    // than 1 or 2 leaves the Celsius number.
    if (tempType == 1)
        value = 2 * c / -10.0f + 2 * c + 32; // 1.8 c + 32, in single precision
    else if (tempType == 2)
        value = float(double(c) + 273.15);
    return wholeNumberText(double(value));
}

QString sensorsTemperatureUnit(qint64 tempType) {
    return tempType == 2 ? word("K") : QStringLiteral("\u00B0");
}

qint64 sensorsTemperatureType() {
    return OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("TempType"));
}

QString sensorsTemperatureText(double celsius, qint64 tempType) {
    return sensorsTemperatureValue(celsius, tempType) + sensorsTemperatureUnit(tempType);
}

QString sensorsMenubarValueText(int type, float value, qint64 tempType) {
    switch (type) {
    case SensorTypeTemperature:
    case SensorTypeDriveTemperature:
        return sensorsTemperatureText(value, tempType);
    case SensorTypeFan:
        // A stopped fan shows as 0 here, while the menu row replaces 0 and below with "-".
        return wholeNumberText(double(value));
    case SensorTypeVoltage:
        return formattedNumber("%.2f V", double(value));
    case SensorTypeCurrent:
        return formattedNumber("%.2f A", double(value));
    case SensorTypePower:
        return formattedNumber("%.2f W", double(value));
    case SensorTypeLight:
        return formattedNumber("%.0f%%", double(value));
    case SensorTypeClock:
        return clockText(value);
    default:
        return formattedNumber("%.2f", double(value));
    }
}

QString sensorsMenuValueText(int type, float value, qint64 tempType) {
    switch (type) {
    case SensorTypeTemperature:
    case SensorTypeDriveTemperature:
        return sensorsTemperatureText(value, tempType);
    case SensorTypeFan:
        return value <= 0 ? QStringLiteral("-") : wholeNumberText(double(value)) + word("rpm");
    case SensorTypeVoltage:
        return formattedNumber("%.2f ", double(value)) + word("V");
    case SensorTypeCurrent:
        return formattedNumber("%.2f ", double(value)) + word("A");
    case SensorTypePower:
        return formattedNumber("%.2f ", double(value)) + word("W");
    case SensorTypeLight:
        return formattedNumber("%.0f ", double(value)) + word("lx");
    case SensorTypeClock:
        return clockText(value);
    default:
        return formattedNumber("%.2f", double(value));
    }
}

} // namespace OXT_NS
