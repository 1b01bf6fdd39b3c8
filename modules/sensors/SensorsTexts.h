#pragma once

// The texts of sensor values: a temperature in the user's unit ("TempType": 0 Celsius,
// 1 Fahrenheit, 2 Kelvin), and a value of each sensor kind as the menu bar and the menu show it.
// Words come from the string table "sensors".

#include "OXTNamespace.h"

#include <QString>

namespace OXT_NS {

// The number of a Celsius reading in the unit, "%.0f"; "-" below zero.
QString sensorsTemperatureValue(double celsius, qint64 tempType);
// "°" for Celsius and Fahrenheit, "K" for Kelvin.
QString sensorsTemperatureUnit(qint64 tempType);
// Both, as "45°" or "318K"; with the unit of the "TempType" preference when none is given.
QString sensorsTemperatureText(double celsius, qint64 tempType);
qint64 sensorsTemperatureType();

// A value as the menu bar shows it (a fan's speed without a unit).
QString sensorsMenubarValueText(int type, float value, qint64 tempType);
// A value as the menu's rows show it (a fan's speed in "rpm", "-" when it stands still).
QString sensorsMenuValueText(int type, float value, qint64 tempType);

} // namespace OXT_NS
