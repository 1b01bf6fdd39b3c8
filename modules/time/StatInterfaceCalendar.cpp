/*
 * Fills a fixed grid of day cells from the shown month and paints it with week numbers, weekday
 * names, event dots and the selection. loadControls() picks the first month to show and
 * loadCells() builds the grid; until both have run, updateCalendar() has nothing useful to fill. A
 * refresh sets the dates first, then colours, events and event rows, because each step reads what
 * an earlier one stored. Clicks change _selectedIndex, which colours, rows and background share;
 * -1 means today stands selected. Grid times are wall-clock seconds, turned into instants only to
 * fetch events.
 */
#include "StatInterfaceCalendar.h"

#include "CalendarRecurrence.h"
#include "CalendarStatCollector.h"
#include "Clock.h"
#include "OXTPreferences.h"
#include "StatInterfaceEventItem.h"
#include "TLVImage.h"

#include "ui_StatInterfaceCalendar.h"
#include "ui_StatInterfaceCalendarCell.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

// Column k starts at 34 * k and a header is 33 wide, so the last one, k = 7, ends at 238 + 33 =
// 271, which is kWidth.
constexpr int kCellStep = 34;
constexpr int kRowStep = 32;
constexpr int kGridTop = 42;
constexpr int kHeaderTop = 25;
// The same as kCellStep, so leaving out the week column moves the background by exactly one column
// and it still lines up with the day cells.
constexpr int kWeekColumn = 34;
// Day numbers sit at the top of their cell, above the dot; without dots they come down to the
// middle.
constexpr int kLabelWithDots = 0;
// Counted upwards from the bottom of the cell, as placeLabels() converts it, so a lower number
// puts the label lower.
constexpr int kLabelWithoutDots = -5;

const QString kShowEventsKey = QStringLiteral("CalendarShowEvents");

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Asked afresh at each paint and each refresh: a changed preference hides the dots at the next
// repaint, but labels move and events are fetched only at the next updateCalendar().
bool showEvents() {
    return OXTPreferences::sharedPrefs()->boolForKey(kShowEventsKey);
}

QImage image(const QString& name) {
    return OXTPreferences::sharedPrefs()->imageNamed(name);
}

QFont pixelFont(const QString& family, int size, bool bold) {
    QFont font(family);
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

} // namespace

// ---- a day cell

void StatInterfaceCalendarCellView::paintEvent(QPaintEvent*) {
    // The preference is tested here as well because updateCalendar() leaves _drawDot as it was
    // when events are switched off.
    if (!_drawDot || !showEvents())
        return;
    QPainter painter(this);
    QImage dot;
    float alpha = 1;
    switch (_mode) {
    case Selected:
        dot = image(QStringLiteral("stats-calendar-event-selected.tiff"));
        break;
    case TodayNotSelected:
        dot = image(QStringLiteral("stats-calendar-event-today.tiff"));
        break;
    case OtherMonth:
        alpha = 0.5;
        dot = image(QStringLiteral("stats-calendar-event.tiff"));
        break;
    // Takes in ShownMonth and, since the mode is a plain int, a value outside the enum too.
    default:
        dot = image(QStringLiteral("stats-calendar-event.tiff"));
    }
    // The point is given from the cell's bottom left, so the conversion needs the heights of both
    // the dot and the cell.
    drawAtPoint(painter, dot, unflippedPoint(QPointF(13, 6), dot.height(), height()), alpha);
}

StatInterfaceCalendarCell::StatInterfaceCalendarCell() {
    auto view = std::make_unique<StatInterfaceCalendarCellView>();
    Ui::StatInterfaceCalendarCell ui;
    ui.setupUi(view.get());
    _label = ui.label;
    _label->setFont(pixelFont(QStringLiteral("Helvetica"), 12, true));
    // Clicks go to the calendar, which knows which day is where.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    awakeFromNib(view.get());
    // From here on the QPointer only watches the view. The unique_ptr held it so that an exception
    // during set-up would not leak it.
    _view = view.release(); // see the destructor
}

StatInterfaceCalendarCell::~StatInterfaceCalendarCell() {
    // The calendar's members are destroyed before QWidget deletes its children, so a placed view
    // is still alive here and has a parent. Deleting is left to that parent; only a view that was
    // never placed is deleted here.
    if (_view && !_view->parentWidget())
        delete _view.data();
}

void StatInterfaceCalendarCell::updateEvents() {
    if (!_view)
        return;
    _view->setDrawDot(!events.empty());
    _view->update();
}

// ---- the title strip

