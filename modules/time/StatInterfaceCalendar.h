#pragma once

// The month calendar at the top of the date and time dropdown: six weeks of days with an optional
// column of week numbers, the weekday names, the month's title between two arrows, today's mark,
// the day the user clicked, a dot on every day with calendar events, and the event rows of the
// selected day (today's while none is clicked) for the dropdown to show below it.
//
// Dates are wall-clock seconds (CalendarMath.h) in the local zone; the first weekday and the
// names come from the locale. Both are the system's unless a test sets others; the time is the
// shared clock's. Events come from the shared calendar collector. Main thread only.

#include "OXTNamespace.h"

#include "CalendarMath.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidgetAction;

namespace OXT_NS {

class StatInterfaceEventItem;
struct CalEvent;

// An occurrence as the calendar tells them apart: its event's UID and its start.
using OccurrenceKey = std::pair<QString, qint64>;

// A day cell's view: the day number (its label) and, when the day has events and events are
// shown, a dot whose look follows the cell's mode.
class StatInterfaceCalendarCellView : public StatInterfaceView {
    Q_OBJECT
public:
    enum Mode { ShownMonth = 0, Selected = 1, TodayNotSelected = 2, OtherMonth = 3 };
    using StatInterfaceView::StatInterfaceView;

    bool drawDot() const { return _drawDot; }
    void setDrawDot(bool drawDot) { _drawDot = drawDot; }
    int mode() const { return _mode; }
    void setMode(int mode) { _mode = mode; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _drawDot = false;
    int _mode = ShownMonth;
};

// One day of the grid (or, for the week column, only its label).
class StatInterfaceCalendarCell {
public:
    // Loads the layout "StatInterfaceCalendarCell". The view goes with the cell until the
    // calendar places it.
    StatInterfaceCalendarCell();
    ~StatInterfaceCalendarCell();
    StatInterfaceCalendarCell(const StatInterfaceCalendarCell&) = delete;
    StatInterfaceCalendarCell& operator=(const StatInterfaceCalendarCell&) = delete;

    StatInterfaceCalendarCellView* view() const { return _view; }
    StatInterfaceTextField* label() const { return _label; }

    qint64 date = 0;    // wall-clock start of the day
    qint64 endDate = 0; // and of the next
    int type = 0;       // 0 the shown month, 1 another month, 2 today
    std::vector<CalEvent> events;
    std::vector<std::unique_ptr<StatInterfaceEventItem>> upcomingEventItems;

    // Sets the view's dot to whether the day has events, and redraws it.
    void updateEvents();

private:
    QPointer<StatInterfaceCalendarCellView> _view;
    QPointer<StatInterfaceTextField> _label;
};

// The arrows beside the title: the image, or its pressed image while pressed.
class StatInterfaceCalendarArrow : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    void setImages(const QImage& image, const QImage& pressed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image, _pressed;
};

// The month's title, drawn with a light shadow one point below it.
class StatInterfaceCalendarTitle : public StatInterfaceTextField {
    Q_OBJECT
public:
    using StatInterfaceTextField::StatInterfaceTextField;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StatInterfaceCalendarDelegate {
public:
    virtual ~StatInterfaceCalendarDelegate() = default;
    // The event rows of the selected day changed.
    virtual void updateEvents() = 0;
};

class StatInterfaceCalendar : public StatInterfaceFlippedView {
    Q_OBJECT
public:
    static constexpr int kWidth = 271;
    static constexpr int kHeight = 234;
    // The rows of the selected day's events at most: a full working day of meetings, and few
    // enough (12 rows of 18 points) that the moon, the summary and the world clocks below them
    // stay on the screen whatever a calendar holds. Later events of the day are left out.
    static constexpr qsizetype kMostEventRows = 12;

    explicit StatInterfaceCalendar(const QRect& frame = QRect(0, 0, kWidth, kHeight),
                                   QWidget* parent = nullptr);
    ~StatInterfaceCalendar() override;

    // Set-up, in this order: the title strip, the delegate, the cells.
    void loadControls();
    void loadCells();

    void updateCalendar();
    void updateMonth();
    void updateHeaders();
    void updateWeeks();
    void updateColors();
    // Fetches the events of the grid (wall-clock bounds) and gives each day its own.
    void updateEvent(qint64 start, qint64 end);
    void updateUpcomingEvents();

    void previousMonth() { selectMonthByAddingDays(-1); }
    void nextMonth() { selectMonthByAddingDays(1); }
    // Moves the shown month by `n` months (months, whatever the name says).
    void selectMonthByAddingDays(int n);
    // 00:00 of the first day of the current month.
    qint64 monthStartDate() const;

    bool showWeeks() const { return _showWeeks; }
    void setShowWeeks(bool showWeeks);
    bool isTodaySelected() const { return _selectedIndex == -1; }
    const QList<QWidgetAction*>& upcomingEventsItems() const { return _upcomingEventsItems; }
    int lastDay() const { return _lastDay; }
    void setLastDay(int day) { _lastDay = day; }
    StatInterfaceCalendarDelegate* delegate() const { return _delegate; }
    void setDelegate(StatInterfaceCalendarDelegate* delegate) { _delegate = delegate; }

    // What the tests and the dropdown look at.
    qint64 shownMonth() const { return _shownMonth; }
    int todayIndex() const { return _todayIndex; }
    int selectedIndex() const { return _selectedIndex; }
    const StatInterfaceCalendarCell& cell(int index) const { return *_cells[index]; }
    const StatInterfaceCalendarCell& weekCell(int row) const { return *_weekCells[row]; }
    StatInterfaceTextField* headerCell(int index) const { return _headerCells[index]; }
    StatInterfaceTextField* monthName() const { return _monthName; }
    QWidget* controls() const { return _controls; }

    // The local zone and the locale; the system's while none is set.
    QTimeZone timeZone() const;
    void setTimeZone(const std::optional<QTimeZone>& zone) { _zone = zone; }
    QLocale locale() const { return _locale ? *_locale : QLocale(); }
    void setLocale(const std::optional<QLocale>& locale) { _locale = locale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qint64 wallNow() const;
    void layoutControls();
    void placeLabels(int y);
    void moveToMonth(qint64 monthStart);

    QPointer<QWidget> _controls;
    QPointer<StatInterfaceCalendarTitle> _monthName;
    QPointer<StatInterfaceCalendarArrow> _previousMonthButton;
    QPointer<StatInterfaceCalendarArrow> _nextMonthButton;
    std::array<std::unique_ptr<StatInterfaceCalendarCell>, MonthGrid::kDays> _cells;
    std::array<QPointer<StatInterfaceTextField>, 8> _headerCells;
    std::array<std::unique_ptr<StatInterfaceCalendarCell>, 6> _weekCells;
    QList<QWidgetAction*> _upcomingEventsItems;
    StatInterfaceCalendarDelegate* _delegate = nullptr;
    qint64 _shownMonth = 0;
    int _todayIndex = -1;
    int _selectedIndex = -1;
    int _lastDay = 0;
    bool _showWeeks = false;
    bool _cellsLoaded = false;
    std::optional<QTimeZone> _zone;
    std::optional<QLocale> _locale;
};

} // namespace OXT_NS
