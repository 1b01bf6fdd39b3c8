/*
 * Keeps one row for each volume key and lays the rows out as the disk menu. An update of the disk
 * collector in mode 0 joins volumes to drives, creates or refreshes rows and drops those no longer
 * seen; when something changed, it goes on to the SMART verdicts, the sorting and the menu.
 * Activity and SMART updates fill existing rows through the keys stored on them. The history
 * graphs exist once and move into the submenu of the row being highlighted, so they must be
 * pointed at that row each time.
 */
#include "StatInterfaceDisks.h"

#include "BarGraph.h"
#include "DiskGraph.h"
#include "DiskTexts.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "OXTPreferences.h"
#include "OXTSmartStatusFetcher.h"
#include "StatCollectors/DiskActivityStatCollector.h"
#include "StatCollectors/DiskInfoStatCollector.h"
#include "StatCollectors/DisksStatCollector.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceDiskItem.h"
#include "StatInterfaceProcessItem.h"
#include "StatInterfaceTextField.h"
#include "TLVImage.h"

#include "ui_StatInterfaceDisksButtons.h"
#include "ui_StatInterfaceDisksCombined.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// Asked before a shared collector is used, so that the menu works with those already there and
// treats the others as having no data.
template <typename T> bool sharedThere() {
    return SharedCollector<T>::exists();
}

QString groupTitle(int type) {
    switch (type) {
    case DiskVolumePhysical:
        return disksText("DISKS");
    case DiskVolumeNetwork:
        return disksText("NETWORK");
    case DiskVolumeDiskImage:
    case DiskVolumeOptical:
        return disksText("REMOVEABLE");
    // rebuildMenu() picks this group for a row that is not mounted, whatever type the volume
    // itself has.
    case DiskVolumeNotMounted:
        return disksText("NOT MOUNTED");
    default:
        return disksText("OTHER");
    }
}

// The desktop's icon for a kind of volume, else our own.
QIcon volumeIcon(int type, bool ejectable) {
    QString themed, own;
    switch (type) {
    case DiskVolumeNetwork:
        themed = QStringLiteral("folder-remote");
        own = QStringLiteral("stats-volume-network.tiff");
        break;
    case DiskVolumeOptical:
        themed = QStringLiteral("media-optical");
        own = QStringLiteral("stats-volume-optical.tiff");
        break;
    case DiskVolumeDiskImage:
        themed = QStringLiteral("drive-removable-media");
        own = QStringLiteral("stats-volume-removable.tiff");
        break;
    default:
        themed = ejectable ? QStringLiteral("drive-removable-media") : QStringLiteral("drive-harddisk");
        own = ejectable ? QStringLiteral("stats-volume-removable.tiff")
                        : QStringLiteral("stats-volume-disk.tiff");
        break;
    }
    // The desktop theme wins when it has the icon; the bundled image is loaded only otherwise.
    if (QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    return QIcon(QPixmap::fromImage(imageNamed(own)));
}

// Turns a percentage into the 0 to 1 range of the bar: 42.5 gives 0.425 and 130 gives 1. The check
// for a finite value comes first because clamping would let a NaN through; such values show an
// empty bar.
float fraction(double percentage) {
    const double value = percentage / 100.0;
    return std::isfinite(value) ? float(std::clamp(value, 0.0, 1.0)) : 0.0f;
}

} // namespace

