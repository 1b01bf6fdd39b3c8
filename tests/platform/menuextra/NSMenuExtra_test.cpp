// The menu-extra base and the loading of bundles: several bundles built from the same shared
// sources load side by side into one process and share no type, symbol or instance.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "MenuExtraBundle.h"
#include "MenuExtraBundleReader.h"
#include "NSMenuExtra.h"
#include "NSMenuExtraView.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "StringTable.h"

#include <QDir>
#include <QMenu>
#include <QPointer>

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Reads the bundle's description, then creates its principal object from it. A failure at either
// step is recorded as a test failure and gives null, so a caller that goes on to use the object
// has to check it first. `read` is filled as soon as reading succeeds, even if creating the object
// then fails.
std::unique_ptr<NSMenuExtra> load(const QString& bundlePath, MenuExtraBundle* read = nullptr) {
    QString error;
    const auto bundle = readMenuExtraBundle(bundlePath, &error);
    // The fatal ASSERT form returns without a value, which a function returning a pointer cannot
    // do; hence EXPECT followed by an explicit return.
    EXPECT_TRUE(bundle.has_value()) << error.toStdString();
    if (!bundle)
        return nullptr;
    if (read)
        *read = *bundle;
    auto principal = createPrincipal(*bundle, &error);
    EXPECT_NE(principal, nullptr) << error.toStdString();
    return principal;
}

TEST(NSMenuExtra, KeepsItsViewLengthAndMenuState) {
    NSMenuExtra extra;
    int lengths = 0, views = 0;
    QObject::connect(&extra, &NSMenuExtra::lengthChanged, [&] { ++lengths; });
    QObject::connect(&extra, &NSMenuExtra::viewChanged, [&] { ++views; });
    MenuExtraBundle bundle;
    bundle.identifier = QStringLiteral("com.tolvane.Example");
    ASSERT_TRUE(extra.initWithBundle(bundle));
    EXPECT_EQ(extra.bundle().identifier, bundle.identifier);
    ASSERT_NE(extra.view(), nullptr);
    EXPECT_EQ(extra.view()->menuExtra(), &extra);
    // The counter was connected before initWithBundle, so this is the one signal for the view made
    // during set-up.
    EXPECT_EQ(views, 1);
    EXPECT_EQ(extra.menu(), nullptr);
    EXPECT_FALSE(extra.isMenuDown());

    // The same length twice: the signal must follow a change of the value, not each call, so the
    // count stays at 1.
    extra.setLength(20);
    extra.setLength(20);
    EXPECT_EQ(lengths, 1);
    EXPECT_EQ(extra.length(), 20);

    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    extra.view()->show();
    extra.popUpMenu(&menu);
    // popUpMenu returns while the menu is still open, with the flag already set, so the flag is
    // read at once. The window itself may appear only after some events have run, hence the wait
    // on the next line.
    EXPECT_TRUE(extra.isMenuDown());
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
    // The menu is hidden directly, without telling the extra, which must notice it and clear its
    // flag before hide() returns.
    menu.hide();
    EXPECT_FALSE(extra.isMenuDown());
}

// A Qt parent deletes its child widgets. Here the subview belongs to the unique_ptr, so the view
// has to unparent it before its own destruction, or the widget would be deleted twice.
TEST(NSMenuExtraView, LetsItsSubviewsGoInsteadOfDeletingThem) {
    auto subview = std::make_unique<QWidget>();
    {
        NSMenuExtraView view(QRect(0, 0, 30, 22), nullptr);
        view.addSubview(subview.get());
        EXPECT_EQ(subview->parentWidget(), &view);
        NSMenuExtraView::removeFromSuperview(subview.get());
        EXPECT_EQ(subview->parentWidget(), nullptr);
        // Added again after the explicit removal, so that the view still holds a child when it is
        // destroyed at the end of this block.
        view.addSubview(subview.get());
    }
    EXPECT_EQ(subview->parentWidget(), nullptr); // still alive, owned here
}