void StatInterfaceCalendarArrow::setImages(const QImage& image, const QImage& pressed) {
    _image = image;
    _pressed = pressed;
    update();
}

void StatInterfaceCalendarArrow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a pressed image the normal one stays up while the button is down.
    const QImage& shown = isDown() && !_pressed.isNull() ? _pressed : _image;
    const QPointF origin((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    // Rounded down to whole pixels so the image is not smeared: 9 pixels in a width of 16 would
    // start at 3.5 and start at 3 instead.
    drawAtPoint(painter, shown, QPointF(std::floor(origin.x()), std::floor(origin.y())));
}

void StatInterfaceCalendarTitle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QRect box = contentsRect();
    // The shadow goes first so that the text drawn after it lies on top.
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.3f));
    painter.drawText(box.translated(0, 1), int(alignment()), text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(box, int(alignment()), text());
}

// ---- the calendar

StatInterfaceCalendar::StatInterfaceCalendar(const QRect& frame, QWidget* parent)
    : StatInterfaceFlippedView(frame, parent) {}

StatInterfaceCalendar::~StatInterfaceCalendar() {
    // The cells' views are children of the calendar and go with it; the cells only refer to them.
}

QTimeZone StatInterfaceCalendar::timeZone() const {
    return _zone ? *_zone : QTimeZone::systemTimeZone();
}

// The fraction of a second is dropped, not rounded, so 23:59:59.9 still counts as the old day.
qint64 StatInterfaceCalendar::wallNow() const {
    return wallClockSeconds(qint64(std::floor(Clock::sharedClock()->now())), timeZone());
}

qint64 StatInterfaceCalendar::monthStartDate() const {
    return monthStartOf(wallNow());
}

void StatInterfaceCalendar::loadControls() {
    auto controls = new QWidget(this);
    Ui::StatInterfaceCalendar ui;
    ui.setupUi(controls);
    _controls = controls;
    _monthName = ui.monthName;
    _previousMonthButton = ui.previousMonthButton;
    _nextMonthButton = ui.nextMonthButton;
    _monthName->setFont(pixelFont(QStringLiteral("Helvetica"), 13, false));
    _monthName->setDefaultColor(QColor::fromRgbF(0.349f, 0.349f, 0.349f));
    // A click on the title falls through to the calendar, where mousePressEvent() compares it with
    // the title's rectangle.
    _monthName->setAttribute(Qt::WA_TransparentForMouseEvents);
    _previousMonthButton->setImages(image(QStringLiteral("stats-calendar-arrow-left.tiff")),
                                    image(QStringLiteral("stats-calendar-arrow-left-down.tiff")));
    _nextMonthButton->setImages(image(QStringLiteral("stats-calendar-arrow-right.tiff")),
                                image(QStringLiteral("stats-calendar-arrow-right-down.tiff")));
    connect(_previousMonthButton, &QAbstractButton::clicked, this, [this] { previousMonth(); });
    connect(_nextMonthButton, &QAbstractButton::clicked, this, [this] { nextMonth(); });
    // Applies a setShowWeeks() made before the strip existed, when layoutControls() could only
    // return.
    layoutControls();
    _shownMonth = monthStartDate();
    _upcomingEventsItems.clear();
    updateMonth();
}

void StatInterfaceCalendar::loadCells() {
    for (int i = 0; i < MonthGrid::kDays; ++i) {
        _cells[i] = std::make_unique<StatInterfaceCalendarCell>();
        StatInterfaceCalendarCellView* view = _cells[i]->view();
        view->setParent(this);
        // Column 0 is left for the week numbers. Index 9 is row 1, third day, so it goes to x = 34
        // * 3 = 102 and y = 42 + 32 = 74.
        view->move(kCellStep * (i % 7 + 1), kGridTop + kRowStep * (i / 7));
        // Needed because setParent() hides a widget.
        view->show();
    }
    for (int k = 0; k < 8; ++k) {
        auto header = new StatInterfaceTextField(this);
        header->setGeometry(kCellStep * k, kHeaderTop, 33, 16);
        header->setAlignment(Qt::AlignCenter);
        header->setFont(pixelFont(QStringLiteral("Helvetica"), 10, true));
        header->setDefaultColor(rgb(0.682, 0.682, 0.706));
        header->setAttribute(Qt::WA_TransparentForMouseEvents);
        header->show();
        _headerCells[k] = header;
    }
    // Set once here, since updateHeaders() fills only columns 1 to 7.
    _headerCells[0]->setStringValue(QStringLiteral("WK"));
    for (int r = 0; r < 6; ++r) {
        _weekCells[r] = std::make_unique<StatInterfaceCalendarCell>();
        StatInterfaceCalendarCellView* view = _weekCells[r]->view();
        view->setParent(this);
        view->move(0, kGridTop + kRowStep * r);
        _weekCells[r]->label()->setFont(pixelFont(QStringLiteral("Helvetica"), 10, true));
        _weekCells[r]->label()->setDefaultColor(rgb(0.486, 0.69, 0.867));
        view->show();
    }
    // Must come before updateHeaders(), which returns at once while this is false.
    _cellsLoaded = true;
    _selectedIndex = -1;
    updateHeaders();
}