StatInterfaceDisks::StatInterfaceDisks(bool combined) : StatInterfaceDropdown(combined) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    _headerSpace = utilities->headerWithTitle(disksText("SPACE HISTORY"), 330);
    _headerActivity = utilities->headerWithTitle(disksText("ACTIVITY HISTORY"), 330);

    Ui::StatInterfaceDisksButtons buttonsUi;
    auto buttonsView = loadRowLayout(buttonsUi);
    // The form object is local to this constructor, so the widgets needed later are copied out of
    // it while it exists.
    _launcherButtons = {buttonsUi.diskUtilityButton, buttonsUi.systemInformationButton,
                        buttonsUi.preferencesButton};
    _buttonsItem = utilities->menuitemWithView(std::move(buttonsView));

    // Without the combined view _combinedGraph stays null, which the disk update tests before
    // drawing the summary.
    if (combined) {
        Ui::StatInterfaceDisksCombined combinedUi;
        auto view = loadRowLayout(combinedUi);
        _combinedGraph = combinedUi.combinedGraph;
        setCombinedView(std::move(view));
    }

    // The space history: day and week, every sample averaged in.
    auto space = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 334, 168));
    // The day graph covers 10 to 80 and the week graph 89 to 159 of the 168 pixels. The order
    // matters: diskCollectorUpdatedForMode() draws entry 0 for day and entry 1 for week.
    for (const auto& [y, mode] : {std::pair{10, HistoryStorageDay}, std::pair{89, HistoryStorageWeek}}) {
        auto* graph = new DiskGraph(QRect(15, y, 304, 70), space.get());
        graph->setStorageMode(mode);
        graph->setUseAllSamples(true);
        _spaceHistoryGraphs.append(graph);
    }
    _spaceHistoryItem = utilities->menuitemWithView(std::move(space));

    // The activity history: live, hour, day and week; the records already hold rates.
    auto activity = std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 334, 312));
    int y = 0;
    // activityCollectorUpdatedForMode() uses the mode itself as the index into this list, so the
    // graphs must stay in this order. They sit 79 pixels apart, at 0, 79, 158 and 237, and the
    // last ends at 307 of 312.
    for (const int mode : {HistoryStorageLive, HistoryStorageHour, HistoryStorageDay, HistoryStorageWeek}) {
        auto* graph = new DiskActivityGraph(QRect(15, y, 304, 70), activity.get());
        graph->setStorageMode(mode);
        graph->setForceLabel(true);
        graph->setUseAllSamples(mode != HistoryStorageLive);
        graph->setPreconverted(true);
        _activityHistoryGraphs.append(graph);
        y += 79;
    }
    _activityHistoryItem = utilities->menuitemWithView(std::move(activity));
    rebuildMenu();
}

StatInterfaceDisks::~StatInterfaceDisks() {
    // The menu lets go of the row items before the rows that own them are destroyed.
    removeAllItems();
    // The shared history items may sit in a row's submenu: out of it before either goes.
    for (QWidgetAction* item :
         {_headerSpace.get(), _headerActivity.get(), _spaceHistoryItem.get(), _activityHistoryItem.get()}) {
        for (QObject* holder : item->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(holder))
                m->removeAction(item);
    }
}

