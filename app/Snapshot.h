#pragma once

// Pictures of the preferences window for a reviewer, and the tour of the window's states they
// show: every section ("<layout>.png" in lower case: general.png, cpu.png, ...), the help popover
// ("popover.png"; "<layout>-popover.png" where a section shows help of its own), the options of
// every item of the menu-bar strips that has options ("<layout>-options-<item code>.png"), the
// clock format editors ("time-format-editor.png", "time-world-format-editor.png") and the fan
// speed sets editor ("sensors-fan-sets.png") in the overlay, the overlay with the tips
// ("overlay.png") and the about window ("about.png").

#include "OXTNamespace.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace OXT_NS {

class Oxtal_MenusAppDelegate;

// One state of the window: its name (the picture's, without ".png") and the windows that show
// it, from the bottom up (the main window, then the popover when one is open).
struct WindowState {
    QString name;
    QList<QWidget*> windows;
};

// Builds the window of `delegate` as the pictures show it: set up without the running phase (no
// installation check, no question, no observers), the overlay over it, on its first section.
void buildWindowForPictures(Oxtal_MenusAppDelegate* delegate);

// Brings the window of `delegate` (built for pictures and shown) into each state in turn and hands the state
// to `visit` once its fades and slides have ended; `visit` answers false to end the tour. Answers
// false when a state could not be reached.
bool visitWindowStates(Oxtal_MenusAppDelegate* delegate,
                       const std::function<bool(const WindowState&)>& visit);

// The state's windows drawn offscreen over each other at their places, on a clear ground as wide
// as they reach together.
QImage pictureOf(const WindowState& state);

// The files written; *ok false when one could not be written.
QStringList writeSnapshots(Oxtal_MenusAppDelegate* delegate, const QString& folder, bool* ok = nullptr);

} // namespace OXT_NS
