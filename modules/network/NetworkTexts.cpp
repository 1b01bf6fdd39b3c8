#include "NetworkTexts.h"

#include "OXTLocalizedString.h"

#include <QStringList>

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

// The unit words from the base unit up to tera.
QStringList rateUnits(bool bits) {
    if (bits)
        return {unitWord("b/s"), unitWord("Kb/s"), unitWord("Mb/s"), unitWord("Gb/s"), unitWord("Tb/s")};
    return {unitWord("B/s"), unitWord("KB/s"), unitWord("MB/s"), unitWord("GB/s"), unitWord("TB/s")};
}

QStringList totalUnits(bool bits) {
    if (bits)
        return {unitWord("b"), unitWord("Kb"), unitWord("Mb"), unitWord("Gb"), unitWord("Tb")};
    return {unitWord("B"), unitWord("KB"), unitWord("MB"), unitWord("GB"), unitWord("TB")};
}

struct Scale {
    bool baseUnit = false;   // values up to 1024 keep the base unit
    bool kilo = true;        // the kilo step is there
    const char* kiloFormat;  // the number format of the kilo step
    bool tera = true;        // the tera step is there (else giga has no end)
    const char* separator;   // between number and unit
};

// `value` in bytes or bits: the largest unit it does not fall short of, as the steps allow.
QString scaled(double value, const QStringList& units, const Scale& scale) {
    if (!std::isfinite(value) || value < 0)
        value = 0;
    const QString sep = QString::fromLatin1(scale.separator);
    if (scale.baseUnit && value <= kKilo)
        return QString::asprintf("%.1f", value) + sep + units[0];
    if (scale.kilo && value <= kMega)
        return QString::asprintf(scale.kiloFormat, value / kKilo) + sep + units[1];
    if (value <= kGiga)
        return QString::asprintf("%.2f", value / kMega) + sep + units[2];
    if (!scale.tera || value <= kTera)
        return QString::asprintf("%.2f", value / kGiga) + sep + units[3];
    return QString::asprintf("%.2f", value / kTera) + sep + units[4];
}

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
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, rateUnits(bits), scale);
}

QString networkMenuRate(double bytesPerSecond, int dataFormat, int decimalLevel) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.kiloFormat = decimalFormat(decimalLevel);
    scale.separator = " ";
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, rateUnits(bits), scale);
}

QString networkMenuTotal(double bytes, int dataFormat, int decimalLevel) {
    const bool bits = networkFormatIsBits(dataFormat);
    Scale scale{};
    scale.kiloFormat = decimalFormat(decimalLevel);
    scale.separator = " ";
    return scaled(bits ? bytes * 8 : bytes, totalUnits(bits), scale);
}

QString networkProcessRate(double bytesPerSecond, int dataFormat, int decimalLevel) {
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
    return scaled(bits ? bytesPerSecond * 8 : bytesPerSecond, rateUnits(bits), scale);
}

std::optional<QString> networkConnectedTime(double start, double now) {
    if (!std::isfinite(start) || start <= 0 || start > now)
        return std::nullopt;
    const qint64 s = qint64(now - start);
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const qint64 hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60;
    if (s < 3600)
        return twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds);
}

} // namespace OXT_NS
