/*
 * Runs the world-clock list: it reads the city file, searches it, and lets the user add, remove
 * and reorder cities. The controller owns the lists, and the model and button delegate keep no
 * rows of their own but ask cities(), which switches between search results and the user's list.
 * File reading and matching run on worker threads that work on copies and post their results back
 * to the application's thread, where members are changed. Edits to the user's list go through
 * reloadTable, which renumbers and resets the model, and saveClocks, which stores and announces
 * the ids.
 */
#include "ClockController.h"

#include "AppImages.h"
#include "CityTables.h"
#include "Clock.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "PreferenceControls.h"
#include "StatInterfaceTime.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace OXT_NS {

namespace {

// The mark beside the dragged rows: which drag of this process wrote them.
const QString kDragMarkType = QStringLiteral("application/x-oxtalmenus-clock-origin");

// The round add and delete buttons of the rows.
void drawRoundButton(QPainter& p, bool add, bool down) {
    // The half-pixel origin puts the centre at 9.5, the middle of the 19-point image, and the
    // one-point outline on whole pixels from 1 to 18. The strokes of the mark run from 6 to 13, so
    // they cross at that same centre.
    const QRectF r(1.5, 1.5, 16, 16);
    p.setPen(QPen(down ? QColor(120, 120, 120) : QColor(160, 160, 160), 1));
    QLinearGradient fill(0, 1, 0, 18);
    fill.setColorAt(0, down ? QColor(196, 196, 196) : QColor(255, 255, 255));
    fill.setColorAt(1, down ? QColor(214, 214, 214) : QColor(226, 226, 226));
    p.setBrush(fill);
    p.drawEllipse(r);
    const QColor mark = add ? QColor(54, 140, 60) : QColor(196, 52, 44);
    p.setPen(QPen(down ? mark.darker(125) : mark, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 9.5), QPointF(13, 9.5));
    if (add)
        p.drawLine(QPointF(9.5, 6), QPointF(9.5, 13));
}

void registerButtonImages() {
    // The static initialiser runs once however often a button is drawn, so calling this at the
    // start of each draw costs next to nothing.
    static const bool registered = [] {
        const int size = ClockButtonCell::kSize;
        AppImages::registerImage(QStringLiteral("ui-button-19-add"), size, size,
                                 [](QPainter& p) { drawRoundButton(p, true, false); });
        AppImages::registerImage(QStringLiteral("ui-button-19-add-down"), size, size,
                                 [](QPainter& p) { drawRoundButton(p, true, true); });
        AppImages::registerImage(QStringLiteral("ui-button-19-delete"), size, size,
                                 [](QPainter& p) { drawRoundButton(p, false, false); });
        AppImages::registerImage(QStringLiteral("ui-button-19-delete-down"), size, size,
                                 [](QPainter& p) { drawRoundButton(p, false, true); });
        return true;
    }();
    Q_UNUSED(registered);
}

// The entries of the city file in file order: the text without its outer braces, split at
// "},{"; records without exactly eight fields are left out.
QList<CityEntry> readAvailableCities(const QString& path) {
    // Touches no controller object, since awakeFromNib runs it on a worker thread. For the text
    // {a},{b} the outer braces go first, leaving a},{b, which splits into a and b. Text shorter
    // than two characters has no braces to strip and gives an empty list.
    QList<CityEntry> cities;
    const QString text = readCityFile(path).trimmed();
    if (text.size() < 2)
        return cities;
    const QStringList records = text.mid(1, text.size() - 2).split(QStringLiteral("},{"));
    cities.reserve(records.size());
    for (const QString& text : records) {
        const std::optional<CityRecord> record = cityRecordFromText(text);
        if (!record)
            continue;
        CityEntry entry;
        entry.id = record->id;
        entry.city = record->name;
        entry.state = ClockController::stateWithID(record->state);
        entry.country = ClockController::countryWithID(record->country);
        // Missing parts leave no stray comma: a city without a known state becomes "city,
        // country", and one with neither stays just the city. Searches match against the start of
        // this full name.
        entry.name = entry.city;
        if (!entry.state.isEmpty())
            entry.name += QStringLiteral(", ") + entry.state;
        if (!entry.country.isEmpty())
            entry.name += QStringLiteral(", ") + entry.country;
        cities.append(entry);
    }
    return cities;
}

// An entry of the user's list: the city with its country, unless there is none or it is the
// country's own name.
CityEntry listEntry(const CityEntry& available) {
    // A city named Singapore in the country Singapore is listed once as "Singapore", not
    // "Singapore, Singapore". Only the shown name drops the state; the state field keeps it. The
    // cell is replaced too, so that a result's add button becomes a delete button.
    CityEntry entry = available;
    entry.name = entry.country.isEmpty() || entry.city == entry.country
                     ? entry.city
                     : QStringLiteral("%1, %2").arg(entry.city, entry.country);
    entry.cell = ClockButtonCell(entry.id, ClockButtonCell::Delete);
    return entry;
}

// The button column: each row's own cell, pressed and released like a button.
class ClockButtonDelegate : public QStyledItemDelegate {
public:
    // The controller is both the parent, which deletes the delegate, and the source of the rows.
    explicit ClockButtonDelegate(ClockController* controller)
        : QStyledItemDelegate(controller), _controller(controller) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QList<CityEntry>& rows = _controller->cities();
        if (index.row() >= rows.size())
            return;
        // Works on a copy, so the highlight of a press is never written into the controller's
        // list. A row looks pressed only while the pointer is still over the button it went down
        // on.
        ClockButtonCell cell = rows[index.row()].cell;
        cell.setClockID(rows[index.row()].id);
        cell.setHighlighted(_pressed == QPersistentModelIndex(index) && _inside);
        cell.drawWithFrame(*painter, buttonFrame(option.rect));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(ClockButtonCell::kSize + 8, ClockController::kRowHeight);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        // A move event reports no button of its own, so it is let through here; other mouse events
        // count only for the left button.
        if (!mouse || (mouse->button() != Qt::LeftButton && event->type() != QEvent::MouseMove))
            return false;
        const bool inside = buttonFrame(option.rect).contains(mouse->position().toPoint());
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // The second press of two quick clicks arrives as a double click. Treating it as a press
        // keeps that second click from being lost.
        case QEvent::MouseButtonDblClick:
            if (!inside)
                return false;
            // Held as a persistent index, which a model reset makes invalid. A release that comes
            // after the list was rebuilt therefore finds no pressed row and does nothing, instead
            // of acting on whichever city now has that row number.
            _pressed = index;
            _inside = true;
            return true;
        case QEvent::MouseMove:
            if (_pressed != QPersistentModelIndex(index))
                return false;
            _inside = inside;
            return true;
        case QEvent::MouseButtonRelease: {
            if (!_pressed.isValid())
                return false;
            // Decided before the pressed state is cleared, because both conditions depend on it.
            // Releasing outside the button or on another row cancels the click.
            const bool clicked = _pressed == QPersistentModelIndex(index) && inside;
            _pressed = QPersistentModelIndex();
            _inside = false;
            const QList<CityEntry>& rows = _controller->cities();
            if (clicked && index.row() < rows.size()) {
                // Copied because removeClock changes the list that rows refers to. The mode in the
                // cell decides whether the city is added or removed.
                ClockButtonCell cell = rows[index.row()].cell;
                cell.setClockID(rows[index.row()].id);
                _controller->removeClock(cell);
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    static QRect buttonFrame(const QRect& cellRect) {
        // Shared by painting and hit testing, so the clickable area is exactly where the image is
        // drawn. In a cell 31 wide and 21 high the button starts 6 from the left and 1 from the
        // top.
        const int size = ClockButtonCell::kSize;
        return QRect(cellRect.left() + (cellRect.width() - size) / 2,
                     cellRect.top() + (cellRect.height() - size) / 2, size, size);
    }

    ClockController* _controller;
    QPersistentModelIndex _pressed;
    bool _inside = false;
};

// The table of the list: rows 21 points high, dragged as a whole, every drop operation allowed.
class CityTable : public QTableView {
public:
    explicit CityTable(QWidget* parent) : QTableView(parent) {}

protected:
    // Ignores the actions passed in and offers copy, move and link, with move preferred. The
    // result of the drag is not used: dropMimeData has already moved the city in the list, so no
    // row may be removed here afterwards.
    void startDrag(Qt::DropActions) override {
        QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
        if (rows.isEmpty())
            return;
        // Null while searching, so search results cannot be dragged.
        QMimeData* data = model()->mimeData(rows);
        if (!data)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        // exec returns when the drag is over, dropped or not, so a cancelled drag also stops being
        // accepted from here on.
        if (auto* cities = qobject_cast<CityListModel*>(model()))
            cities->dragFinished();
    }
    // A drag the platform says comes from another widget is never taken.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (foreign(event))
            return event->ignore();
        QTableView::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (foreign(event))
            return event->ignore();
        QTableView::dragMoveEvent(event);
    }
    void dropEvent(QDropEvent* event) override {
        if (foreign(event))
            return event->ignore();
        QTableView::dropEvent(event);
    }

private:
    bool foreign(const QDropEvent* event) const {
        // The source is null when the drag started in another application. Such a drag passes this
        // test and is left to the model, which compares the data with what it wrote itself.
        return event->source() && event->source() != this && event->source() != viewport();
    }
};

} // namespace

// ---- ClockButtonCell ----

void ClockButtonCell::drawWithFrame(QPainter& painter, const QRect& frame) const {
    // Has to come before the lookup by name, since it registers the images being looked up.
    registerButtonImages();
    QString name;
    if (_mode == Add)
        name = _highlighted ? QStringLiteral("ui-button-19-add-down.tiff")
                            : QStringLiteral("ui-button-19-add.tiff");
    else
        name = _highlighted ? QStringLiteral("ui-button-19-delete-down.tiff")
                            : QStringLiteral("ui-button-19-delete");
    const QImage image = AppImages::named(name);
    // Draws at the image's own size from the top left corner; the frame's width and height are not
    // used. Without an image the cell stays empty.
    if (!image.isNull())
        painter.drawImage(frame.topLeft(), image);
}

// ---- CityListModel ----

const QString CityListModel::kDragType = QStringLiteral("OXTPClockDataType");

// Must not ask the controller for its rows here: the model is made in the controller's initialiser
// list, before the city lists are constructed.
CityListModel::CityListModel(ClockController* controller)
    : QAbstractTableModel(controller), _controller(controller) {}

int CityListModel::rowCount(const QModelIndex& parent) const {
    // Table rows have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(_controller->cities().size());
}

int CityListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant CityListModel::data(const QModelIndex& index, int role) const {
    const QList<CityEntry>& rows = _controller->cities();
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const CityEntry& entry = rows[index.row()];
    if (index.column() == NameColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return entry.name;
    // The id is given for both columns. The button column has no text, because its delegate paints
    // it from the controller's entry.
    if (role == Qt::UserRole)
        return entry.id;
    return {};
}

QVariant CityListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == DeleteColumn ? QStringLiteral("delete") : QStringLiteral("city");
}

Qt::ItemFlags CityListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the table itself. Only it takes drops, not the rows, which fits
    // acceptedMove refusing a valid parent.
    if (!index.isValid())
        return _controller->searching() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the user's own list is reordered.
    if (!_controller->searching())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

Qt::DropActions CityListModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions CityListModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QStringList CityListModel::mimeTypes() const {
    return {kDragType};
}

// Although const, this remembers the bytes and the mark it hands out, and acceptedMove compares a
// drop with them. A new drag replaces the previous pair, so only the latest can match. The caller
// owns the returned object.
QMimeData* CityListModel::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    // Several indexes of one row, one for each column, count as a single row.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    if (rows.isEmpty() || _controller->searching())
        return nullptr;
    std::sort(rows.begin(), rows.end());
    QVariantList archived;
    for (int row : rows)
        archived.append(row);
    auto* data = new QMimeData;
    _written = archiveObject(archived, QStringLiteral("root"));
    data->setData(kDragType, _written);
    // Sixteen bytes are filled as four 32-bit numbers, so nothing is left uninitialised. The mark
    // reads as the process id, a colon and 32 hex digits, which tells apart two drags that carry
    // the same row number.
    QByteArray mark(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(mark.data()), 4);
    _writtenMark = QByteArray::number(QCoreApplication::applicationPid()) + ':' + mark.toHex();
    data->setData(kDragMarkType, _writtenMark);
    return data;
}