// Gives one entry for each pair of drive and volume, grouped by drive, so a drive without volumes
// adds nothing. The entries point into the collectors' own items and are meant for use at once,
// not for keeping. Without a disk collector the list is empty.
QList<DiskRowInfo> StatInterfaceDisks::disks() const {
    QList<DiskRowInfo> rows;
    if (!sharedThere<DisksStatCollector>())
        return rows;
    struct Group {
        QString bsd;
        QStringList devices;
        QList<const DiskStatCollectorItem*> volumes;
    };
    // A group per drive, holding every device that lies on it through the kernel's layers: its
    // partitions, the disk itself when a file system covers it whole, and the arrays, mappings
    // and disk images built on them.
    QList<Group> groups;
    // Without drive information there are no groups yet, and each volume below ends up in a group
    // of its own.
    if (sharedThere<DiskInfoStatCollector>()) {
        for (const auto& drive : DiskInfoStatCollector::sharedDiskInfoCollector()->items()) {
            const QVariantMap& info = drive->info();
            Group group;
            group.bsd = info.value(QStringLiteral("bsd")).toString();
            group.devices = info.value(QStringLiteral("devices")).toStringList();
            groups.append(group);
        }
    }
    for (const auto& volume : DisksStatCollector::sharedDiskCollector()->items()) {
        // Temporary and nameless volumes get no row, nor does one with this exact name.
        if (volume->temporary() || volume->name().isEmpty() || volume->name() == QLatin1String("Recovery HD"))
            continue;
        // A network volume is known by its URL, which names no device.
        const QString device =
            volume->bsd().contains(QLatin1String("://")) ? QString() : QFileInfo(volume->bsd()).fileName();
        bool joined = false;
        // The loop does not stop at the first match: an array md0 built on sda and sdb joins both
        // groups and so yields two entries with the same key. The update shows only the first.
        for (Group& group : groups) {
            if (!device.isEmpty() && group.devices.contains(device)) {
                group.volumes.append(volume.get());
                joined = true;
            }
        }
        // A volume that lies on no known drive, such as a network one, still gets its entry, with
        // an empty drive name and therefore neither activity nor a SMART verdict.
        if (!joined)
            groups.append(Group{QString(), {}, {volume.get()}});
    }
    DiskActivityStatCollector* activity = sharedThere<DiskActivityStatCollector>()
                                              ? DiskActivityStatCollector::sharedDiskActivityCollector()
                                              : nullptr;
    for (const Group& group : groups) {
        // The activity is that of the whole drive, so all volumes of one group share the same
        // item; it is null when the drive or the collector is unknown.
        const DiskActivityStatCollectorItem* drive =
            activity && !group.bsd.isEmpty() ? activity->itemWithBSD(group.bsd) : nullptr;
        for (const DiskStatCollectorItem* volume : group.volumes)
            rows.append(DiskRowInfo{volume, volume->key(), group.bsd, drive});
    }
    return rows;
}

QString StatInterfaceDisks::wholeDiskOf(const DiskStatCollectorItem& volume) const {
    const QString device = QFileInfo(volume.bsd()).fileName();
    // A network URL has a last part too, but it names no device, so the answer is empty, as it is
    // without drive information.
    if (volume.bsd().contains(QLatin1String("://")) || !sharedThere<DiskInfoStatCollector>())
        return {};
    return DiskInfoStatCollector::sharedDiskInfoCollector()->wholeDiskOf(device);
}

StatInterfaceDiskItem* StatInterfaceDisks::itemWithKey(const QString& key) const {
    for (const auto& row : _items)
        if (row->key() == key)
            return row.get();
    return nullptr;
}

// Mode 0 comes first, and within it the disk update before the activity update, so rows exist
// before their rates are filled in. The handlers draw nothing for a mode they have no graph for.
void StatInterfaceDisks::forceUpdate() {
    for (int mode = 0; mode <= 4; ++mode) {
        diskCollectorUpdatedForMode(mode);
        activityCollectorUpdatedForMode(mode);
    }
}

void StatInterfaceDisks::updateRow(StatInterfaceDiskItem& row, const DiskRowInfo& info) {
    const DiskStatCollectorItem& volume = *info.diskCollector;
    row.updateVolume(volume);
    row.unmountedButton()->setText(volume.name());
    row.nameValue()->setStringValue(volume.name());
    row.setMounted(volume.mounted());
    const int type = volume.type();
    // Only these rows show space figures; rebuildMenu() gives the others their one-line button,
    // which needs just a text and an icon.
    if (volume.mounted() && type != DiskVolumeDiskImage && type != DiskVolumeOptical) {
        const diskhistory newest = volume.sampleAtIndex(0, HistoryStorageLive);
        row.usedValue()->setStringValue(diskMenuSpaceText(newest.used));
        row.freeValue()->setStringValue(diskMenuSpaceText(newest.free));
        row.graph()->setPercentage(fraction(volume.storagePercentage()));
        row.graph()->update();
        // The icon is chosen once and then kept, so the theme is not searched at each update.
        if (row.icon()->pixmap().isNull())
            row.icon()->setPixmap(volumeIcon(type, volume.ejectable()).pixmap(16, 16));
    } else if (row.unmountedButton()->icon().isNull()) {
        row.unmountedButton()->setIcon(volumeIcon(type, volume.ejectable()));
    }
}

