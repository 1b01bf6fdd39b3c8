#pragma once

// The fan speed sets of the sensors pane. The user names sets of fan speeds (each gives every fan
// of the machine a minimum speed) and chooses which set the sensor module applies by default, on
// battery and while charging. The pane only edits and stores these choices ("FanSpeedSets" and the
// "SensorsFanSet…" keys); the sensor module's fan controller reads them and hands the chosen set to
// the daemon. The sets are edited in an editor shown in the window's overlay: a table of sets and
// one slider row per fan.
//
// The editor always knows which set its sliders show (by its "uuid"): opening the editor loads the
// selected set, choosing another set first keeps the sliders in the set being left, and saving
// writes the sliders only into that set, whatever rows were added or removed meanwhile. Speeds are
// written held to each fan's own minimum and maximum. Main thread only.

#include "OXTNamespace.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace OXT_NS {

class OXTCheckbox;
class OXTPopUpButton;
class OXTSlider;
class OverlayController;
class PaneController;
class SensorsStatCollector;

// {"uuid": string, "name": string, "speeds": list of FanSpeedEntry}
using FanSpeedSet = QVariantMap;
// {"fan": the fan's speed key, "speed": revolutions per minute}
using FanSpeedEntry = QVariantMap;

inline constexpr const char* kFanSpeedSetsKey = "FanSpeedSets";
inline constexpr const char* kFanSetDefaultKey = "SensorsFanSetDefault";
inline constexpr const char* kFanSetDrainingKey = "SensorsFanSetDraining";
inline constexpr const char* kFanSetChargingKey = "SensorsFanSetCharging";
inline constexpr const char* kFanSetChangeOnBatteryKey = "SensorsFanSetChangeOnBattery";
inline constexpr const char* kFanSetChangeOnChargingKey = "SensorsFanSetChangeOnCharging";
// What the sensor module posts after the user picked a set in its menu.
inline constexpr const char* kDefaultFanSetChangedNotification = "OxtalMenusDefaultFanSetChanged";

// A new identifier for a set: a UUID string, or when none can be made the time in seconds since
// 1970 as "%.10f".
QString newUUID();
FanSpeedEntry fanSpeedEntry(const QString& fan, const QVariant& speed);

// One fan of the editor: its name, a slider over the fan's own range and the speed the slider
// shows. The slider has no key of its own: it only calls the row back.
class FanRuleRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit FanRuleRow(QWidget* parent = nullptr);

    // Keeps the fan's minimum and maximum speed and gives the slider that range.
    void setMinMax(float minimum, float maximum);
    float minimumValue() const { return _minimum; }
    float maximumValue() const { return _maximum; }
    void setKey(const QString& key) { _key = key; }
    QString key() const { return _key; }
    void setLabel(const QString& name);
    // Sets the slider (held to the fan's range), then shows the value.
    void setSpeed(float speed);
    // The slider's value.
    double currentValue() const;
    // The slider's value held to the fan's minimum and maximum.
    double heldValue() const;
    // The value label: the slider's value as "%.0frpm".
    void updateValue();

    OXTSlider* slider() const { return _slider; }
    QLabel* nameLabel() const { return _name; }
    QLabel* valueLabel() const { return _value; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QLabel* _name;
    OXTSlider* _slider;
    QLabel* _value;
    QWidget* _divider;
    float _minimum = 0, _maximum = 0;
    QString _key;
};

class FanSpeedSets;

// The sets as the editor's table shows them: one row per set, by name; a name edited in the
// table goes back to the set.
class FanRulesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FanRulesModel(FanSpeedSets* owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The list changed as a whole.
    void reload();

private:
    FanSpeedSets* _owner;
};

// The table of sets: rows 25 points high on a banded background, the selected row filled with a
// blue gradient. Tells its owner of every selection the user makes; a click below the rows keeps
// the selection.
class FanSetsTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 25;

    explicit FanSetsTable(QWidget* parent = nullptr);

    // The row selected, -1 for none.
    int selectedRow() const;
    // Selects `row` (-1: none) without telling the owner.
    void selectRowQuietly(int row);
    // Ends the editing of a name under way, keeping the typed name when `commit`.
    void finishEditing(bool commit);

signals:
    // The user (or the program, not quietly) selected `row`.
    void selectedRowChanged(int row);

protected:
    // The table itself (under its see-through viewport) draws the bands.
    bool event(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    bool _quiet = false;
};