std::optional<std::pair<int, int>> CityListModel::acceptedMove(const QMimeData* data, int row,
                                                               const QModelIndex& parent) const {
    // Only between rows (a drop onto a row is refused) and only into the user's list.
    if (!data || _controller->searching() || parent.isValid() || _written.isEmpty() ||
        !data->hasFormat(kDragType))
        return std::nullopt;
    // The data must be what this table wrote for the drag, naming a row of the list.
    const QByteArray bytes = data->data(kDragType);
    // Compared before unarchiving, so only bytes this model wrote are decoded.
    if (bytes != _written || data->data(kDragMarkType) != _writtenMark)
        return std::nullopt;
    const QVariant archived = unarchiveObject(bytes, QStringLiteral("root"));
    if (archived.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList rows = archived.toList();
    const int count = int(_controller->currentCities().size());
    bool isNumber = false;
    // Only the first row of the data is moved. An empty list or a value that is no number leaves
    // isNumber false and is refused.
    const int from = rows.isEmpty() ? -1 : rows.front().toInt(&isNumber);
    if (!isNumber || from < 0 || from >= count)
        return std::nullopt;
    // A negative row means the drop was not at a particular row, so the city goes to the end. With
    // three cities, dragging row 0 there gives the pair 0 and 3; 3 is allowed because it names the
    // gap after the last row.
    const int to = row < 0 ? count : row;
    if (to > count)
        return std::nullopt;
    return std::pair{from, to};
}

bool CityListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                    const QModelIndex& parent) const {
    // Uses the same test as the drop itself, so a position offered during the drag is judged by
    // the same rules on release.
    return acceptedMove(data, row, parent).has_value();
}

