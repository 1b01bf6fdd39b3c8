/*
 * Checks which Qt messages isPlatformNote() picks out for dropping: level, beginning and wording
 * must all fit, so a message that misses on one of them is kept.
 */
#include "PlatformNotes.h"

#include <gtest/gtest.h>

namespace oxt {
namespace {

TEST(PlatformNotes, OnlyThePlugInsNotesAreDropped) {
    struct Case {
        QtMsgType type;
        const char* message;
        bool dropped;
    };
    // The setParent! row shares its opening words and its level with the dropped ones and is still
    // kept, so matching on "This plugin does not support" alone would be too broad. The empty
    // message must be kept as well.
    const Case cases[] = {
        {QtWarningMsg, "This plugin does not support propagateSizeHints()", true},
        {QtWarningMsg, "This plugin does not support raise()", true},
        {QtWarningMsg, "This plugin does not support lower()", true},
        {QtWarningMsg, "This plugin does not support grabbing the keyboard", true},
        {QtWarningMsg, "This plugin does not support grabbing the mouse", true},
        // The same words at another level, or within another message, are someone else's.
        {QtCriticalMsg, "This plugin does not support raise()", false},
        {QtDebugMsg, "This plugin does not support grabbing the keyboard", false},
        {QtWarningMsg, "menubar-server: This plugin does not support raise()", false},
        {QtWarningMsg, "This plugin does not support setParent!", false},
        {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /tmp/x", false},
        {QtWarningMsg, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlatformNote(c.type, QString::fromLatin1(c.message)), c.dropped) << c.message;
}

} // namespace
} // namespace oxt
