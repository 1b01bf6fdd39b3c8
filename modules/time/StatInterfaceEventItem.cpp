#include "StatInterfaceEventItem.h"

#include "CalendarMath.h"
#include "DotView.h"
#include "OXTMenuItemUtilities.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include "ui_StatInterfaceCalendarEvent.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>

namespace OXT_NS {

namespace {

constexpr int kRightMargin = 15;
constexpr int kTimePadding = 10;
constexpr int kRowFontSize = 11;
// Far more characters than a row can show; a longer title is cut to these before it is measured,
// so a title of megabytes costs what a short one does.
constexpr qsizetype kMostTitleCharacters = 256;

// The title on one line, no longer than a row can hold.
QString rowTitle(const QString& title) {
    qsizetype length = std::min(title.size(), kMostTitleCharacters);
    // Never half of a character written as two.
    if (length < title.size() && length > 0 && title.at(length - 1).isHighSurrogate())
        --length;
    QString text = title.left(length);
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    if (length < title.size())
        text += QChar(0x2026);
    return text;
}

void setRowFont(QWidget* field, bool bold) {
    QFont font = field->font();
    font.setPixelSize(kRowFontSize);
    font.setBold(bold);
    field->setFont(font);
}

} // namespace

StatInterfaceEventItem::StatInterfaceEventItem() {
    auto view = std::make_unique<StatInterfaceView>();
    Ui::StatInterfaceCalendarEvent ui;
    ui.setupUi(view.get());
    _view = view.get();
    _name = ui.name;
    _time = ui.time;
    _dot = ui.dot;
    setRowFont(_name, false);
    setRowFont(_time, true);
    _name->setDefaultColor(QColor(0x33, 0x33, 0x33));
    _time->setDefaultColor(QColor(0x77, 0x77, 0x7a));
    awakeFromNib(_view);
    _menuitem = OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(view));
}

StatInterfaceEventItem::~StatInterfaceEventItem() = default;

void StatInterfaceEventItem::updateWithEvent(const CalEvent* event, const QTimeZone& zone,
                                             const QLocale& locale) {
    if (!event || !_view)
        return;
    const qint64 s = wallClockSeconds(event->startDate, zone);
    const qint64 e = wallClockSeconds(event->endDate, zone);
    _time->setStringValue(eventTimeText(_start, _end, s, e, event->isAllDay, locale));

    const int width = _view->width();
    const int w = int(QFontMetricsF(_time->font()).horizontalAdvance(_time->text())) + kTimePadding;
    const QRect time = _time->geometry();
    _time->setGeometry(width - kRightMargin - w, time.y(), w, time.height());
    const QRect name = _name->geometry();
    const int nameWidth = std::max(0, width - name.x() - kRightMargin - w);
    _name->setGeometry(name.x(), name.y(), nameWidth, name.height());
    // A title longer than its room ends in "…" rather than running under the time.
    _name->setStringValue(
        QFontMetrics(_name->font()).elidedText(rowTitle(event->title), Qt::ElideRight, nameWidth));
    if (event->calendar)
        _dot->setColor(event->calendar->color);
}

} // namespace OXT_NS