void StatInterfaceCalendar::setShowWeeks(bool showWeeks) {
    _showWeeks = showWeeks;
    layoutControls();
    update();
}

void StatInterfaceCalendar::layoutControls() {
    if (!_controls)
        return;
    // Only the horizontal extent changes; the vertical place and height stay as the layout gave
    // them. Without weeks the strip starts at 34 and is 271 - 34 = 237 wide.
    const QRect strip = _controls->geometry();
    if (_showWeeks)
        _controls->setGeometry(0, strip.y(), kWidth, strip.height());
    else
        _controls->setGeometry(kWeekColumn, strip.y(), kWidth - kWeekColumn, strip.height());
}

void StatInterfaceCalendar::updateCalendar() {
    if (!_cellsLoaded)
        return;
    const MonthGrid grid = monthGrid(_shownMonth, wallNow(), firstWeekdayOf(locale()));
    // Stored before updateColors() and updateUpcomingEvents(), which both read it.
    _todayIndex = grid.todayIndex;
    for (int i = 0; i < MonthGrid::kDays; ++i) {
        StatInterfaceCalendarCell& cell = *_cells[i];
        cell.date = grid.days[i].date;
        cell.endDate = grid.days[i].endDate;
        cell.type = grid.days[i].type;
        cell.label()->setStringValue(QString::number(grid.days[i].day));
    }
    // Reads the cell dates set in the loop above, so it cannot move ahead of it.
    updateWeeks();
    updateColors();
    if (!showEvents()) {
        CalendarStatCollector::sharedCalendarCollector()->clear();
        placeLabels(kLabelWithoutDots);
        update();
        return;
    }
    // Runs before updateUpcomingEvents(), which builds its rows from the events this hands to the
    // cells.
    updateEvent(_cells.front()->date, _cells.back()->endDate);
    updateUpcomingEvents();
    // Told last, so the delegate finds the new rows already in upcomingEventsItems().
    if (_delegate)
        _delegate->updateEvents();
    placeLabels(kLabelWithDots);
    update();
}

void StatInterfaceCalendar::placeLabels(int y) {
    const auto place = [y](StatInterfaceCalendarCell& cell) {
        StatInterfaceTextField* label = cell.label();
        const QRectF frame =
            unflippedRect(QRectF(label->x(), y, label->width(), label->height()), cell.view()->height());
        label->move(label->x(), int(frame.y()));
    };
    for (auto& cell : _cells)
        place(*cell);
    // The week numbers move with the days, so each row stays on one line.
    for (auto& cell : _weekCells)
        place(*cell);
}

void StatInterfaceCalendar::updateMonth() {
    if (_monthName)
        _monthName->setStringValue(
            locale().toString(wallClockDate(_shownMonth), QStringLiteral("MMMM yyyy")));
}

void StatInterfaceCalendar::updateHeaders() {
    if (!_cellsLoaded)
        return;
    const QLocale here = locale();
    // The C locale (no language set at all) names days in English, and its narrow names are digits.
    const bool english =
        here.language() == QLocale::C || QLocale::languageToCode(here.language()) == QLatin1String("en");
    const int first = firstWeekdayOf(here);
    for (int k = 1; k <= 7; ++k) {
        // The first weekday counts from 1 for Sunday. With Monday first it is 2: k = 1 gives 1,
        // Monday, and k = 7 gives (1 + 6) % 7 = 0, Sunday.
        const int symbol = (first - 1 + k - 1) % 7; // 0 Sunday
        // Qt numbers days from Monday 1 to Sunday 7, so Sunday's 0 becomes 7.
        const int qtDay = symbol == 0 ? 7 : symbol;
        const QString name = english ? here.dayName(qtDay, QLocale::ShortFormat).toUpper()
                                     : here.dayName(qtDay, QLocale::NarrowFormat);
        _headerCells[k]->setStringValue(name);
    }
}

