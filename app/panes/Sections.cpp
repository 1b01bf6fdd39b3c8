/*
 * Keeps the fixed table of the nine sections of the preferences list and looks entries up in it by
 * layout name. A ModuleSectionController finds its entry once, while it is constructed, and then
 * answers the section hooks out of it. Its loadView fills the content area with a drawn summary,
 * icon above text. The entries are static constants, so pointers to them stay valid while the
 * program runs.
 */
#include "Sections.h"

#include "AppImages.h"
#include "PreferenceControls.h"

#include <QLabel>
#include <QPainter>

#include <cstring>

namespace OXT_NS {

namespace {

// A row's place here is its place in the list. The first column is the key for sectionEntry and
// must be unique, since the first match wins.
constexpr SectionEntry kSections[] = {
    {"General", "General", "general", "", "", "", "OxtalMenusGlobalDisplayChange", ""},
    {"CPU", "CPU & GPU", "cpu", "com.tolvane.OxtalMenusCPU", "OxtalMenusCPU", "cpu",
     "OxtalMenusCPUPreferencesChanged", "Processor load per core, load averages, uptime and graphics use."},
    {"Memory", "Memory", "memory", "com.tolvane.OxtalMenusMemory", "OxtalMenusMemory", "memory",
     "OxtalMenusMeoryPreferencesChanged", "Wired, active, inactive and free memory, paging and swap."},
    {"Disks", "Disks", "disks", "com.tolvane.OxtalMenusDrives", "OxtalMenusDrives", "diskusage",
     "OxtalMenusDisksPreferencesChanged", "Space of every volume, read and write rates and drive health."},
    {"Network", "Network", "network", "com.tolvane.OxtalMenusNetwork", "OxtalMenusNetwork", "network",
     "OxtalMenusNetworkPreferencesChanged", "Upload and download rates, addresses and connections."},
    {"Sensors", "Sensors", "sensors", "com.tolvane.OxtalMenusTemps", "OxtalMenusTemps", "sensors",
     "OxtalMenusSensorsPreferencesChanged", "Temperatures, fans, voltages, currents and power."},
    {"Battery", "Battery", "battery", "com.tolvane.OxtalMenusBattery", "OxtalMenusBattery", "battery",
     "OxtalMenusBatteryPreferencesChanged", "Charge, time remaining, health and attached devices."},
    {"Time", "Time", "time", "com.tolvane.OxtalMenusDateAndTimes", "OxtalMenusDateAndTimes", "time",
     "OxtalMenusTimePreferencesChanged", "The menu-bar clock, world clocks, a calendar and the moon."},
    {"Combined", "Combined", "combined", "com.tolvane.OxtalMenusCombined", "OxtalMenusCombined", "combined",
     "OxtalMenusCombinedDisplayChange", "Several monitors side by side in one menu-bar item."},
};

// The empty view of a section whose pane is not there: its icon and what it shows.
class SectionSummary : public QWidget {
public:
    SectionSummary(const QString& iconWord, const QString& text, QWidget* parent)
        : QWidget(parent), _icon(AppImages::named(QStringLiteral("prefs-sourcelist-icon-") + iconWord)),
          _text(text) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // In a view 500 wide and 300 high the icon sits at 214, 80 and ends at 152; the text box
        // starts at 166 and is 420 wide.
        const QRectF iconRect(width() / 2.0 - 36, height() / 2.0 - 70, 72, 72);
        p.setOpacity(0.55);
        p.drawImage(iconRect, _icon);
        p.setOpacity(1);
        p.setFont(controlFont(13));
        p.setPen(QColor(110, 114, 120));
        p.drawText(QRectF(40, iconRect.bottom() + 14, width() - 80, 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   _text);
    }

private:
    QImage _icon;
    QString _text;
};

} // namespace

const SectionEntry* sectionTable() {
    return kSections;
}

int sectionCount() {
    return int(std::size(kSections));
}

// The comparison is case-sensitive: "CPU" finds the second entry, "cpu" finds nothing and gives
// null.
const SectionEntry* sectionEntry(const QString& layout) {
    for (const SectionEntry& entry : kSections)
        if (layout == QLatin1String(entry.layout))
            return &entry;
    return nullptr;
}

ModuleSectionController::ModuleSectionController(const char* layout)
    : _entry(sectionEntry(QLatin1String(layout))) {
    // The accessors read through this pointer without a check, so the layout name must be one from
    // the table.
    Q_ASSERT(_entry);
}

QWidget* ModuleSectionController::loadView() {
    // The base call comes first because it creates the content area that the summary is parented
    // to and takes its size from.
    QWidget* view = SectionController::loadView();
    auto* summary = new SectionSummary(iconWord(), QString::fromUtf8(_entry->summary), contentArea());
    summary->setGeometry(contentArea()->rect());
    return view;
}

} // namespace OXT_NS
