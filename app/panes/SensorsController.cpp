/*
 * Builds the Sensors pane and keeps its controls in step with the preferences, the shared sensor
 * collector and the daemon. loadView creates the widgets and setup then binds them to preference
 * keys, so loadView has to run first. updateSensorList fills the palette and the chosen strip from
 * the collector's sensors and the stored keys. Drive sensors arrive later: the daemon's reply adds
 * them to the collector, and the lists are rebuilt. Edits the user makes in the strips travel the
 * other way, into the preferences first and then out as a notification.
 */
#include "SensorsController.h"

#include "Classes/StatCollectors/SensorsStatCollector.h"
#include "FanSpeedSets.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "PaneLayout.h"
#include "PreferenceControls.h"
#include "Sensors/SensorSMCController.h"
#include "SensorsDisplayItem.h"
#include "SensorsPreviews.h"
#include "platforms/PlatformController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace OXT_NS {

using namespace panelayout;

namespace {

// The preference that holds the keys of the chosen sensors as a list; updateSensorList reads it
// and layoutContainerUpdated writes it.
const QString kSensorsMenubar = QStringLiteral("SensorsMenubar");
const QString kMenubar = QStringLiteral("menubar");
const QString kText = QStringLiteral("text");

// The palette's height on the pane; the list inside grows with its lines and scrolls.
constexpr int kPaletteHeight = 104;

} // namespace

SensorsController::SensorsController() : PaneController("Sensors") {}

SensorsController::~SensorsController() {
    // The observer added in setup captures this object, so it must be gone before the object is.
    DistributedNotificationCenter::defaultCenter()->removeObserver(this);
    // The pane is what opened the process's SMC client: it goes while the platform's connection
    // table is still there (a client left to the end of the process would close into a table
    // already gone), as the sensor module releases it when it unloads.
    SensorSMCController::cleanup();
}

// A type without a case gets an empty title; updateSensorList still gives such a group its header
// row.
QString SensorsController::headerTitle(int type) {
    switch (type) {
    case SensorTypeTemperature:
        return QStringLiteral("TEMPERATURE SENSORS");
    case SensorTypeDriveTemperature:
        return QStringLiteral("HARD DRIVE TEMPERATURE SENSORS");
    case SensorTypeFan:
        return QStringLiteral("FAN SENSORS");
    case SensorTypeVoltage:
        return QStringLiteral("VOLTAGE SENSORS");
    case SensorTypeCurrent:
        return QStringLiteral("CURRENT SENSORS");
    case SensorTypePower:
        return QStringLiteral("POWER SENSORS");
    case SensorTypeLight:
        return QStringLiteral("AMBIENT LIGHT SENSORS");
    case SensorTypeClock:
        return QStringLiteral("FREQUENCY SENSORS");
    default:
        return QString();
    }
}