TEST(MenuExtraBundleReader, ReadsTheLayoutAndRefusesCodeOutsideTheBundle) {
    MenuExtraBundle bundle;
    auto principal = load(builtTestExtra(QStringLiteral("A")), &bundle);
    EXPECT_EQ(bundle.identifier, QStringLiteral("com.tolvane.OxtalMenusTestA"));
    EXPECT_TRUE(bundle.executablePath.endsWith(
        QLatin1String("OxtalMenusTestA.menu/Contents/MacOS/OxtalMenusTestA.so")));
    EXPECT_TRUE(bundle.resourcesPath().endsWith(QLatin1String("OxtalMenusTestA.menu/Contents/Resources")));
    // Every extra carries the string tables, in their language folders.
    MenuExtraBundle combined = *readMenuExtraBundle(builtCombinedExtra());
    EXPECT_EQ(combined.identifier, QStringLiteral("com.tolvane.OxtalMenusCombined"));
    // In the English tables the text equals the key, so each key listed here must map to itself.
    const std::pair<const char*, const char*> tables[] = {
        {"disks", "Disk Usage"}, {"general", "Hour"},   {"general", "24 Hours"},
        {"general", "7 Days"},   {"general", "5 Mins"}, {"general", "HISTORY"},
    };
    for (const auto& [name, key] : tables) {
        const auto table = readStringTable(combined.resourcesPath() +
                                           QStringLiteral("/en.lproj/%1.strings").arg(QLatin1String(name)));
        ASSERT_TRUE(table.has_value()) << name;
        EXPECT_EQ(table->value(QLatin1String(key)), QLatin1String(key)) << name << ": " << key;
    }

    ScopedHome home;
    const QString folder = home.root() + QStringLiteral("/Bad.menu");
    QString error;
    // This test has put nothing at that path yet; the reader must refuse it and also give a
    // reason.
    EXPECT_FALSE(readMenuExtraBundle(folder, &error));
    EXPECT_FALSE(error.isEmpty());

    struct Case {
        const char* info;
        const char* why;
    };
    const Case cases[] = {
        {"<dict><key>CFBundleExecutable</key><string>Bad</string></dict>", "no identifier"},
        {"<dict><key>CFBundleIdentifier</key><string>x</string><key>CFBundleExecutable</key>"
         "<string>../../elsewhere</string></dict>",
         "executable outside"},
        {"<dict><key>CFBundleIdentifier</key><string>x</string><key>CFBundleExecutable</key>"
         "<string>Missing</string></dict>",
         "no code"},
    };
    for (const Case& c : cases) {
        // The lists are written in turn to the same place under `~`, which is the folder that
        // home.home() names for the reader below.
        home.writeFile(QStringLiteral("~/Bad.menu/Contents/Info.plist"),
                       QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + c.info + "</plist>");
        EXPECT_FALSE(readMenuExtraBundle(home.home() + QStringLiteral("/Bad.menu"))) << c.why;
    }
}