bool CityListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                 const QModelIndex& parent) {
    const auto move = acceptedMove(data, row, parent);
    if (!move)
        return false;
    // The move is already held as two numbers, so the remembered data can be cleared first. The
    // same drag then cannot be applied a second time.
    dragFinished();
    _controller->moveClock(move->first, move->second);
    return true;
}

void CityListModel::dragFinished() {
    _written.clear();
    _writtenMark.clear();
}

void CityListModel::rearrangeObjects() {
    // A full reset fits any change, including the switch between the two lists, which may differ
    // in every row. It also drops the selection and invalidates persistent indexes.
    beginResetModel();
    endResetModel();
}

// ---- ClockController ----

ClockController::ClockController(QWidget* container) : QObject(container), _model(new CityListModel(this)) {
    // One thread keeps searches in the order they were started.
    _searchQueue.setMaxThreadCount(1);
    _searchQueue.setObjectName(QStringLiteral("search"));

    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    _searchField = new QLineEdit(container);
    _searchField->setFont(controlFont(11));
    _searchField->setPlaceholderText(tr("Search for a city to add"));
    _searchField->setClearButtonEnabled(true);
    _searchField->setFixedHeight(22);
    layout->addWidget(_searchField);

    auto* table = new CityTable(container);
    _cityTable = table;
    // Set before the header is configured, because the resize modes below are given by column and
    // the columns exist only once there is a model.
    table->setModel(_model);
    table->setFont(controlFont(11));
    table->setItemDelegateForColumn(CityListModel::DeleteColumn, new ClockButtonDelegate(this));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->horizontalHeader()->setSectionResizeMode(CityListModel::NameColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(CityListModel::DeleteColumn, QHeaderView::Fixed);
    // Gives 31 points for the 19-point button.
    table->horizontalHeader()->resizeSection(CityListModel::DeleteColumn, ClockButtonCell::kSize + 12);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMouseTracking(true);
    table->setFrameShape(QFrame::NoFrame);
    table->setStyleSheet(
        QStringLiteral("QTableView { background: #fcfcfc; alternate-background-color: #f1f4f8;"
                       " selection-background-color: #3d80df; selection-color: white; }"));
    layout->addWidget(table, 1);
}

ClockController::~ClockController() {
    // Lets a running search finish before the members go. Results it has already posted find the
    // guarded pointer null and are discarded.
    _searchQueue.waitForDone();
}

void ClockController::awakeFromNib() {
    connect(_searchField, &QLineEdit::textChanged, this, [this] { search(); });
    QPointer<ClockController> self(this);
    const QString path = StatInterfaceTime::cityFilePath();
    // The job captures the path and a guarded pointer, not the controller itself, which may be
    // destroyed while the file is being read.
    QThreadPool::globalInstance()->start([self, path] {
        QList<CityEntry> available = readAvailableCities(path);
        QMetaObject::invokeMethod(
            qApp,
            [self, available = std::move(available)]() mutable {
                if (self)
                    self->citiesLoaded(std::move(available));
            },
            Qt::QueuedConnection);
    });
    // The rows are dragged to reorder the list; nothing but the table's own rows is taken.
    _cityTable->setDragEnabled(true);
    _cityTable->setAcceptDrops(true);
    _cityTable->viewport()->setAcceptDrops(true);
    _cityTable->setDropIndicatorShown(true);
    // A table view overwrites cells by default; turning that off makes a drop mean a gap between
    // rows, as acceptedMove requires.
    _cityTable->setDragDropOverwriteMode(false);
    _cityTable->setDragDropMode(QAbstractItemView::DragDrop);
    _cityTable->setDefaultDropAction(Qt::MoveAction);
}

void ClockController::loadCities() {
    // Does the same work as the background read, but the caller waits and has the lists when it
    // returns.
    citiesLoaded(readAvailableCities(StatInterfaceTime::cityFilePath()));
}

void ClockController::citiesLoaded(QList<CityEntry> available) {
    // Replaced first, since the lookups below search this list. Earlier pointers from cityWithID
    // become invalid here.
    _availableCities = std::move(available);
    _currentCities.clear();
    const QVariantList stored =
        OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("cities")).toList();
    for (const QVariant& value : stored) {
        bool ok = false;
        // Going through text accepts ids stored as numbers and as strings alike: 12 and " 12 "
        // both give 12. A value that is no number is skipped without stopping the rest.
        const int id = value.toString().trimmed().toInt(&ok);
        if (!ok)
            continue;
        // Ids the file lacks are left out (and stay stored until the next save).
        if (const CityEntry* city = cityWithID(id)) {
            CityEntry entry = listEntry(*city);
            // The size before appending is the index the entry is about to get.
            entry.position = int(_currentCities.size());
            _currentCities.append(entry);
        }
    }
    reloadTable();
    emit citiesChanged();
}

