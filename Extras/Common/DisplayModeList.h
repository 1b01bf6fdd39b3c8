#pragma once

// A module's menu-bar items as its preference lists them: integer item codes joined by ","
// from left to right ("" for none). Every module view reads its list through here, so that all
// of them treat odd entries alike.

#include "OXTNamespace.h"

#include <QList>
#include <QString>

namespace OXT_NS {

// The code that names no item: what an entry that is not a number stands for.
constexpr int kNoDisplayItem = -1;

// The listed codes in order. An empty entry (as in "0,,2" or "") is no entry at all; an entry
// that is not a number is kNoDisplayItem, which draws nothing and takes no room. Entries past
// kMostStripItems (PreferenceLists.h) are ignored, and the log says so once.
QList<int> displayModeCodes(const QString& list);

// A menu-bar history graph of width w shows the last w + 1 live samples, and a live history
// holds 602: a stored width (from the preference file, edited by hand or by a newer version)
// is kept within 0 and 601, so that the graph never reads past the history.
constexpr int kMaximumMenubarGraphWidth = 601;
int clampedMenubarGraphWidth(qint64 storedWidth);

} // namespace OXT_NS