QWidget* SensorsController::loadView() {
    // Calls SectionController's version by name, so the pane starts from the plain titled view and
    // its content area, without the summary that ModuleSectionController would lay there.
    QWidget* view = SectionController::loadView();
    QWidget* content = contentArea();
    // Tokens dragged off the active list onto the pane are removed from it.
    auto* ground = new PaneDropBackground(content);
    // Covers the whole content area but lies beneath the groups, because widgets created later in
    // the same parent stack above it.
    ground->setGeometry(content->rect());

    auto* items = new SectionContainerWithLabel(content);
    // The groups are placed by hand with 8 points between them: this one ends at 8 + 120 = 128,
    // the next runs from 136 to 316, and the fan sets start at 324. A change of one height means
    // moving all that follows.
    items->setGeometry(20, 8, 532, 120);
    groupTitle(QStringLiteral("Menu bar"), items);
    makeStrips(items, QRect(20, 32, kStripWidth, 26), QRect(20, 86, kStripWidth, 26));
    stripHint(items, 61);

    auto* sensors = new SectionContainerWithLabel(content);
    sensors->setGeometry(20, 136, 532, 180);
    groupTitle(QStringLiteral("Sensors in the menu bar"), sensors);
    rowTitle(QStringLiteral("Unit:"), sensors, QRect(292, 5, 60, 20));
    _unit = new OXTPopUpButton(sensors);
    // The sensor module reads 0 as Celsius, 1 as Fahrenheit and 2 as kelvin.
    for (const char* title : {"Celsius (\u00B0C)", "Fahrenheit (\u00B0F)", "Kelvin (K)"})
        _unit->addItem(QString::fromUtf8(title));
    _unit->setGeometry(362, 5, 150, 20);
    _unit->awakeFromNib();
    _chosen = new GenericLayoutContainer(sensors);
    _chosen->setGeometry(20, 36, kStripWidth, 26);
    _paletteScroller = new QScrollArea(sensors);
    _paletteScroller->setGeometry(20, 68, kStripWidth, kPaletteHeight);
    _paletteScroller->setFrameShape(QFrame::NoFrame);
    _paletteScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _paletteScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _paletteScroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _paletteScroller->viewport()->setAutoFillBackground(false);
    // A slim scroll bar of the window's own look.
    _paletteScroller->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 70); border-radius: 3px; min-height: 24px;"
        " margin: 0 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    _available = new SensorsLayoutContainer;
    // Room for the scroll bar at the right.
    _available->resize(kStripWidth - 12, kPaletteHeight);
    _available->setAutoFillBackground(false);
    _paletteScroller->setWidget(_available);
    // The palette keeps its own size instead of being fitted to the viewport; otherwise it could
    // not grow past the visible height and scroll.
    _paletteScroller->setWidgetResizable(false);
    // Takes the same rectangle as the scroll area; updateSensorList shows one of the two and hides
    // the other.
    _noSensors = emptyNotice(QStringLiteral("No sensors found"), sensors, _paletteScroller->geometry());

    // The fan speed sets' group: their pop-ups, checkboxes and the editor's button.
    _fanSets = new FanSpeedSets(this, nullptr, nullptr, this);
    QWidget* fanSets = _fanSets->paneView();
    // Changing a widget's parent hides it in Qt, which is why show() is needed after the move.
    fanSets->setParent(content);
    fanSets->move(20, 324);
    fanSets->show();

    // The line's text.
    _textOptions = makeOptionsView(QStringLiteral("Text"));
    _fontSize = _textOptions->addRow(QStringLiteral("Font size:"), makeFontSizePopUp(), 90);
    _textColor = _textOptions->addRow(QStringLiteral("Colour:"), new TooltipColorwell, 40);
    _textShadow = _textOptions->addRow(QStringLiteral("Shadow:"), new TooltipColorwell, 40);
    _textOptions->finish();
    // The stacked texts keep their small bold font.
    _stackedOptions = makeOptionsView(QStringLiteral("Stacked text"));
    _stackedColor = _stackedOptions->addRow(QStringLiteral("Colour:"), new TooltipColorwell, 40);
    _stackedShadow = _stackedOptions->addRow(QStringLiteral("Shadow:"), new TooltipColorwell, 40);
    _stackedOptions->finish();
    return view;
}

QStringList SensorsController::textAttributeKeys() const {
    return {QStringLiteral("SensorsTextAttributes"), QStringLiteral("SensorsStackedTextAttributes")};
}