void StatInterfaceCalendar::updateWeeks() {
    const int first = firstWeekdayOf(locale());
    for (int r = 0; r < 6; ++r) {
        // A row takes the number of the week its first day falls in; the grid and the count use
        // the same first weekday.
        const int week = weekOfYear(wallClockDate(_cells[r * 7]->date), first);
        _weekCells[r]->label()->setStringValue(QString::number(week));
    }
}

void StatInterfaceCalendar::updateColors() {
    for (int i = 0; i < MonthGrid::kDays; ++i) {
        StatInterfaceCalendarCell& cell = *_cells[i];
        int mode;
        QColor color;
        // The order of the tests is the priority: selected, then today, then another month. Today
        // counts as selected only while no other day is picked, so at most one cell gets this
        // look.
        if ((i == _todayIndex && _selectedIndex == -1) || i == _selectedIndex) {
            mode = StatInterfaceCalendarCellView::Selected;
            color = Qt::white;
        } else if (i == _todayIndex) {
            mode = StatInterfaceCalendarCellView::TodayNotSelected;
            color = rgb(0.067, 0.663, 0.969);
        } else if (cell.type == 1) {
            mode = StatInterfaceCalendarCellView::OtherMonth;
            color = rgb(0.812, 0.812, 0.827);
        } else {
            mode = StatInterfaceCalendarCellView::ShownMonth;
            color = rgb(0.584, 0.58, 0.612);
        }
        cell.view()->setMode(mode);
        cell.label()->setDefaultColor(color);
        cell.view()->update();
    }
}

void StatInterfaceCalendar::updateEvent(qint64 start, qint64 end) {
    const QTimeZone zone = timeZone();
    CalendarStatCollector* collector = CalendarStatCollector::sharedCalendarCollector();
    // The collector works in instants, so the wall-clock bounds are converted in the calendar's
    // zone.
    collector->fetchEventsBetweenDates(instantOfWallClock(start, zone), instantOfWallClock(end, zone));

    for (auto& cell : _cells)
        cell->events.clear();
    // One zone for all the events: it keeps the spans between its changes it was asked about.
    const SystemCalendarZone local(zone);
    // What each day lists already, by occurrence.
    std::array<QSet<OccurrenceKey>, MonthGrid::kDays> listed;
    const qint64 gridStart = _cells.front()->date;
    const auto dayIndex = [gridStart](qint64 wallClock) {
        const qint64 offset = wallClock - gridStart;
        // Division rounds towards zero, so a negative remainder takes one off more. An hour before
        // the grid, -3600 / 86400 is 0 and becomes -1, not the first day.
        return offset / kSecondsPerDay - (offset % kSecondsPerDay < 0 ? 1 : 0);
    };
    for (const CalEvent& event : collector->events()) {
        // The UID is half of the occurrence key, so an event without one could not be told apart.
        if (event.title.isEmpty() || event.uid.isEmpty())
            continue;
        const qint64 es = local.wallClockOf(event.startDate);
        const qint64 ee = local.wallClockOf(event.endDate);
        // Only the days from the one before its start to the one after its end can hold it.
        const qint64 first = std::max<qint64>(0, dayIndex(es) - 1);
        // An end before the start counts as the start. For an event wholly outside the grid, first
        // exceeds last and the loop does not run; ending on day -3, for example, gives last = -2.
        const qint64 last = std::min<qint64>(MonthGrid::kDays - 1, dayIndex(std::max(es, ee)) + 1);
        for (qint64 i = first; i <= last; ++i) {
            StatInterfaceCalendarCell& cell = *_cells[size_t(i)];
            // Adding a fixed day length is right here because these are wall-clock seconds, in
            // which a day with a clock change is as long as the others.
            if (!eventFallsOnDay(es, ee, cell.date, cell.date + kSecondsPerDay))
                continue;
            // Occurrences of a repeating event can share a UID, so the start is part of the key.
            // The sets are per day: an event of several days is listed on each, but a duplicate
            // only once on any of them.
            const OccurrenceKey key(event.uid, event.startDate);
            if (listed[size_t(i)].contains(key))
                continue;
            listed[size_t(i)].insert(key);
            cell.events.push_back(event);
        }
    }
    // Done for the whole grid, so a day that lost its last event loses its dot too.
    for (auto& cell : _cells)
        cell->updateEvents();
}

