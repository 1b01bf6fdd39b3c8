#pragma once

// Notes that Qt's headless platform plug-in prints whenever a window asks for something it has no
// use for (size hints, raising, keyboard and mouse grabs). A menu bar drawn to pictures and every
// view test ask for those all the time; the notes say nothing to anyone. Everything else Qt says,
// and the system log, passes untouched.

#include "OXTNamespace.h"

#include <QString>
#include <QtGlobal>

namespace OXT_NS {

// True for the plug-in's notes about operations it does not support.
bool isPlatformNote(QtMsgType type, const QString& message);

// Installs a message handler that drops those notes and hands every other message on to the
// handler that was there before. Once per process, before the application object.
void dropPlatformNotes();

// Whether a desktop session is there to show windows on (DISPLAY or WAYLAND_DISPLAY).
bool hasDisplay();
// Chooses the headless plug-in, unless QT_QPA_PLATFORM names one, for a program asked for
// pictures ("--snapshot" among its arguments) or started without a display: pictures never
// flash a window on a desktop. Before the application object.
void useHeadlessPlatformWhenNeeded(int argc, char** argv);

} // namespace OXT_NS
