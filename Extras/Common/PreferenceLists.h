#pragma once

// Lists read from the preferences hold what the settings panes put there: an entry per item a
// module can show. A hand-edited or hostile file may hold millions, which would build millions
// of bar items or menu rows; so a reader takes the entries up to a bound, ignores the others,
// and the log says so once per list and process.

#include "OXTNamespace.h"

#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

namespace OXT_NS {

// Items of a menu-bar strip or of the combined extra's lists: the panes write each item kind at
// most once, and the largest catalogue has nine.
inline constexpr qsizetype kMostStripItems = 16;
// Chosen sensors, chosen volumes, world-clock cities and fan speed sets: more than a menu bar or
// a menu has room for.
inline constexpr qsizetype kMostChosenItems = 64;

// The entries of a list joined by "," (as QString::split gives them, empty ones left out when
// `skipEmpty`), the first `most` of them; the rest of the text is not split. `name` names the
// list in the log line.
QStringList boundedCommaList(QStringView text, qsizetype most, const char* name, bool skipEmpty = false);
// The first `most` elements of a stored array (as QVariant::toList gives it), or of a list.
QVariantList boundedList(const QVariant& value, qsizetype most, const char* name);
QStringList boundedList(QStringList list, qsizetype most, const char* name);
// Says once per `name` that the list holds more than `most` entries and the others are ignored.
void noteListCut(const char* name, qsizetype most);

} // namespace OXT_NS
