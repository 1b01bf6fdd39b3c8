#pragma once

// The texts of the network menus as plain functions: rates and totals in the menu bar, in the
// dropdown and on the graphs' labels, the busiest processes' rates and the connected time.
// "NetworkDataFormat" 2 and 3 count bits, every other value bytes; the unit words come from the
// string table "network".

#include "OXTNamespace.h"

#include <QString>

#include <optional>

namespace OXT_NS {

// Whether a "NetworkDataFormat" counts bits (2, 3).
bool networkFormatIsBits(int dataFormat);

// The menu-bar rate ("512.0B/s", "0.5KB/s", "1.91MB/s"): formats 0 and 2 show rates up to
// 1024 with the base unit, the others start at kilo; no blank before the unit.
QString networkMenubarRate(double bytesPerSecond, int dataFormat, int decimalLevel);
// The dropdown's rate ("1.5 KB/s") and total ("3.00 MB"): from kilo up to tera, a blank
// before the unit.
QString networkMenuRate(double bytesPerSecond, int dataFormat, int decimalLevel);
QString networkMenuTotal(double bytes, int dataFormat, int decimalLevel);
// A process row's rate: "-" for nothing received.
QString networkProcessRate(double bytesPerSecond, int dataFormat, int decimalLevel);
// A graph's peak label ("781Kb/s", "1.91MB/s"); without `allowKB` the label starts at mega.
QString networkGraphLabel(double bytesPerSecond, int dataFormat, bool allowKB);
// The time connected since `start` (seconds since 1970): "01:30", "1:02:05". Nothing when the
// start is unknown (0 or less, not a number) or lies after `now`.
std::optional<QString> networkConnectedTime(double start, double now);

} // namespace OXT_NS
