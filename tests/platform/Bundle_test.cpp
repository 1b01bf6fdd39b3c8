/*
 * Covers the way from code to its resources: an address leads to the code file that holds it, the
 * code file's path to a bundle, and the bundle to its localised files. The resources override is
 * static and outlives the bundle objects, so the test that sets it also clears it. The user's
 * languages are matched by a free function on plain lists, with no bundle involved.
 */
#include "Bundle.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <plist/plist.h>

using namespace oxt;

// A code file in Contents/MacOS gives the folder above Contents as the bundle. The daemon's,
// outside such a layout, gives its own folder for both paths.
TEST(Bundle, LayoutFollowsFromTheCodeFile) {
    struct Case {
        QString codeFile, bundle, resources;
    } cases[] = {
        {"/Library/Application Support/Oxtal Menus 4/OxtalMenusCPU.menu/Contents/MacOS/libOxtalMenusCPU.so",
         "/Library/Application Support/Oxtal Menus 4/OxtalMenusCPU.menu",
         "/Library/Application Support/Oxtal Menus 4/OxtalMenusCPU.menu/Contents/Resources"},
        {"/Applications/Oxtal Menus.app/Contents/MacOS/OxtalMenus", "/Applications/Oxtal Menus.app",
         "/Applications/Oxtal Menus.app/Contents/Resources"},
        {"/usr/local/bin/OxtalMenusDaemon", "/usr/local/bin", "/usr/local/bin"},
    };
    for (const auto& c : cases) {
        const Bundle bundle = Bundle::bundleWithCodeFile(c.codeFile);
        EXPECT_EQ(bundle.bundlePath(), c.bundle);
        EXPECT_EQ(bundle.resourcePath(), c.resources);
    }
    EXPECT_FALSE(Bundle::bundleWithCodeFile({}).isValid());
}

TEST(Bundle, AddressNamesTheProgramOrTheLibraryThatHoldsIt) {
    // Static, so that it lies in the program's own image; a local would be on the stack, which no
    // code file holds.
    static const int inThisProgram = 0;
    EXPECT_EQ(codeFileContaining(&inThisProgram),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(Bundle::bundleContaining(&inThisProgram).bundlePath(), QCoreApplication::applicationDirPath());

    const QString library = codeFileContaining(reinterpret_cast<const void*>(&plist_new_dict));
    EXPECT_TRUE(QFileInfo(library).fileName().startsWith("libplist")) << library.toStdString();
    EXPECT_TRUE(codeFileContaining(nullptr).isEmpty());
}

TEST(Bundle, LocalizationsAndResourcesComeFromTheOverriddenFolder) {
    Bundle::setResourcesOverride(test::fixturePath("l10n/Resources"));
    const Bundle bundle = Bundle::bundleWithCodeFile("/nowhere/X.menu/Contents/MacOS/libX.so");
    EXPECT_EQ(bundle.localizations(), (QStringList{"de", "en", "fr"}));
    EXPECT_EQ(bundle.pathForResource("time", "strings", "fr"),
              test::fixturePath("l10n/Resources/fr.lproj/time.strings"));
    EXPECT_EQ(bundle.pathForResource("time.strings", {}, "fr"),
              bundle.pathForResource("time", "strings", "fr"));
    EXPECT_TRUE(bundle.pathForResource("time", "strings", "de").isEmpty());
    EXPECT_TRUE(bundle.pathForResource("de.lproj", {}).isEmpty()); // a folder is no resource
    // The bundle made under the override answers from its own path once this is cleared, so the
    // override is consulted on each call and not stored in the bundle.
    Bundle::setResourcesOverride({});
    EXPECT_EQ(bundle.resourcePath(), QString("/nowhere/X.menu/Contents/Resources"));
    EXPECT_TRUE(bundle.localizations().isEmpty());
}

TEST(Bundle, PreferredLocalizationFollowsTheUserLanguages) {
    const QStringList bundle{"English", "German", "de_CH", "fr", "pt", "pt_BR", "zh-Hant"};
    struct Case {
        QStringList languages;
        QString first;
    } cases[] = {
        {{"fr", "de"}, "fr"},        {{"de-DE", "de"}, "German"},
        {{"de-CH"}, "de_CH"},        {{"pt-BR", "pt"}, "pt_BR"},
        {{"pt-PT", "pt"}, "pt"},     {{"PT_br"}, "pt_BR"},
        {{"zh-Hant-TW"}, "zh-Hant"}, {{"sv-SE", "sv", "fr"}, "fr"},
        {{"ja-JP"}, "English"}, // nothing matches: the development localisation
        {{"C"}, "English"},          {{"en-US", "en"}, "English"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredLocalizationsFrom(bundle, c.languages).value(0), c.first)
            << c.languages.join(",").toStdString();

    // The order is the user's, not the bundle's. Both de and de-AT lead to German, which is listed
    // once, at the earlier place.
    EXPECT_EQ(preferredLocalizationsFrom(bundle, {"sv", "de", "fr", "de-AT"}), (QStringList{"German", "fr"}));
    // With no match, English steps in only where the bundle has it, even if it is not listed
    // first.
    EXPECT_TRUE(preferredLocalizationsFrom({"de", "fr"}, {"ja"}).isEmpty());
    EXPECT_EQ(preferredLocalizationsFrom({"de", "en"}, {"ja"}), QStringList{"en"});
}
