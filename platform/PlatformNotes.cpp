/*
 * Keeps two process-wide settings, the Qt message handler and QT_QPA_PLATFORM; a message is either
 * dropped by filteringHandler or passed down the chain.
 */
#include "PlatformNotes.h"

#include <QStringList>

#include <cstdio>

namespace OXT_NS {

namespace {

QtMessageHandler previousHandler = nullptr;

void filteringHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isPlatformNote(type, message))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    // Reached while previousHandler is null; qFormatLogMessage adds no line end, hence the '\n'.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool isPlatformNote(QtMsgType type, const QString& message) {
    if (type != QtWarningMsg)
        return false;
    static const QStringList notes = {
        QStringLiteral("This plugin does not support propagateSizeHints()"),
        QStringLiteral("This plugin does not support raise()"),
        QStringLiteral("This plugin does not support lower()"),
        QStringLiteral("This plugin does not support grabbing the keyboard"),
        QStringLiteral("This plugin does not support grabbing the mouse"),
        QStringLiteral("This plugin does not support setting window opacity"),
    };
    // Whole-string, case-sensitive match: a note with any extra text still gets through.
    return notes.contains(message);
}

void dropPlatformNotes() {
    // The static initialiser runs once, even across threads. A second install would save
    // filteringHandler as its own previousHandler and recurse without end.
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(filteringHandler);
        return true;
    }();
    (void)installed;
}

bool hasDisplay() {
    // A variable set to an empty string counts as no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void useHeadlessPlatformWhenNeeded(int argc, char** argv) {
    bool snapshot = false;
    // Only the exact argument counts: "--snapshot=x" does not.
    for (int i = 1; i < argc; ++i)
        snapshot = snapshot || QByteArray(argv[i]) == "--snapshot";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (snapshot || !hasDisplay()))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace OXT_NS