void ClockController::search() {
    const QString text = _searchField->text();
    if (text.isEmpty()) {
        // Clearing the flag is enough to end the search: matches still queued are dropped because
        // they check it, and cities() goes back to the user's list.
        _searching = false;
        reloadTable();
        emit citiesChanged();
        return;
    }
    const QString lowered = text.toLower();
    _searching = true;
    _searchTime = Clock::sharedClock()->now();
    // Numbers each search. If "lo" is number 1 and "lon" number 2, matches of number 1 that arrive
    // late no longer equal the current number and are ignored.
    const quint64 serial = ++_searchSerial;
    QPointer<ClockController> self(this);
    // A copy for the worker, so it never reads the member while the application's thread may
    // replace it.
    const QList<CityEntry> available = _availableCities;
    _searchQueue.start([self, serial, lowered, available] {
        QList<CityEntry> matches;
        for (const CityEntry& city : available) {
            // Matches only the beginning of the name, ignoring case: "lon" finds "London, United
            // Kingdom" but not "Barcelona, Spain".
            if (!city.name.toLower().startsWith(lowered))
                continue;
            CityEntry match = city;
            // The button offers to add the city; its id is what removeClock later passes on to
            // addClockWithIdentifier.
            match.cell = ClockButtonCell(city.id, ClockButtonCell::Add);
            matches.append(match);
            if (matches.size() > kMaximumMatches)
                break;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, serial, matches = std::move(matches)]() mutable {
                // An older search's matches are dropped.
                if (!self || serial != self->_searchSerial || !self->_searching)
                    return;
                self->_searchResults = std::move(matches);
                self->reloadTable();
                emit self->citiesChanged();
            },
            Qt::QueuedConnection);
    });
    // Waits for the matching only. The matches themselves are delivered by a queued call, so they
    // appear once control is back in the event loop, not when this method returns.
    _searchQueue.waitForDone();
}

