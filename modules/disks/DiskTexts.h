#pragma once

// The texts of the disk module in one place: sizes and rates as the menu-bar view, the menu's
// rows and the activity graphs write them, and the SMART verdict of a drive. Every figure that is
// not a number, or below 0, reads as 0.

#include "OXTNamespace.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace OXT_NS {

// A text of the string table "disks".
QString disksText(const char* key);

// A size in MiB as the bar writes it: "1024KB", "500.0MB", "244.1GB", "1.5TB" (no blank, the
// units not translated).
QString diskBarSpaceText(double mebibytes);
// A size in MiB as a row writes it: "512 KB", "1.50 GB" (units from the string table "disks").
QString diskMenuSpaceText(double mebibytes);
// A rate in bytes per second as a row writes it: "2 KB/s", "1.5 MB/s".
QString diskMenuActivityText(double bytesPerSecond);
// Operations per second as a row writes them: "#,##0" ("1,234").
QString diskOperationsText(double perSecond);
// The scale label of an activity graph: "-" for 0, else "1KB/s", "1.0MB/s", "2.00GB/s".
QString diskBandwidthText(double bytesPerSecond);

// The number of a drive's attributes that are at or past their failure threshold: one whose
// threshold is above 0 and whose current or worst value is at or below it. An attribute without
// a threshold (0) never fails.
int smartIssueCount(const QVariantList& attributes);

enum class SmartVerdict { Unknown, Passed, Issues, Failed };
struct SmartState {
    SmartVerdict verdict = SmartVerdict::Unknown;
    int issues = 0;
};
// The verdict of a drive from its row of the daemon's answer; Unknown when there is none (no
// answer yet, the call failed, the daemon is absent or the drive is not in it) or when the row
// holds no verdict the drive gave ("status" absent) and no attribute past its threshold.
SmartState smartStateOf(const std::optional<QVariantMap>& row);
// "Passed", "Failed", "3 issues", "Unknown" from the string table "disks", and the label dot.
QString smartStateText(const SmartState& state);
QString smartStateImage(const SmartState& state);

} // namespace OXT_NS
