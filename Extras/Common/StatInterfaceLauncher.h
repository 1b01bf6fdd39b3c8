#pragma once

// What the launcher buttons of the dropdowns start, by tag. The system's own tools have no
// counterpart at the same place on this desktop, so each tag lists the programs that do the same
// job, best first; the first one found on PATH is started, by argument vector. Tag 4 is the
// preferences application of this system. A tag with nothing installed has no command, and its
// button shows disabled.

#include "OXTNamespace.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace OXT_NS {

struct LauncherCommand {
    QString program; // a name looked up on PATH, or a full path
    QStringList arguments;
    bool operator==(const LauncherCommand&) const = default;
};

struct LauncherTarget {
    int tag;
    QString standsFor; // the system tool or pane it replaces, for the reader
    QList<LauncherCommand> candidates;
    QStringList iconNames; // icon theme names, best first
    QString ownIcon;       // our image in the shared resource bundle, for a theme that has none
};

// The one list of launcher targets.
const QList<LauncherTarget>& launcherTargets();

// The calendar application's tag (the date and time dropdown's button).
inline constexpr int kCalendarLauncherTag = 10;

// The calendar folder the calendar store reads, resolved.
QString calendarFolderPath();

// The location of the preferences application, as the system names it.
QString preferencesApplicationPath();

// The command the tag starts now: the first candidate installed (its program resolved to a full
// path), or nothing for an unknown tag or when none is installed.
std::optional<LauncherCommand> launcherCommandForTag(int tag);
// The icon of the tag's target: the first of its names the desktop's icon theme has, else our own
// from the shared resource bundle (a desktop without an icon theme still shows its buttons),
// looked up when the icon is first drawn or asked about; null for an unknown tag.
QIcon launcherIconForTag(int tag);
// Starts the tag's command detached. False (with a log line) when there is none or it cannot start.
bool launchTag(int tag);

} // namespace OXT_NS
