#pragma once

// The world-clock city list of the time settings: the user's cities in their order, and a search
// of the city file that offers cities to add. The city file is read once, in the background,
// when the list is set up; searches run one at a time on a queue of their own while the caller
// waits, and a search's matches are shown only when no newer search has started. Every change of
// the list is stored under "cities" and announced to the running clock. The list's rows are
// reordered by dragging them; the table takes only drags of its own rows.

#include "OXTNamespace.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QThreadPool>

#include <optional>

class QPainter;

namespace OXT_NS {

// The add or delete button of a city's row.
class ClockButtonCell {
public:
    enum Mode { Add = 0, Delete = 1 };
    static constexpr int kSize = 19;

    ClockButtonCell() = default;
    ClockButtonCell(int clockID, int mode) : _clockID(clockID), _mode(mode) {}

    int clockID() const { return _clockID; }
    void setClockID(int clockID) { _clockID = clockID; }
    int mode() const { return _mode; }
    void setMode(int mode) { _mode = mode; }
    bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted) { _highlighted = highlighted; }

    // Draws the button's image at the frame's origin.
    void drawWithFrame(QPainter& painter, const QRect& frame) const;

private:
    int _clockID = -1;
    int _mode = Add;
    bool _highlighted = false;
};

// A city of the city file as the list shows it.
struct CityEntry {
    int id = 0;
    QString city;
    QString state;     // empty when the file's id is not a known state
    QString country;   // empty when the file's id is not a known country
    QString name;      // "city, state, country" of the parts there are; in the user's list "city, country"
    int position = -1; // its index in the user's list
    ClockButtonCell cell;
};

class ClockController;

// The rows the table shows: the search results while searching, else the user's list.
class CityListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, DeleteColumn = 1 };
    static const QString kDragType; // "OXTPClockDataType"

    explicit CityListModel(ClockController* controller);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The rows shown anew.
    void rearrangeObjects();
    // The drag out of the table ended: what it wrote is no longer taken.
    void dragFinished();

private:
    // The dragged row and the row it goes before, when the data is the drag this table wrote
    // and both are in range.
    std::optional<std::pair<int, int>> acceptedMove(const QMimeData* data, int row,
                                                    const QModelIndex& parent) const;

    ClockController* _controller;
    // What the drag out of the table under way carries, and the random mark beside it.
    mutable QByteArray _written;
    mutable QByteArray _writtenMark;
};

class ClockController : public QObject {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 21;
    static constexpr int kMaximumMatches = 500;

    // The search field and the table are made inside `container`, filling it.
    explicit ClockController(QWidget* container);
    ~ClockController() override;

    // Starts reading the city file in the background and prepares the table.
    void awakeFromNib();
    // Reads the city file into the available cities and builds the user's list from "cities".
    void loadCities();

    // The rows the table shows.
    const QList<CityEntry>& cities() const { return _searching ? _searchResults : _currentCities; }
    const QList<CityEntry>& currentCities() const { return _currentCities; }
    const QList<CityEntry>& availableCities() const { return _availableCities; }
    const QList<CityEntry>& searchResults() const { return _searchResults; }
    bool searching() const { return _searching; }
    double searchTime() const { return _searchTime; }

    // The search field's action, at every keystroke.
    void search();
    void addClockWithIdentifier(int identifier);
    void removeClockWithIdentifier(int identifier);
    // A row's button was clicked: adds or removes its city.
    void removeClock(const ClockButtonCell& cell);
    // Moves the row `from` before the row `to` (0 to the list's length).
    void moveClock(int from, int to);
    void saveClocks();

    const CityEntry* cityWithID(int identifier) const;
    static QString countryWithID(int identifier);
    static QString stateWithID(int identifier);

    QTableView* cityTable() const { return _cityTable; }
    CityListModel* currentCitiesController() const { return _model; }
    QLineEdit* searchField() const { return _searchField; }

signals:
    // The rows shown changed ("cities"), or the user's list did ("currentCities").
    void citiesChanged();
    void currentCitiesChanged();

private:
    void citiesLoaded(QList<CityEntry> available);
    void reloadTable();

    QPointer<QLineEdit> _searchField;
    QPointer<QTableView> _cityTable;
    CityListModel* _model;
    QList<CityEntry> _availableCities;
    QList<CityEntry> _currentCities;
    QList<CityEntry> _searchResults;
    bool _searching = false;
    double _searchTime = 0;
    quint64 _searchSerial = 0;
    QThreadPool _searchQueue;
};

} // namespace OXT_NS
