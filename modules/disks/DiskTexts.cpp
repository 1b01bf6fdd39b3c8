/*
 * Formats disk sizes and rates as text and reduces a drive's SMART row to a verdict with its label
 * and dot image. The size and rate functions clean their figure, convert it to KiB and share one
 * routine that picks the unit; they differ in decimals, in the blank before the unit and in
 * whether the unit is translated. smartStateOf produces the state that smartStateText and
 * smartStateImage then present.
 */
#include "DiskTexts.h"

#include "NumberTexts.h"
#include "OXTLocalizedString.h"

#include <QLocale>

#include <cmath>

namespace OXT_NS {

namespace {

// Cleaning comes before scaling because NaN fails every "<=" test there and would end up in the TB
// branch.
double figure(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

QString unit(const char* word) {
    return disksText(word);
}

// KiB with the thresholds the menus share: up to and with 1024 KB, then MB, GB and TB.
QString scaled(double kib, const char* kbFormat, const char* mbFormat, const char* gbFormat,
               const char* tbFormat, const QString (&units)[4]) {
    // Each limit still belongs to the smaller unit: 1024 KiB stays "1024" KB, while 1536 KiB
    // becomes "1.5" MB. The tests use the value before rounding.
    if (kib <= 1024)
        return formattedNumber(kbFormat, kib) + units[0];
    if (kib <= 1048576)
        return formattedNumber(mbFormat, kib / 1024) + units[1];
    if (kib <= 1073741824)
        return formattedNumber(gbFormat, kib / 1048576) + units[2];
    return formattedNumber(tbFormat, kib / 1073741824) + units[3];
}

// A missing or unreadable value counts as 0, so an attribute without a threshold is skipped in
// smartIssueCount.
double number(const QVariant& value) {
    bool ok = false;
    const double result = value.toDouble(&ok);
    return ok && std::isfinite(result) ? result : 0;
}

} // namespace

QString disksText(const char* key) {
    return OXTLocalizedString(QString::fromLatin1(key), QString(), QStringLiteral("disks"));
}

QString diskBarSpaceText(double mebibytes) {
    static const QString units[4] = {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
                                     QStringLiteral("TB")};
    // MiB to KiB first, as scaled expects: 500 becomes 512000, falls under the MB limit and is
    // written as "500.0MB".
    return scaled(figure(mebibytes) * 1024, "%.0f", "%.1f", "%.1f", "%.1f", units);
}

QString diskMenuSpaceText(double mebibytes) {
    const QString units[4] = {QLatin1Char(' ') + unit("KB"), QLatin1Char(' ') + unit("MB"),
                              QLatin1Char(' ') + unit("GB"), QLatin1Char(' ') + unit("TB")};
    return scaled(figure(mebibytes) * 1024, "%.0f", "%.1f", "%.2f", "%.2f", units);
}

QString diskMenuActivityText(double bytesPerSecond) {
    const QString units[4] = {QLatin1Char(' ') + unit("KB/s"), QLatin1Char(' ') + unit("MB/s"),
                              QLatin1Char(' ') + unit("GB/s"), QLatin1Char(' ') + unit("TB/s")};
    return scaled(figure(bytesPerSecond) / 1024, "%.0f", "%.1f", "%.2f", "%.2f", units);
}

QString diskBandwidthText(double bytesPerSecond) {
    const double v = figure(bytesPerSecond);
    // Negative and non-finite rates arrive here as 0 too and read "-". A small positive rate such
    // as 100 bytes per second does not: it rounds to "0KB/s".
    if (v == 0)
        return QStringLiteral("-");
    const QString units[4] = {unit("KB/s"), unit("MB/s"), unit("GB/s"), unit("TB/s")};
    return scaled(v / 1024, "%.0f", "%.1f", "%.2f", "%.2f", units);
}

int smartIssueCount(const QVariantList& attributes) {
    int count = 0;
    for (const QVariant& entry : attributes) {
        const QVariantMap attribute = entry.toMap();
        const double threshold = number(attribute.value(QStringLiteral("th")));
        if (threshold <= 0)
            continue;
        // An attribute counts once even when both values are at or below the threshold. With
        // threshold 10, a current value of 100 and a worst of 9 still count, so a past dip is
        // kept.
        if (number(attribute.value(QStringLiteral("c"))) <= threshold ||
            number(attribute.value(QStringLiteral("w"))) <= threshold)
            ++count;
    }
    return count;
}

SmartState smartStateOf(const std::optional<QVariantMap>& row) {
    if (!row)
        return {};
    const QVariant status = row->value(QStringLiteral("status"));
    // A non-zero status outranks the attributes, whose issues are then not counted. Attributes are
    // checked next and can report issues even when the row has no status.
    if (status.isValid() && number(status) != 0)
        return {SmartVerdict::Failed, 0};
    const int issues = smartIssueCount(row->value(QStringLiteral("attributes")).toList());
    if (issues > 0)
        return {SmartVerdict::Issues, issues};
    // Only a verdict the drive gave passes: a row without one (its status call failed or timed
    // out) is not known to be healthy.
    if (!status.isValid())
        return {};
    return {SmartVerdict::Passed, 0};
}

QString diskOperationsText(double perSecond) {
    // "#,##0": whole numbers, halves to even, thousands grouped as the user's locale groups them.
    QLocale locale;
    // Clears the flag on this local copy only, so thousands are grouped even where the locale's
    // options leave the separator out.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qint64(std::nearbyint(figure(perSecond))));
}

QString smartStateText(const SmartState& state) {
    switch (state.verdict) {
    case SmartVerdict::Failed:
        return unit("Failed");
    case SmartVerdict::Issues:
        // The count is put in by text replacement, so a translation may place "%i" anywhere in its
        // wording.
        return QString(unit("%i issues")).replace(QStringLiteral("%i"), QString::number(state.issues));
    case SmartVerdict::Passed:
        return unit("Passed");
    case SmartVerdict::Unknown:
        break;
    }
    return unit("Unknown");
}

QString smartStateImage(const SmartState& state) {
    switch (state.verdict) {
    case SmartVerdict::Failed:
        return QStringLiteral("stats-label-red.tiff");
    case SmartVerdict::Issues:
        return QStringLiteral("stats-label-orange.tiff");
    case SmartVerdict::Passed:
        return QStringLiteral("stats-label-green.tiff");
    case SmartVerdict::Unknown:
        break;
    }
    return QStringLiteral("stats-label-lightgrey.tiff");
}

} // namespace OXT_NS