TEST(MenuExtraBundles, PathsMustBeAbsoluteAndNameABundleFolder) {
    // Paths are judged after `.` and `..` are resolved. "/Library/Other/../Extras/A.menu" still
    // ends in a bundle name and is accepted in its short form.
    // "/Library/Extras/A.menu/../../../tmp/evil" climbs to the root and becomes "/tmp/evil", which
    // names no bundle. A bare ".menu" has no name before the suffix, and `~` is not expanded, so
    // that path counts as relative.
    const struct {
        const char* given;
        const char* used; // empty: refused
    } cases[] = {
        {"/Library/Extras/A.menu", "/Library/Extras/A.menu"},
        {"/Library//Extras/./A.menu/", "/Library/Extras/A.menu"},
        {"/Library/Other/../Extras/A.menu", "/Library/Extras/A.menu"},
        {"/Library/Extras/A.menu/../../../tmp/evil", ""},
        {"/Library/Extras/A.menu/..", ""},
        {"/../A.menu", ""},
        {"A.menu", ""},
        {"Extras/A.menu", ""},
        {"./A.menu", ""},
        {"~/A.menu", ""},
        {"/Library/Extras/.menu", ""},
        {"/Library/Extras/A.menus", ""},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so that a message from a refused path cannot carry over to an
        // accepted one.
        QString error;
        EXPECT_EQ(menuExtraBundlePath(QString::fromUtf8(c.given), &error), QString::fromUtf8(c.used))
            << c.given;
        // A message must be present exactly when the path is refused, which a row marks with an
        // empty `used`.
        EXPECT_EQ(error.isEmpty(), *c.used != '\0') << c.given;
    }
    // The reader refuses the same paths before it reads anything.
    ScopedHome home;
    QString error;
    // Resolved, this path names "Other" beside the bundle, without the suffix. The message checked
    // below belongs to the path check, which tells this refusal from one over missing contents.
    EXPECT_FALSE(
        readMenuExtraBundle(builtTestExtra(QStringLiteral("A")) + QStringLiteral("/../Other"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("names no menu extra bundle"))) << error.toStdString();
}

TEST(MenuExtraBundles, LoadedSideBySideShareNothing) {
    ScopedHome home;
    // Set up before any bundle loads, so no announcement can be missed. Locals are destroyed in
    // reverse order, so the extras go while the recorder and the scoped home still exist.
    NotificationRecorder recorder({QStringLiteral("OxtalMenusLoadedExtra")});
    auto a = load(builtTestExtra(QStringLiteral("A")));
    auto b = load(builtTestExtra(QStringLiteral("B")));
    auto combined = load(builtCombinedExtra());
    ASSERT_TRUE(a && b && combined);

    // Types: each bundle's classes live in its own namespace.
    EXPECT_STREQ(a->metaObject()->className(), "oxttesta::OxtalMenusTest");
    // className() includes the namespace, which is all that tells A's class from B's.
    EXPECT_STREQ(b->metaObject()->className(), "oxttestb::OxtalMenusTest");
    EXPECT_STREQ(combined->metaObject()->className(), "oxtcombined::OxtalMenusCombined");
    EXPECT_EQ(a->property("preferencesType").toString(), QStringLiteral("oxttesta::OXTPreferences"));
    EXPECT_EQ(b->property("preferencesType").toString(), QStringLiteral("oxttestb::OXTPreferences"));

    // Instances: every bundle has its own preference store and notification centres.
    for (const char* service : {"sharedPrefs", "localCenter", "distributedCenter"}) {
        const quintptr inA = a->property(service).value<quintptr>();
        const quintptr inB = b->property(service).value<quintptr>();
        // A property the object lacks reads as 0, so this makes sure A really reported an address
        // before it is compared with B's.
        EXPECT_NE(inA, 0u) << service;
        EXPECT_NE(inA, inB) << service;
    }
    // The bundle's store must also differ from the one linked into this test program.
    EXPECT_NE(a->property("sharedPrefs").value<quintptr>(), quintptr(OXTPreferences::sharedPrefs()));

    // Symbols: a bundle exports its entry point and nothing of the shared code.
    for (const QString& path : {builtTestExtra(QStringLiteral("A")), builtCombinedExtra()}) {
        const QString so = readMenuExtraBundle(path)->executablePath;
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so this looks
        // at the copy that load() brought in and never loads another. It still adds a reference,
        // which dlclose gives back.
        void* handle = dlopen(so.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        EXPECT_NE(dlsym(handle, OXT_MENU_EXTRA_ENTRY_NAME), nullptr);
        for (const char* hidden :
             {"_ZN8oxttesta13OXTPreferences11sharedPrefsEv",
              "_ZN11oxtcombined13OXTPreferences11sharedPrefsEv", "_ZN11oxtcombined18OxtalMenusCombinedC1Ev"})
            EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
        dlclose(handle);
    }

    // And each runs on its own: both announce themselves under their words.
    ASSERT_TRUE(a->initWithBundle(*readMenuExtraBundle(builtTestExtra(QStringLiteral("A")))));
    ASSERT_TRUE(b->initWithBundle(*readMenuExtraBundle(builtTestExtra(QStringLiteral("B")))));
    // Both extras post under the same notification name, so the word is what shows that each of
    // them has spoken.
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("testa")));
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusLoadedExtra"), QStringLiteral("testb")));
    EXPECT_EQ(a->word(), QStringLiteral("testa"));
    EXPECT_EQ(a->length(), 24);
    // The two extras that were initialised are told to unload before their pointers destroy them;
    // `combined` was not given initWithBundle here and gets no such call.
    a->willUnload();
    b->willUnload();
}

} // namespace