void SensorsController::setup() {
    PaneController::setup();
    numberFontSizes(_fontSize);
    // Each unit carries its row number as its data, so Kelvin, the third row, stands for 2.
    // Reordering the titles in loadView would change what a stored number means.
    for (int i = 0; i < _unit->count(); ++i)
        _unit->setItemData(i, i, Qt::UserRole);

    // TempColor and TempShadowColor are each bound twice, once for the plain text and once for the
    // stacked text. Two wells therefore edit one value, and highlightLayoutItem has to refresh
    // them.
    addPrefKey(QStringLiteral("TempFontSize"), kText, _fontSize, true, true);
    addPrefKey(QStringLiteral("TempShadowColor"), kText, _textShadow, true, true);
    addPrefKey(QStringLiteral("TempColor"), kText, _textColor, true, true);
    addPrefKey(QStringLiteral("TempType"), {}, _unit, false, true);
    addPrefKey(QStringLiteral("TempColor"), kText, _stackedColor, true, true);
    addPrefKey(QStringLiteral("TempShadowColor"), kText, _stackedShadow, true, true);
    _fanSets->bindKeys();
    // The sensor module stores the set the user picked in its menu and says so.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, QLatin1String(kDefaultFanSetChangedNotification),
        [this](const Notification&) { _fanSets->fanSetChanged(); });

    // Loading comes before the fan sets and the sensor lists are set up, as the lists are built
    // from what the collector holds.
    SensorsStatCollector::sharedSensorCollector()->loadSensors();
    _fanSets->setupFanSpeeds();

    _chosen->setDelegate(this);
    setupLayoutItems();
    updateOptions();
    updateSensors();
    // An emulated SMC's fans are never written: no sets to edit.
    PlatformController::currentPlatform();
    if (QAbstractButton* edit = _fanSets->editButton())
        edit->setVisible(!PlatformController::isFauxMac());
    // Queued last, so that the widgets and bindings are in place when deamonConnectionReady asks
    // for the drive sensors.
    OXTDaemonConnection::sharedServerConnection()->addItemToQueue(this);
}

void SensorsController::setupLayoutItems() {
    fillStrips(makeSensorsPreviewItems(),
               OXTPreferences::sharedPrefs()->objectForKey(displayModeKey()).toString(), activeStrip(),
               palette());
}

void SensorsController::layoutContainerChangedValue(ExtraLayoutContainer* container) {
    // Only the active strip describes what the menu bar shows, so changes in the palette are not
    // stored.
    if (!container || container != activeStrip())
        return;
    // Stored before it is announced, so a listener that reads the preference on the notification
    // finds the new value.
    OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), displayModeKey());
    postNotificationWithKey(displayModeKey(), kMenubar);
    updateOptions();
}

void SensorsController::highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer*) {
    if (!item)
        return;
    // Both views set the same two keys: each shows what the other may have changed.
    for (OXTColorWell* well : {_textColor, _textShadow, _stackedColor, _stackedShadow})
        well->updateValue();
    // Stays null for an item that is neither text nor stacked text, and showOptions is then called
    // without a view.
    QWidget* view = nullptr;
    if (item->key() == SensorsDisplayText)
        view = _textOptions;
    else if (item->key() == SensorsDisplayStacked)
        view = _stackedOptions;
    showOptions(item, view, false);
}