void StatInterfaceCalendar::updateUpcomingEvents() {
    // Emptied before rows are erased below, so the list does not keep pointers to the menu items
    // of rows that are gone.
    _upcomingEventsItems.clear();
    const int index = _selectedIndex == -1 ? _todayIndex : _selectedIndex;
    if (!_cellsLoaded || index < 0 || index >= MonthGrid::kDays)
        return;
    StatInterfaceCalendarCell& cell = *_cells[index];
    if (cell.events.empty())
        return;
    const QTimeZone zone = timeZone();
    const QLocale here = locale();
    const double now = Clock::sharedClock()->now();
    QHash<OccurrenceKey, StatInterfaceEventItem*> rows;
    // Rows from the last call are marked as gone until an event claims them again; those still
    // unclaimed are erased at the end.
    for (auto& row : cell.upcomingEventItems) {
        row->setExists(false);
        rows.insert(OccurrenceKey(row->uuid(), row->occurrence()), row.get());
    }
    for (const CalEvent& event : cell.events) {
        // Today's list leaves out what is over; a day picked by hand shows all of it.
        if (_selectedIndex == -1 && event.endDate < now)
            continue;
        // Tested after finished events are skipped, so they use up no rows: of 15 events today
        // with 5 over, the other 10 all show.
        if (_upcomingEventsItems.size() >= kMostEventRows)
            break;
        // A row already made for this occurrence is used again, so its menu item stays the same
        // object; value() gives null when there is none.
        StatInterfaceEventItem* row = rows.value(OccurrenceKey(event.uid, event.startDate));
        if (!row) {
            cell.upcomingEventItems.push_back(std::make_unique<StatInterfaceEventItem>());
            row = cell.upcomingEventItems.back().get();
            row->setUuid(event.uid);
            row->setOccurrence(event.startDate);
            rows.insert(OccurrenceKey(event.uid, event.startDate), row);
        }
        row->setExists(true);
        // The day's bounds go in before updateWithEvent(), which words the time relative to them.
        row->setStart(cell.date);
        row->setEnd(cell.endDate);
        _upcomingEventsItems.append(row->menuitem());
        row->updateWithEvent(&event, zone, here);
    }
    // Every row put in the list above was marked as existing, so nothing listed is destroyed.
    std::erase_if(cell.upcomingEventItems, [](auto& row) { return !row->exists(); });
}

void StatInterfaceCalendar::selectMonthByAddingDays(int n) {
    moveToMonth(addMonths(_shownMonth, n));
}

void StatInterfaceCalendar::moveToMonth(qint64 monthStart) {
    // Set first, as both updates below read it.
    _shownMonth = monthStart;
    updateCalendar();
    updateMonth();
    update();
}

void StatInterfaceCalendar::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    for (int i = 0; _cellsLoaded && i < MonthGrid::kDays; ++i) {
        if (!_cells[i]->view()->geometry().contains(at))
            continue;
        // A click on today is stored as -1, not as its index, so today's list goes on leaving out
        // finished events. With today at 17, clicking 17 stores -1 and clicking 18 stores 18.
        _selectedIndex = i == _todayIndex ? -1 : i;
        updateColors();
        update();
        updateUpcomingEvents();
        if (_delegate)
            _delegate->updateEvents();
    }
    // The title is a child of the strip, so its rectangle is mapped into the calendar's
    // coordinates before the test.
    if (_monthName && QRect(_monthName->mapTo(this, QPoint(0, 0)), _monthName->size()).contains(at)) {
        // Cleared before moving, so the refresh colours today as selected and builds today's rows.
        _selectedIndex = -1;
        moveToMonth(monthStartDate());
    }
}

void StatInterfaceCalendar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_showWeeks)
        drawAtPoint(painter, image(QStringLiteral("stats-calendar-weeks.tiff")), QPointF(0, 0));
    else
        drawAtPoint(painter, image(QStringLiteral("stats-calendar.tiff")), QPointF(kWeekColumn, 0));
    if (!_cellsLoaded)
        return;
    // The mark starts one pixel up and left of its cell: for cell 0 at (34, 42) that is (33, 41).
    // The cells are child widgets and paint over it.
    const auto origin = [this](int i) { return QPointF(_cells[i]->view()->pos()) - QPointF(1, 1); };
    if (_selectedIndex >= 0 && _selectedIndex < MonthGrid::kDays)
        drawAtPoint(painter, image(QStringLiteral("stats-calendar-day-selected.tiff")),
                    origin(_selectedIndex));
    // Today's mark needs today in the grid; with a negative index nothing is drawn.
    if (_todayIndex >= 0 && _selectedIndex == -1)
        drawAtPoint(painter, image(QStringLiteral("stats-calendar-today-selected.tiff")),
                    origin(_todayIndex));
}

} // namespace OXT_NS