void StatInterfaceDisks::diskCollectorUpdatedForMode(int mode) {
    if (mode == 0) {
        // Done before the check for enabled() because the summary graph is refreshed even while
        // the rows are not.
        const QList<DiskRowInfo> rows = disks();
        // The summary: the startup volume, else the first.
        if (_combinedGraph) {
            // The pointer leads into the local list, which outlives its use here. With no volumes
            // the bar falls to zero.
            const DiskRowInfo* shown = rows.isEmpty() ? nullptr : &rows.first();
            for (const DiskRowInfo& info : rows)
                if (info.diskCollector->path() == QLatin1String("/")) {
                    shown = &info;
                    break;
                }
            _combinedGraph->setPercentage(shown ? fraction(shown->diskCollector->storagePercentage()) : 0.0f);
            _combinedGraph->update();
        }
        if (!enabled())
            return;
        bool changed = false;
        // All rows are marked as gone first; each one met in the new list is marked again as
        // present, and what remains unmarked is dropped below.
        for (const auto& row : _items)
            row->setExists(false);
        for (const DiskRowInfo& info : rows) {
            StatInterfaceDiskItem* row = itemWithKey(info.key);
            if (!row) {
                // The row's layout is settled here by the volume's present type; later updates
                // change only its values.
                auto created = std::make_unique<StatInterfaceDiskItem>(*info.diskCollector);
                created->setKey(info.key);
                created->setBsd(info.bsd);
                // Actions work on the disk the volume itself sits on (a disk image's loop device,
                // a partition's disk), never on the drive found below the layers.
                created->setWholeDisk(wholeDiskOf(*info.diskCollector));
                created->setModificationTime(info.diskCollector->modificationTime());
                if (info.activityCollector)
                    created->setActivityKey(info.activityCollector->key());
                created->setCloseMenu([this] { menu()->close(); });
                // A volume that cannot be ejected when its row is made gets no submenu on its
                // name.
                if (info.diskCollector->ejectable())
                    created->nameItem()->setMenu(created->nameSubMenu());
                setMenuDelegate(created->nameSubMenu(), this, this);
                row = created.get();
                _items.push_back(std::move(created));
                changed = true;
            }
            // The activity collector may come up after the row was made, so an empty key is filled
            // in later. A key once set is kept.
            if (row->activityKey().isEmpty() && info.activityCollector)
                row->setActivityKey(info.activityCollector->key());
            // The time is only compared for a difference, in either direction; a change leads to a
            // new sort and a rebuilt menu.
            if (row->modificationTime() != info.diskCollector->modificationTime()) {
                row->setModificationTime(info.diskCollector->modificationTime());
                changed = true;
            }
            if (row->exists())
                continue; // a volume reachable from several drives: the first decides
            updateRow(*row, info);
            row->setExists(true);
        }
        if (std::ranges::any_of(_items, [](const auto& row) { return !row->exists(); })) {
            // The menu is emptied before the rows are erased, since erasing destroys the items it
            // still refers to. Setting the changed flag makes sure that the menu is filled again.
            removeAllItems();
            std::erase_if(_items, [](const auto& row) { return !row->exists(); });
            changed = true;
        }
        if (changed) {
            // The verdicts come first, as they decide whether a row has a SMART line. That call
            // may rebuild the menu by itself, still unsorted, so the rebuild after sorting must
            // come last.
            smartCollectorUpdated();
            sortItems();
            rebuildMenu();
        }
        return;
    }
    if (!enabled())
        return;
    // The other modes have no space graph and draw nothing.
    if (mode == HistoryStorageDay)
        _spaceHistoryGraphs[0]->draw();
    else if (mode == HistoryStorageWeek)
        _spaceHistoryGraphs[1]->draw();
}