// Rebuilds both lists from scratch, so it can run again whenever the collector has gained sensors.
void SensorsController::updateSensorList() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    SensorsStatCollector* collector = SensorsStatCollector::sharedSensorCollector();
    // Borrowed pointers: the collector keeps the items, and the vector serves only to sort them
    // without touching its order.
    std::vector<const SensorStatCollectorItem*> sensors;
    for (const auto& item : collector->items())
        sensors.push_back(item.get());
    // The item's sort() is a three-way comparison, where a negative result puts a before b. Stable
    // sorting leaves sensors that compare equal in the collector's order.
    std::stable_sort(
        sensors.begin(), sensors.end(),
        [](const SensorStatCollectorItem* a, const SensorStatCollectorItem* b) { return a->sort(*b) < 0; });

    // Both lists are emptied first, or a second run would show each sensor twice.
    _available->removeAllItems();
    _chosen->removeAllItems();
    const auto token = [](const SensorStatCollectorItem& sensor, QWidget* parent) {
        GenericLayoutItem* t = GenericLayoutItem::itemWithTitle(sensor.name());
        // The key, not the name, identifies the token: it is what gets stored and looked up again.
        t->setKey(sensor.key());
        t->setMovable(true);
        t->setParent(parent);
        t->show();
        return t;
    };
    // Empty until the first sensor, so that one gets a header whatever its type's number is.
    std::optional<int> previousType;
    for (const SensorStatCollectorItem* sensor : sensors) {
        // A header is added where the type differs from the sensor before. Two temperatures
        // followed by a fan give five rows: header, two tokens, header, token. This relies on the
        // sort keeping sensors of one type together, as a type split in two would get two headers.
        if (!previousType || *previousType != sensor->type()) {
            auto* header =
                SensorsHeaderLayoutItem::itemWithTitle(headerTitle(sensor->type()), _available->width());
            header->setMovable(false);
            header->setParent(_available);
            header->show();
            _available->items().append(header);
            previousType = sensor->type();
        }
        _available->items().append(token(*sensor, _available));
    }
    _chosen->setEditable(true);
    _available->setEditable(false);

    // An invalid value means that nothing was ever stored. A stored empty list is valid, so a user
    // who removed every sensor does not get the defaults back.
    QVariant stored = prefs->objectForKey(kSensorsMenubar);
    if (!stored.isValid()) {
        // Nothing chosen yet: the model's own choice, stored and announced once.
        const QStringList defaults = collector->defaultSensorKeys();
        // With no defaults nothing is written, so a later rebuild can still supply them once the
        // collector knows some.
        if (!defaults.isEmpty()) {
            prefs->setObject(defaults, kSensorsMenubar);
            postNotificationWithKey(kSensorsMenubar, kMenubar);
            stored = prefs->objectForKey(kSensorsMenubar);
        }
    }
    // A stored key without a matching sensor is skipped here but not deleted from the preference.
    // A drive sensor's key, for example, may find its item only after sensorsCallback has created
    // it.
    for (const QVariant& key : stored.toList())
        if (const SensorStatCollectorItem* sensor = collector->sensorItemWithKey(key.toString()))
            _chosen->items().append(token(*sensor, _chosen));

    _available->layout();
    _chosen->layout();
    // Nothing to list: the notice stands where the palette would.
    _paletteScroller->setVisible(!sensors.empty());
    _noSensors->setVisible(sensors.empty());
}

void SensorsController::layoutContainerUpdated(GenericLayoutContainer* container) {
    if (container != _chosen)
        return;
    // Writes the strip's complete list of keys each time, replacing the stored one.
    OXTPreferences::sharedPrefs()->setObject(_chosen->keys(), kSensorsMenubar);
    postNotificationWithKey(kSensorsMenubar, kMenubar);
    updateOptions();
}

void SensorsController::deamonConnectionReady() {
    OXTDaemonConnection::sharedServerConnection()->resultForSelector(
        QStringLiteral("smartSensors"), this, [this](const QVariant& reply) { sensorsCallback(reply); });
}

// A reply that is no list converts to an empty one: no sensor is added, and the lists are still
// rebuilt from what is there.
void SensorsController::sensorsCallback(const QVariant& reply) {
    SensorsStatCollector* collector = SensorsStatCollector::sharedSensorCollector();
    for (const QVariant& entry : reply.toList()) {
        const QVariantMap row = entry.toMap();
        const QString key = row.value(QStringLiteral("key")).toString();
        // A row without a key names no sensor the bar could show.
        if (key.isEmpty())
            continue;
        SensorStatCollectorItem* item = collector->createWithUUID(key);
        item->setName(row.value(QStringLiteral("name")).toString());
        // The type is set here and not read from the reply, which puts these sensors under the
        // hard drive header.
        item->setType(SensorTypeDriveTemperature);
    }
    // Runs once after the loop, so the lists are rebuilt a single time however many rows came.
    updateSensorList();
}

} // namespace OXT_NS
