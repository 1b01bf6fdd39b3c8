/*
 * Checks how resolvePath() maps a path: "~" alone or before a slash becomes the home, an absolute
 * path gets the root in front with its trailing slash kept, and "~user" and relative paths come
 * back unchanged.
 */
#include "Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;

TEST(Paths, ResolvesHomeAndRootAndLeavesRelativePathsAlone) {
    test::ScopedHome scoped;
    struct Case {
        QString in, out;
    } cases[] = {
        {"~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
         scoped.home() + "/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"},
        {"~", scoped.home()},
        {"/Library/Application Support/Oxtal Menus 4/",
         scoped.root() + "/Library/Application Support/Oxtal Menus 4/"},
        {"relative/file", "relative/file"},
        {"~user/x", "~user/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvePath(c.in), c.out) << c.in.toStdString();
}

TEST(Paths, EmptyRootLeavesAbsolutePathsAsTheyAre) {
    test::ScopedHome scoped;
    // Set to empty, not removed: an empty root must put nothing in front.
    qputenv("OXTAL_ROOT", "");
    EXPECT_EQ(resolvePath("/Library/Logs/OxtalMenusDaemon.log"),
              QString("/Library/Logs/OxtalMenusDaemon.log"));
}