void StatInterfaceDisks::activityCollectorUpdatedForMode(int mode) {
    if (!enabled())
        return;
    if (mode == 0 && sharedThere<DiskActivityStatCollector>()) {
        DiskActivityStatCollector* activity = DiskActivityStatCollector::sharedDiskActivityCollector();
        for (const auto& row : _items) {
            // A row whose drive is unknown or no longer reported is skipped and keeps the text it
            // had.
            const DiskActivityStatCollectorItem* drive =
                row->activityKey().isEmpty() ? nullptr : activity->itemWithKey(row->activityKey());
            if (!drive)
                continue;
            row->writeValue()->setStringValue(diskMenuActivityText(drive->write()));
            row->readValue()->setStringValue(diskMenuActivityText(drive->read()));
            row->readIOPSValue()->setStringValue(diskOperationsText(drive->readIOPS()));
            row->writeIOPSValue()->setStringValue(diskOperationsText(drive->writeIOPS()));
        }
    }
    // The bounds keep the mode within the four graphs; forceUpdate() also passes 4, which ends
    // here.
    if (mode >= 0 && mode <= 3)
        _activityHistoryGraphs[mode]->draw();
}

void StatInterfaceDisks::smartCollectorUpdated() {
    OXTSmartStatusFetcher* fetcher =
        OXTSmartStatusFetcher::sharedExists() ? OXTSmartStatusFetcher::sharedSMARTStatus() : nullptr;
    bool changed = false;
    for (const auto& row : _items) {
        // The lookup goes by the drive, not the volume, so two partitions of sda show the same
        // verdict. A row without a drive has none.
        const std::optional<QVariantMap> entry =
            fetcher && !row->bsd().isEmpty() ? fetcher->itemWithKey(row->bsd()) : std::nullopt;
        // Once set, the mark is not taken back here: when the entry later disappears, the line
        // stays and shows the state that smartStateOf() gives for no entry.
        if (!row->hasSMART() && entry) {
            row->setHasSMART(true);
            changed = true;
        }
        if (!row->hasSMART())
            continue;
        // A drive whose verdict is gone (or never came) is not known to be healthy.
        const SmartState state = smartStateOf(entry);
        row->smartStatusValue()->setStringValue(smartStateText(state));
        row->smartStatusImage()->setPixmap(QPixmap::fromImage(imageNamed(smartStateImage(state))));
    }
    // Only a first verdict adds a line to the menu. A verdict that merely changes is written into
    // the existing label and needs no rebuild.
    if (changed)
        rebuildMenu();
}

void StatInterfaceDisks::sortItems() {
    std::ranges::stable_sort(_items, [](const auto& a, const auto& b) { return a->sortsBefore(*b); });
}

