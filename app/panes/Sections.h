#pragma once

// The sections of the list, in list order: General first, Combined last. Each module section
// names its menu extra (bundle identifier and file in the installed extras folder), the word its
// extra puts in its loaded and unloaded notifications, and the settings notification its pane's
// controls post. A section whose pane is not built shows its titled, empty settings view.

#include "OXTNamespace.h"

#include "SectionController.h"

#include <QString>

namespace OXT_NS {

struct SectionEntry {
    const char* layout;       // the section's layout name
    const char* title;        // its row title
    const char* iconWord;     // "prefs-sourcelist-icon-<word>"
    const char* bundleName;   // bundle identifier of its menu extra ("" for none)
    const char* bundleFile;   // the extra's file without ".menu" ("" for none)
    const char* stateWord;    // the extra's word in ExtraStateInfo
    const char* notification; // the settings notification of its pane
    const char* summary;      // what the section's monitor shows, for its empty view
};

// The table in list order (positions 0 to 8).
const SectionEntry* sectionTable();
int sectionCount();
const SectionEntry* sectionEntry(const QString& layout);

// A module or combined section described by its table entry.
class ModuleSectionController : public SectionController {
    Q_OBJECT
public:
    QString stateNotificationKey() const override { return QString::fromLatin1(_entry->stateWord); }
    QString sectionName() const override { return QString::fromUtf8(_entry->title); }
    QString bundleName() const override { return QString::fromLatin1(_entry->bundleName); }
    QString bundleFile() const override { return QString::fromLatin1(_entry->bundleFile); }
    QString iconWord() const override { return QString::fromLatin1(_entry->iconWord); }
    QString settingsNotification() const { return QString::fromLatin1(_entry->notification); }

protected:
    explicit ModuleSectionController(const char* layout);
    QWidget* loadView() override;

private:
    const SectionEntry* _entry;
};

// Panes of their own: CPUController, MemoryController, DisksController, NetworkController,
// SensorsController, BatteryController, TimeController and CombinedController (each in its header).

} // namespace OXT_NS