void ClockController::addClockWithIdentifier(int identifier) {
    // Looks only in the latest search results, so an id that was not among them is ignored.
    const auto found = std::find_if(_searchResults.cbegin(), _searchResults.cend(),
                                    [identifier](const CityEntry& city) { return city.id == identifier; });
    if (found == _searchResults.cend())
        return;
    // Copies the match with the shorter list name and a delete button, leaving the search results
    // as they were.
    CityEntry entry = listEntry(*found);
    entry.position = int(_currentCities.size());
    _currentCities.append(entry);
    reloadTable();
    saveClocks();
    // The search ends: the list is shown again.
    const QSignalBlocker quiet(_searchField);
    _searchField->clear();
    search();
}

void ClockController::removeClockWithIdentifier(int identifier) {
    // Goes by id and not by row, so every entry with that id is removed. When none matches,
    // nothing is stored or announced.
    const qsizetype removed =
        _currentCities.removeIf([identifier](const CityEntry& city) { return city.id == identifier; });
    if (!removed)
        return;
    reloadTable();
    emit currentCitiesChanged();
    saveClocks();
}

void ClockController::removeClock(const ClockButtonCell& cell) {
    // The single entry point for the row buttons, whichever list is shown: the cell's mode tells
    // the two cases apart.
    if (cell.mode() == ClockButtonCell::Delete)
        removeClockWithIdentifier(cell.clockID());
    else
        addClockWithIdentifier(cell.clockID());
}