void StatInterfaceDisks::rebuildMenu() {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    QMenu* m = menu();
    removeAllItems();
    // The menu only refers to its actions, so the new separators and headers are collected here
    // and need an owner beyond this method. They replace the old ones at the end, when the menu
    // has long been emptied of those.
    std::vector<std::unique_ptr<QWidgetAction>> separators;
    const auto addSeparator = [&](std::unique_ptr<QWidgetAction> item) {
        m->addAction(item.get());
        separators.push_back(std::move(item));
    };
    const bool smart = OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("DisksMonitorSMART"));
    // No group is open yet, so the first row brings a header.
    int type = -1;
    // Set after a full row, so that the next row of the same group is set apart from it; a new
    // header clears it. One-line rows do not set it and follow each other directly.
    bool spacer = false;
    for (const auto& row : _items) {
        // The mounted state overrides the type: an unmounted partition goes under the not mounted
        // header, not among the disks.
        const int rowType = row->mounted() ? row->type() : DiskVolumeNotMounted;
        if (rowType == type) {
            if (spacer)
                addSeparator(utilities->spacerWithWidth(225, 6));
        } else {
            addSeparator(utilities->headerWithTitle(groupTitle(rowType)));
            addSeparator(utilities->fillerItemWithHeight(2));
            type = rowType;
            spacer = false;
        }
        if (!row->mounted() || row->type() == DiskVolumeDiskImage || row->type() == DiskVolumeOptical) {
            m->addAction(row->unmountedItem());
            continue;
        }
        m->addAction(row->nameItem());
        if (row->type() == DiskVolumePhysical) {
            // The space row lights up only where it has a history submenu to open. This is set at
            // each rebuild because a row's type can change with updateVolume().
            row->sizeView()->setHighlightable(true);
            m->addAction(row->sizeItem());
            // The verdict needs both an entry seen for the drive and the preference; otherwise a
            // small gap takes the place of the line. The preference is read once for each rebuild.
            if (row->hasSMART() && smart)
                m->addAction(row->smartStatusItem());
            else
                addSeparator(utilities->fillerItemWithHeight(6));
        } else {
            row->sizeView()->setHighlightable(false);
            addSeparator(utilities->fillerItemWithHeight(4));
        }
        spacer = true;
    }
    if (OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher"))) {
        addSeparator(utilities->spacer());
        m->addAction(_buttonsItem.get());
    }
    _separators = std::move(separators);
}

// The same graphs serve all rows. After the key is changed, the last sample number and the cache
// must be cleared too, or the curve of the row shown before could remain.
void StatInterfaceDisks::resetGraphs(const StatInterfaceDiskItem& row) {
    for (DiskGraph* graph : _spaceHistoryGraphs) {
        graph->setItemKey(row.key());
        graph->setLatestSampleID(0);
        graph->clearCache();
        graph->draw();
    }
    for (DiskActivityGraph* graph : _activityHistoryGraphs) {
        graph->setItemKey(row.activityKey());
        graph->setLatestSampleID(0);
        graph->clearCache();
        graph->draw();
    }
}

void StatInterfaceDisks::menuWillHighlightItem(QMenu* m, QAction* item) {
    StatInterfaceDropdown::menuWillHighlightItem(m, item);
    // Only the main menu matters here, and only actions with a text: a space row carries one so
    // that it is let through.
    if (!item || m != menu() || item->text().isEmpty())
        return;
    // An action that carries no row in its data gives null here and is left alone.
    auto* row = qobject_cast<StatInterfaceDiskItem*>(item->data().value<QObject*>());
    if (!row || !row->sizeSubMenu())
        return;
    QMenu* submenu = row->sizeSubMenu();
    for (QWidgetAction* shared :
         {_headerSpace.get(), _headerActivity.get(), _spaceHistoryItem.get(), _activityHistoryItem.get()}) {
        // The shared items are taken out of whichever menu holds them, so they appear in one
        // submenu at a time. The list of holders is a copy, which allows removing while going
        // through it.
        for (QObject* holder : shared->associatedObjects())
            if (auto* holderMenu = qobject_cast<QMenu*>(holder))
                holderMenu->removeAction(shared);
    }
    // What is left is this row's own activity item from an earlier visit. Removing an action does
    // not delete it, so the row can add it again below.
    for (QAction* old : submenu->actions())
        submenu->removeAction(old);
    submenu->addAction(_headerSpace.get());
    submenu->addAction(_spaceHistoryItem.get());
    // Without an activity key there are no rates to show, and the submenu holds the space history
    // alone.
    if (!row->activityKey().isEmpty()) {
        submenu->addAction(_headerActivity.get());
        submenu->addAction(row->activityItem());
        submenu->addAction(_activityHistoryItem.get());
    }
    // Pointing the graphs at this row comes last, when they already sit in its submenu; without it
    // they would show the row visited before.
    resetGraphs(*row);
}

} // namespace OXT_NS