// Draws a set's name: the system font of 12 points, truncated at the tail, white on the selected
// row and black otherwise; the editor of a name sits where the name is drawn.
class FanSetTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the name is drawn in a cell of `cell` in a table `tableWidth` wide.
    static QRect textRect(const QRect& cell, int tableWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

// The sensors pane's part for the sets: the three set pop-ups and two checkboxes of the pane, and
// the editor with its table and fan rows. The pane binds the keys (`bindKeys`, right after its own
// display keys), runs `setupFanSpeeds` once the sensor collector has loaded, observes
// "OxtalMenusDefaultFanSetChanged" with `fanSetChanged`, and places `paneView` in its settings.
class FanSpeedSets : public QObject {
    Q_OBJECT
public:
    // The reset word of every fan-set change.
    static constexpr const char* kResetWord = "fans";
    static constexpr int kEditorWidth = 640;
    static constexpr int kEditorHeight = 400;

    // `collector`: the sensor collector the fans are taken from (null: the shared one, at
    // set-up); `overlay`: where the editor is shown (null: the shared overlay, when it opens).
    explicit FanSpeedSets(PaneController* pane, SensorsStatCollector* collector = nullptr,
                          OverlayController* overlay = nullptr, QObject* parent = nullptr);
    ~FanSpeedSets() override;

    // Binds, in this order: the default, on-battery and charging set pop-ups (layout), then the
    // change-while-charging and change-on-battery checkboxes, all with the reset word "fans".
    void bindKeys();
    // The fan rows from the collector's fans, the first-run sets "Medium" and "High" when none are
    // stored, then the list from the store and the pop-ups.
    void setupFanSpeeds();
    // Rebuilds the three pop-ups ("Default", a separator, one item per set) and re-selects each
    // one's stored value.
    void updateSetsMenus();
    // The fan speed sets button: the pop-ups anew, then the editor in the overlay, with the
    // selected set (the first when none is) in the sliders.
    void editFanControl();
    // The editor's buttons.
    void addFanRule();
    void removeFanRule();
    void saveFanRules();
    void cancelFanRules();
    // Writes the sliders, held to each fan's range, into the set at `index`, when that is the set
    // the sliders show; otherwise nothing happens.
    void saveFanRuleAtIndex(qint64 index);
    // Before `row` is selected: keeps the sliders in the set they show, then loads the set of
    // `row` into them. Always allows the selection.
    bool tableViewShouldSelectRow(int row);
    // A name edited in the table: the set's name in the list (stored only by Save), then the
    // pop-ups anew. An empty name is refused.
    bool setNameAtRow(int row, const QString& name);
    // The sensor module chose a set in its menu: the store re-read, the default pop-up shows it.
    void fanSetChanged();

    // The sets being edited, in the table's order.
    const QVariantList& fanRules() const { return _fanRules; }
    // The "uuid" of the set the sliders show, empty for none.
    QString loadedSetUUID() const { return _loadedUUID; }

    // The pane's group of controls: the three pop-ups, the two checkboxes and the editor button.
    QWidget* paneView() const { return _paneView; }
    QAbstractButton* editButton() const;
    OXTPopUpButton* defaultSetPopUp() const { return _defaultSet; }
    OXTPopUpButton* drainingSetPopUp() const { return _drainingSet; }
    OXTPopUpButton* chargingSetPopUp() const { return _chargingSet; }
    OXTCheckbox* changeOnBattery() const { return _changeOnBattery; }
    OXTCheckbox* changeOnCharging() const { return _changeOnCharging; }

    // The editor shown in the overlay, its table and the container of the fan rows.
    QWidget* editorView() const { return _editor; }
    FanSetsTable* table() const { return _table; }
    QWidget* rowsContainer() const { return _rows; }
    // "No fans found", shown in place of the rows while the machine has no fan.
    QLabel* noFansNotice() const { return _noFans; }
    const std::vector<FanRuleRow*>& fanRows() const { return _fanRows; }
    QAbstractButton* addButton() const;
    QAbstractButton* removeButton() const;
    QAbstractButton* saveButton() const;
    QAbstractButton* cancelButton() const;

signals:
    // The list of sets changed (its table was told).
    void fanRulesChanged();

private:
    void buildPaneView();
    void buildEditor();
    OverlayController* overlay() const;
    // The table is told the list changed; the row of the loaded set stays selected.
    void announceFanRules();
    void readStoredSets();
    void loadSetIntoSliders(int row);
    int rowOfUUID(const QString& uuid) const;
    QVariantList sliderSpeeds() const;
    void postChange(const QString& key);

    QPointer<PaneController> _pane;
    SensorsStatCollector* _collector;
    QPointer<OverlayController> _overlay;
    QVariantList _fanRules;
    QString _loadedUUID;
    std::vector<FanRuleRow*> _fanRows;

    QPointer<QWidget> _paneView;
    QPointer<OXTPopUpButton> _defaultSet, _drainingSet, _chargingSet;
    QPointer<OXTCheckbox> _changeOnBattery, _changeOnCharging;
    QPointer<QAbstractButton> _editButton;

    // The overlay hands its view back without a parent: this object deletes it when it goes.
    QPointer<QWidget> _editor;
    QPointer<FanSetsTable> _table;
    FanRulesModel* _model = nullptr;
    QPointer<QScrollArea> _scroll;
    QPointer<QWidget> _rows;
    QPointer<QLabel> _noFans;
    QPointer<QAbstractButton> _add, _remove, _save, _cancel;
};

} // namespace OXT_NS
