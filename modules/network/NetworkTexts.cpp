/*
 * Turns raw byte counts, byte rates and a start time into short display strings, keeping no state
 * between calls. Each rate or total function fills a Scale with its own choices, multiplies bytes
 * by 8 when the format counts bits, and hands both to scaled, which picks the unit and builds the
 * text. The connected time takes a separate path through plain integer arithmetic.
 */
#include "NetworkTexts.h"

#include "NumberTexts.h"
#include "OXTLocalizedString.h"

#include <array>

#include <cmath>

namespace OXT_NS {

namespace {

constexpr double kKilo = 1024.0;
constexpr double kMega = 1048576.0;
constexpr double kGiga = 1073741824.0;
constexpr double kTera = 1099511627776.0;

QString unitWord(const char* word) {
    return OXTLocalizedString(QString::fromLatin1(word), QString(), QStringLiteral("network"));
}

// The unit words from the base unit up to tera; only the one shown is looked up.
using Units = std::array<const char*, 5>;
constexpr Units kByteRates{"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
constexpr Units kBitRates{"b/s", "Kb/s", "Mb/s", "Gb/s", "Tb/s"};
constexpr Units kBytes{"B", "KB", "MB", "GB", "TB"};
constexpr Units kBits{"b", "Kb", "Mb", "Gb", "Tb"};

// Value-initialising with Scale{} applies the defaults but leaves both pointers null, so a caller
// sets kiloFormat and separator before scaled reads them.
struct Scale {
    bool baseUnit = false;  // values up to 1024 keep the base unit
    bool kilo = true;       // the kilo step is there
    const char* kiloFormat; // the number format of the kilo step
    bool tera = true;       // the tera step is there (else giga has no end)
    const char* separator;  // between number and unit
};

// `value` in bytes or bits: the largest unit it does not fall short of, as the steps allow.
QString scaled(double value, const Units& units, const Scale& scale) {
    // NaN, infinities and negatives become 0, which then shows in the smallest unit the scale
    // allows.
    if (!std::isfinite(value) || value < 0)
        value = 0;
    const QString sep = QString::fromLatin1(scale.separator);
    // The comparisons are inclusive: exactly 1024 stays in the base unit, and anything above it
    // moves on to kilo.
    if (scale.baseUnit && value <= kKilo)
        return formattedNumber("%.1f", value) + sep + unitWord(units[0]);
    // With kilo off, small values fall through to mega: 524288 gives 0.50.
    if (scale.kilo && value <= kMega)
        return formattedNumber(scale.kiloFormat, value / kKilo) + sep + unitWord(units[1]);
    if (value <= kGiga)
        return formattedNumber("%.2f", value / kMega) + sep + unitWord(units[2]);
    // Without the tera step, giga keeps growing: 2 * kTera shows as 2048.00.
    if (!scale.tera || value <= kTera)
        return formattedNumber("%.2f", value / kGiga) + sep + unitWord(units[3]);
    return formattedNumber("%.2f", value / kTera) + sep + unitWord(units[4]);
}

// Any level other than 0 or 1, negatives included, gives two decimals.
const char* decimalFormat(int decimalLevel) {
    return decimalLevel == 0 ? "%.0f" : decimalLevel == 1 ? "%.1f" : "%.2f";
}

} // namespace

bool networkFormatIsBits(int dataFormat) {
    return dataFormat == 2 || dataFormat == 3;
}

QString networkMenubarRate(double bytesPerSecond, int dataFormat, int decimalLevel) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.baseUnit = dataFormat == 0 || dataFormat == 2;
    scale.kiloFormat = decimalFormat(decimalLevel);
    scale.tera = false;
    scale.separator = "";
    // Multiplying before scaling makes the steps count bits: 200 bytes in format 2 are 1600 bits,
    // past 1024, so 1.6Kb/s at level 1.
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, bits ? kBitRates : kByteRates, scale);
}

QString networkMenuRate(double bytesPerSecond, int dataFormat, int decimalLevel) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.kiloFormat = decimalFormat(decimalLevel);
    scale.separator = " ";
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, bits ? kBitRates : kByteRates, scale);
}

QString networkMenuTotal(double bytes, int dataFormat, int decimalLevel) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.kiloFormat = decimalFormat(decimalLevel);
    scale.separator = " ";
    return scaled(bits ? bytes * 8 : bytes, bits ? kBits : kBytes, scale);
}

QString networkProcessRate(double bytesPerSecond, int dataFormat, int decimalLevel) {
    // Only an exact zero gives the dash; 0.4 still goes through the scaling and shows as 0.0 KB/s
    // at level 1.
    if (bytesPerSecond == 0)
        return QStringLiteral("-");
    return networkMenuRate(bytesPerSecond, dataFormat, decimalLevel);
}

QString networkGraphLabel(double bytesPerSecond, int dataFormat, bool allowKB) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.kilo = allowKB;
    scale.kiloFormat = "%.0f";
    scale.separator = "";
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, bits ? kBitRates : kByteRates, scale);
}

std::optional<QString> networkConnectedTime(double start, double now) {
    if (!std::isfinite(start) || start <= 0 || start > now)
        return std::nullopt;
    // The cast drops the fraction: 3725.9 counts as 3725, giving 1:02:05.
    const qint64 s = qint64(now - start);
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const qint64 hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60;
    // 3599 gives 59:59 and 3600 gives 1:00:00; hours are neither padded nor wrapped into days.
    if (s < 3600)
        return twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds);
}

} // namespace OXT_NS
