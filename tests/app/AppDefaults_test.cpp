// The application's own defaults file: a damaged or hostile one is set aside once with a log
// line, and the defaults start afresh; a write that fails says so.

#include "AppDefaults.h"
#include "PropertyList.h"

#include "support/HostileFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

TEST(AppDefaults, ADamagedOrHostileFileIsSetAsideOnceWithALogLine) {
    std::vector<HostileFile> files = hostilePropertyListFiles();
    files.push_back({"a truncated list", HostilePlace::Contents,
                     propertyListData(QVariantMap{{"firstrun", true}}).left(40)});
    for (const HostileFile& file : files) {
        SCOPED_TRACE(file.name);
        ScopedHome home;
        const QString path = AppDefaults::filePath();
        ASSERT_TRUE(placeHostileFile(path, file));
        CapturedLog log;
        {
            AppDefaults defaults;
            EXPECT_FALSE(defaults.objectForKey("firstrun").isValid());
            defaults.setBool(true, "sentDiagnostics");
            EXPECT_TRUE(defaults.synchronize());
        }
        EXPECT_EQ(log.contents().count(path + " was damaged and has been set aside as " + path + ".corrupt-"),
                  1)
            << log.contents().toStdString();
        const QStringList asides =
            QDir(QFileInfo(path).path())
                .entryList({QFileInfo(path).fileName() + ".corrupt-*"}, QDir::System | QDir::Files);
        EXPECT_EQ(asides.size(), 1);
        // The next start reads the new file and says nothing more.
        AppDefaults again;
        EXPECT_TRUE(again.boolForKey("sentDiagnostics"));
        EXPECT_EQ(log.contents().count("was damaged"), 1);
    }
}

TEST(AppDefaults, AWriteThatFailsSaysSo) {
    ScopedHome home;
    // The folder cannot be made: a plain file sits where it belongs.
    home.writeFile("~/Library", "not a folder");
    CapturedLog log;
    AppDefaults defaults;
    defaults.setBool(true, "firstrun");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(log.contents().count("The application's defaults could not be written"), 1)
        << log.contents().toStdString();
}