void ClockController::moveClock(int from, int to) {
    const int count = int(_currentCities.size());
    // The target may equal the count, which means the end of the list; the source may not, since
    // it has to be an existing row.
    if (from < 0 || from >= count || to < 0 || to > count)
        return;
    CityEntry entry = _currentCities.takeAt(from);
    // The target counts rows before the removal, so moving down has to allow for the gap left
    // behind. With A, B, C, D, moving 0 to 3 inserts at 2 and gives B, C, A, D; moving 3 to 1
    // inserts at 1 and gives A, D, B, C.
    _currentCities.insert(from >= to ? to : to - 1, entry);
    reloadTable();
    emit currentCitiesChanged();
    saveClocks();
}

void ClockController::saveClocks() {
    // Only the ids are stored, in list order; names and countries are looked up again in the city
    // file when the list is loaded.
    QVariantList ids;
    for (const CityEntry& city : _currentCities)
        ids.append(city.id);
    // Stored before the announcement, so a listener that reads the preference in response gets the
    // new list.
    OXTPreferences::sharedPrefs()->setObject(ids, QStringLiteral("cities"));
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusTimePreferencesChanged"),
        {{QStringLiteral("key"), QStringLiteral("cities")},
         {QStringLiteral("resetKey"), QStringLiteral("cities")}});
}

// The result points into the available cities and is valid only until that list is replaced. Null
// means the city file has no such id.
const CityEntry* ClockController::cityWithID(int identifier) const {
    for (const CityEntry& city : _availableCities)
        if (city.id == identifier)
            return &city;
    return nullptr;
}

QString ClockController::countryWithID(int identifier) {
    // The settings name these two in full; the menu uses the short forms.
    if (identifier == 75)
        return QStringLiteral("United Kingdom");
    if (identifier == 229)
        return QStringLiteral("United States");
    // The namespace must be written out: inside the class the plain name would find this method
    // and call it without end.
    return OXT_NS::countryWithID(identifier);
}

QString ClockController::stateWithID(int identifier) {
    // Qualified for the same reason as in countryWithID.
    return OXT_NS::stateWithID(identifier);
}

void ClockController::reloadTable() {
    // Positions follow the list's order, which is the order shown.
    for (int p = 0; p < _currentCities.size(); ++p)
        _currentCities[p].position = p;
    // Comes last, so the views read entries whose positions are already up to date.
    _model->rearrangeObjects();
}

} // namespace OXT_NS
