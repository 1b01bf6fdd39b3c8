// The combined extra with test modules: which modules exist, where their views sit in the bar,
// what its menu holds, how it follows list changes, and how a failed load is reported.

#include "TestModule.h"
#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "NotificationCenter.h"
#include "OXTBatteryModule.h"
#include "OXTCPUModule.h"
#include "OXTDiskModule.h"
#include "OXTMemoryModule.h"
#include "OXTMenuExtra.h"
#include "OXTModule.h"
#include "OXTNetworkModule.h"
#include "OXTPreferences.h"
#include "OXTSensorsModule.h"
#include "OXTTimeModule.h"
#include "OxtalCombinedIconView.h"
#include "OxtalMenusCombined.h"
#include "PropertyList.h"
#include "StatInterfaceView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Both lists are comma-separated module keys: the first for the modules in the bar, the second for
// those in the menu. Their order is the order of display.
const QString kBarList = QStringLiteral("CombinedMenubarDisplayMode");
const QString kMenuList = QStringLiteral("CombinedDropdownDisplayMode");
const QString kLoaded = QStringLiteral("OxtalMenusLoadedExtra");
const QString kUnloaded = QStringLiteral("OxtalMenusUnloadedExtra");
const QString kCombinedChange = QStringLiteral("OxtalMenusCombinedDisplayChange");
const QString kGlobalChange = QStringLiteral("OxtalMenusGlobalDisplayChange");

// Indexed by the key's number. The first entry only fills place 0, as keys begin at 1.
const QStringList kNames = {QString(),
                            QStringLiteral("CPU"),
                            QStringLiteral("Memory"),
                            QStringLiteral("Disk Usage"),
                            QStringLiteral("Network"),
                            QStringLiteral("Sensors"),
                            QStringLiteral("Battery"),
                            QStringLiteral("Time")};

// The combined extra with a test module for every key "1" to "7".
class TestCombined : public OxtalMenusCombined {
public:
    std::map<QString, TestModuleOptions> options; // by key; unset keys get the defaults below
    QStringList created;                          // keys, in order of creation
    QStringList events;                           // "key:hook"

    std::unique_ptr<OXTModule> moduleForKey(const QString& key) override {
        const int number = key.toInt();
        // Converting the number back and comparing it with the key rejects other spellings: "07"
        // gives 7, whose text is "7". Such keys go to the base class, which decides about them.
        if (QString::number(number) != key || number < 1 || number > 7)
            return OxtalMenusCombined::moduleForKey(key);
        // Options set by a test are taken whole, so the numbered name and width do not fill in
        // what it left out. Without options, key 4 becomes "Network" with a width of 24.
        TestModuleOptions chosen = options.count(key) ? options[key] : TestModuleOptions{};
        if (!options.count(key)) {
            chosen.name = kNames[number];
            chosen.width = 20 + number;
        }
        // Set last, so it replaces a hook given in the options. It writes into this object's
        // events, which are destroyed before the base class's _modules; that is why the destructor
        // empties the modules itself.
        chosen.onHook = [this, key](const QString& hook) { events << key + QLatin1Char(':') + hook; };
        // Recorded before the module is set up, so a module that raises in its set-up is listed
        // too.
        created << key;
        return OXTModule::create<TestModule>(this, chosen);
    }

    // The modules' hooks report into this object: let them go while it is whole.
    ~TestCombined() override { _modules.clear(); }

    // Null means that the key has no module, which tests use to see that one was dropped. The cast
    // holds because the modules in the map come from moduleForKey() above.
    TestModule* module(const QString& key) const {
        auto found = modules().find(key);
        return found == modules().end() ? nullptr : static_cast<TestModule*>(found->second.get());
    }
};

// A bare change notice for calling reloadModules() directly, which does its work before returning
// and needs no waiting for the bus.
Notification change() {
    Notification note;
    note.name = kCombinedChange;
    return note;
}

class CombinedExtraTest : public ::testing::Test {
protected:
    void SetUp() override {
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
    }
    void TearDown() override {
        // An extra that a test has already unloaded, or that unloaded itself after a failure, must
        // not be unloaded a second time.
        if (extra && extra->state() != OXTMenuExtra::State::Unloaded &&
            extra->state() != OXTMenuExtra::State::Failed)
            extra->willUnload();
        extra.reset();
        OXTPreferences::resetSharedPrefs();
    }

    // Call this before launch() or before a reload, as those are the moments when the lists are
    // read.
    void lists(const QString& bar, const QString& menu) {
        writeExtrasPreferences(home, {{kBarList, bar}, {kMenuList, menu}});
    }

    // Creates the extra as the menu-bar server does and lets it load.
    void launch(std::map<QString, TestModuleOptions> options = {}) {
        extra = std::make_unique<TestCombined>();
        // The options must be in place before initialisation, because the load that follows
        // creates the modules from them.
        extra->options = std::move(options);
        ASSERT_TRUE(extra->initWithBundle(MenuExtraBundle{}));
        // These are the provisional sizes. The load runs later from the event loop, and only then
        // does the extra take its real width.
        EXPECT_EQ(extra->length(), 20);
        EXPECT_EQ(extra->view()->size(), QSize(20, 22));
        // Waits for any state after Created, so the same helper serves loads that are meant to
        // fail; the test checks which state was reached.
        ASSERT_TRUE(waitUntil([&] { return extra->state() != OXTMenuExtra::State::Created; }));
    }

    QStringList menuTitles() const {
        QStringList titles;
        const auto actions = extra->menu()->actions();
        for (QAction* action : actions) {
            auto* viewItem = qobject_cast<QWidgetAction*>(action);
            // Both casts may give null: a plain action has no widget, and a summary row's widget
            // is no header. Headers are put in brackets, so "[CPU]" and "CPU" tell the two apart.
            auto* header = viewItem ? qobject_cast<HeaderView*>(viewItem->defaultWidget()) : nullptr;
            titles << (header ? QStringLiteral("[%1]").arg(header->title()) : action->text());
        }
        return titles;
    }

    ScopedHome home;
    // Declared before the extra, so it is already listening when the extra announces its load and
    // is destroyed after it.
    NotificationRecorder recorder{{kLoaded, kUnloaded}};
    std::unique_ptr<TestCombined> extra;
};

TEST_F(CombinedExtraTest, FreshUserSeesThePlaceholderAndNoItemsEnabled) {
    launch();
    EXPECT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
    EXPECT_TRUE(extra->modules().empty());
    EXPECT_TRUE(extra->created.isEmpty());
    // The placeholder's 17 points take the place of the provisional 20.
    EXPECT_EQ(extra->length(), 17);
    EXPECT_EQ(extra->view()->size(), QSize(17, 22));
    ASSERT_NE(extra->iconView(), nullptr);
    EXPECT_EQ(extra->iconView()->parentWidget(), extra->view());
    EXPECT_EQ(extra->iconView()->geometry(), QRect(0, 0, 17, 22));
    EXPECT_EQ(menuTitles(), QStringList{QStringLiteral("No Items Enabled")});
    EXPECT_EQ(extra->AXDescription(), QStringLiteral("Oxtal menus Combined"));
    // The announcement travels over the notification centre and may arrive later than the state
    // change, hence the wait.
    EXPECT_TRUE(recorder.waitFor(kLoaded, QStringLiteral("combined")));

    // The placeholder artwork is drawn 2 points above the bottom: dark glyph pixels inside,
    // nothing on the two rows at each end.
    QImage picture(extra->view()->size(), QImage::Format_ARGB32);
    // Starting from full transparency, a pixel's alpha shows whether anything was drawn there.
    picture.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise count as ink on
    // every row.
    extra->view()->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    int inked = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 17; ++x) {
            const bool ink = qAlpha(picture.pixel(x, y)) > 128;
            if (y < 2 || y >= 20) {
                EXPECT_FALSE(ink) << x << "," << y;
            }
            inked += ink;
        }
    }
    // An empty picture would pass the checks on the end rows, so a minimum of dark pixels proves
    // that the glyph is there.
    EXPECT_GT(inked, 20);
}

TEST_F(CombinedExtraTest, ThePlaceholderItemComesFromTheGeneralTable) {
    // Has to exist before the launch, so that the extra looks its texts up in the marked tables. A
    // text written directly into the code would appear without the mark.
    const MarkedStringTables tables;
    launch();
    EXPECT_EQ(menuTitles(), QStringList{MarkedStringTables::marked(QStringLiteral("No Items Enabled"))});
}

TEST_F(CombinedExtraTest, ThePlaceholderTurnsWhiteWhileTheMenuIsDown) {
    launch();
    // Gives the brightest grey among nearly opaque pixels. Soft glyph edges are left out because
    // their colour says little about the artwork's own.
    auto lightest = [&] {
        QImage picture(17, 22, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        extra->iconView()->render(&picture, QPoint(), QRegion(), {});
        int best = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 17; ++x)
                if (qAlpha(picture.pixel(x, y)) > 200)
                    best = std::max(best, qGray(picture.pixel(x, y)));
        return best;
    };
    EXPECT_LT(lightest(), 100);
    extra->view()->show();
    // Opening the menu is what changes the state: dark artwork stays under 100, white artwork goes
    // over 200.
    extra->popUpMenu(extra->menu());
    ASSERT_TRUE(extra->isMenuDown());
    EXPECT_GT(lightest(), 200);
    // Closes the menu before the fixture unloads the extra it belongs to.
    extra->menu()->hide();
}

TEST_F(CombinedExtraTest, BarAndMenuListsLayOutTheirModulesInOrder) {
    lists(QStringLiteral("4,1"), QStringLiteral("1,2"));
    launch();
    ASSERT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
    // The bar list is gone through first, then the menu list adds what is still missing: 4 and 1,
    // then only 2, because 1 exists already.
    EXPECT_EQ(extra->created, (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("2")}));

    TestModule* network = extra->module(QStringLiteral("4"));
    TestModule* cpu = extra->module(QStringLiteral("1"));
    TestModule* memory = extra->module(QStringLiteral("2"));
    ASSERT_TRUE(network && cpu && memory);
    EXPECT_EQ(network->view()->geometry(), QRect(0, 0, 24, 22));
    EXPECT_EQ(cpu->view()->geometry(), QRect(28, 0, 21, 22)); // 24 + 4-point gap
    // 24 for the network, the gap of 4 and 21 for the CPU.
    EXPECT_EQ(extra->length(), 49);
    EXPECT_EQ(extra->view()->size(), QSize(49, 22));
    // The placeholder leaves the view as soon as a module has something to show in the bar.
    EXPECT_EQ(extra->iconView()->parentWidget(), nullptr);

    // Key 2 is in the menu list only: the module exists, but its view does not belong to the bar.
    EXPECT_TRUE(memory->exists());
    EXPECT_FALSE(memory->menubar());
    EXPECT_NE(memory->view()->parentWidget(), extra->view());
    EXPECT_TRUE(network->menubar() && cpu->menubar());
    EXPECT_EQ(network->key(), 4);
    EXPECT_EQ(memory->key(), 2);

    // The menu follows its own list, so the CPU comes first here although it is second in the bar.
    // Each module adds a header and then its item.
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("[CPU]"), QStringLiteral("CPU"),
                                         QStringLiteral("[MEMORY]"), QStringLiteral("Memory")}));
    EXPECT_EQ(extra->menu()->actions().at(1), cpu->menuItem());
    EXPECT_EQ(cpu->menuItem()->menu(), cpu->menu());

    // Each new module went through its hooks in this order.
    EXPECT_EQ(network->hooks,
              (QStringList{QStringLiteral("loadViewWithExtra"), QStringLiteral("setup"),
                           QStringLiteral("loadNotifications"), QStringLiteral("loadCombinedMode"),
                           QStringLiteral("combinedView")}));
}

// A module whose set-up left its menu for later gets its item when the combined menu is first
// asked for, before any frame: the item made from the built menu, in its place.
TEST_F(CombinedExtraTest, AMenuLeftForLaterIsInTheCombinedMenuAskedForEarly) {
    // The late module is last in the menu list, so its item must land at index 3 and not simply
    // where an early module would be.
    lists(QStringLiteral("1"), QStringLiteral("2,1"));
    TestModuleOptions later;
    later.name = QStringLiteral("CPU");
    later.menuLater = true;
    launch({{QStringLiteral("1"), later}});
    TestModule* cpu = extra->module(QStringLiteral("1"));
    ASSERT_TRUE(cpu);
    // To be checked before menuTitles(), because that asks for the menu and so builds the pending
    // interface.
    EXPECT_TRUE(cpu->interfacePending());
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("[MEMORY]"), QStringLiteral("Memory"),
                                         QStringLiteral("[CPU]"), QStringLiteral("CPU")}));
    EXPECT_EQ(extra->menu()->actions().at(3), cpu->menuItem());
    // loadCombinedMode runs twice: the first time there is no menu to make an item from, and the
    // second time, after buildInterface, combinedView follows.
    EXPECT_EQ(cpu->hooks, (QStringList{QStringLiteral("loadViewWithExtra"), QStringLiteral("setup"),
                                       QStringLiteral("loadNotifications"),
                                       QStringLiteral("loadCombinedMode"), QStringLiteral("buildInterface"),
                                       QStringLiteral("loadCombinedMode"), QStringLiteral("combinedView")}));
}

TEST_F(CombinedExtraTest, UnknownEmptyAndRepeatedKeysAreSkipped) {
    struct Case {
        const char* bar;
        const char* menu;
        QStringList created;
        QStringList titles;
        int length;
    };
    // In the first row 0 and 8 are out of range and x is no number, which leaves key 1 and a
    // length of 21. In the second, "07" and " 7" are not the text "7", and a module shown only in
    // the menu keeps the placeholder's 17. In the third, a key repeated within a list or across
    // both gives one module.
    const Case cases[] = {
        {"0,8,x,,1", "", {QStringLiteral("1")}, {QStringLiteral("No Items Enabled")}, 21},
        {"", ",7,07, 7,9", {QStringLiteral("7")}, {QStringLiteral("[TIME]"), QStringLiteral("Time")}, 17},
        {"2,2",
         "2,3,2",
         {QStringLiteral("2"), QStringLiteral("3")},
         {QStringLiteral("[MEMORY]"), QStringLiteral("Memory"), QStringLiteral("[DISK USAGE]"),
          QStringLiteral("Disk Usage")},
         22},
        {",", ",", {}, {QStringLiteral("No Items Enabled")}, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("bar '%1' menu '%2'")
                         .arg(QLatin1String(c.bar), QLatin1String(c.menu))
                         .toStdString());
        lists(QLatin1String(c.bar), QLatin1String(c.menu));
        launch();
        EXPECT_EQ(extra->created, c.created);
        EXPECT_EQ(menuTitles(), c.titles);
        EXPECT_EQ(extra->length(), c.length);
        // The next pass replaces the extra, and TearDown only sees the last one, so each is
        // unloaded here.
        extra->willUnload();
    }
}

TEST_F(CombinedExtraTest, AKeyInOneListShowsOnlyThere) {
    lists(QStringLiteral("3"), QStringLiteral("5"));
    launch();
    TestModule* disks = extra->module(QStringLiteral("3"));
    TestModule* sensors = extra->module(QStringLiteral("5"));
    ASSERT_TRUE(disks && sensors);
    EXPECT_TRUE(disks->menubar());
    EXPECT_EQ(disks->view()->parentWidget(), extra->view());
    EXPECT_FALSE(sensors->menubar());
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("[SENSORS]"), QStringLiteral("Sensors")}));
    // 20 + 3 for the disks alone; the sensors are in the menu and add nothing to the bar.
    EXPECT_EQ(extra->length(), 23);
}

TEST_F(CombinedExtraTest, ModulesOfWidthZeroLeaveThePlaceholder) {
    lists(QStringLiteral("1,2"), QString());
    TestModuleOptions none;
    none.width = 0;
    launch({{QStringLiteral("1"), none}, {QStringLiteral("2"), none}});
    // The modules exist even though they show nothing; the placeholder depends on the width in the
    // bar, not on the number of modules.
    EXPECT_EQ(extra->modules().size(), 2u);
    EXPECT_EQ(extra->length(), 17);
    EXPECT_EQ(extra->iconView()->parentWidget(), extra->view());

    // Between two modules that show something, one of width 0 leaves a single gap.
    lists(QStringLiteral("1,2,3"), QString());
    launch({{QStringLiteral("2"), none}});
    // 21 + 4 = 25, and 25 + 23 = 48. A second gap for the empty module would give 29 and 52.
    EXPECT_EQ(extra->module(QStringLiteral("3"))->view()->x(), 25);
    EXPECT_EQ(extra->length(), 48);
}

TEST_F(CombinedExtraTest, RemovingAKeyFromBothListsDropsItsModule) {
    lists(QStringLiteral("4,1"), QStringLiteral("1,2"));
    launch();
    // Becomes null by itself when the view is deleted, so it can be asked after the module has
    // gone.
    QPointer<QWidget> networkView = extra->module(QStringLiteral("4"))->view();
    // Lets the load finish completely before the lists change under it.
    ASSERT_TRUE(recorder.waitFor(kLoaded, QStringLiteral("combined")));

    // The preferences application stores the new lists, then announces the change.
    lists(QStringLiteral("1"), QStringLiteral("1,2"));
    // Keeps the file's bytes as they are after the new lists were written, to show at the end that
    // the reload only reads the settings.
    const QByteArray stored = QFile(OXTPreferences::storedFilePath()).exists()
                                  ? [] {
                                        QFile file(OXTPreferences::storedFilePath());
                                        file.open(QIODevice::ReadOnly);
                                        return file.readAll();
                                    }()
                                  : QByteArray();
    // Forgets the hooks of the load, so the list afterwards holds only what the change caused.
    extra->events.clear();
    DistributedNotificationCenter::defaultCenter()->postNotification(kCombinedChange,
                                                                     {{QStringLiteral("key"), kBarList}});
    ASSERT_TRUE(waitUntil([&] { return extra->module(QStringLiteral("4")) == nullptr; }));

    // (Display changes posted by tests in other processes may reach it too: they are left out.)
    const QStringList events =
        extra->events.filter(QRegularExpression(QStringLiteral("Unload|destroyed|setup")));
    // "setup" is part of the filter so that a module created again would show up here. The dropped
    // module is told first and destroyed afterwards.
    EXPECT_EQ(events, (QStringList{QStringLiteral("4:partialUnload"), QStringLiteral("4:destroyed")}));
    EXPECT_TRUE(networkView.isNull());
    // The CPU moves from x = 28 to 0, since the 24 points and the gap before it are gone.
    EXPECT_EQ(extra->module(QStringLiteral("1"))->view()->geometry(), QRect(0, 0, 21, 22));
    EXPECT_EQ(extra->length(), 21);
    EXPECT_EQ(extra->created.size(), 3); // nothing was created again
    // Its settings stay as the application left them.
    QFile file(OXTPreferences::storedFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
}

TEST_F(CombinedExtraTest, MovingAKeyFromTheMenuToTheBarOnlyAddsItsView) {
    lists(QStringLiteral("1"), QStringLiteral("2"));
    launch();
    // Kept to compare addresses later: the same pointer shows that the module was moved, not made
    // again.
    TestModule* memory = extra->module(QStringLiteral("2"));
    lists(QStringLiteral("1,2"), QString());
    extra->reloadModules(change());
    EXPECT_EQ(extra->module(QStringLiteral("2")), memory);
    EXPECT_EQ(extra->created.size(), 2);
    EXPECT_TRUE(memory->menubar());
    EXPECT_EQ(memory->view()->geometry(), QRect(25, 0, 22, 22));
    // The module still exists, but the menu goes by its own list, which is empty now.
    EXPECT_EQ(menuTitles(), QStringList{QStringLiteral("No Items Enabled")});

    // And back out of the bar: the view goes, the module stays while it is in a list.
    lists(QString(), QStringLiteral("2"));
    extra->reloadModules(change());
    EXPECT_EQ(extra->module(QStringLiteral("2")), memory);
    EXPECT_FALSE(memory->menubar());
    EXPECT_EQ(memory->view()->parentWidget(), nullptr);
    // Key 1 is in neither list any more, so its module is dropped, and with no view left in the
    // bar the length falls back to 17.
    EXPECT_EQ(extra->module(QStringLiteral("1")), nullptr);
    EXPECT_EQ(extra->length(), 17);
}

TEST_F(CombinedExtraTest, AModuleThatFailsToLetGoIsDroppedAllTheSame) {
    lists(QStringLiteral("1,2"), QString());
    TestModuleOptions failing;
    // The exception comes while the module is being let go. It must not stop the removal or leave
    // the reload.
    failing.throwInPartialUnload = true;
    launch({{QStringLiteral("2"), failing}});
    lists(QStringLiteral("1"), QString());
    extra->reloadModules(change());
    EXPECT_EQ(extra->module(QStringLiteral("2")), nullptr);
    EXPECT_TRUE(extra->events.contains(QStringLiteral("2:destroyed")));
}

TEST_F(CombinedExtraTest, ARaisingSetupWritesTheCrashReportAndCollapsesTheExtra) {
    // The order matters: module 2 is set up before module 1 raises, so there is a working module
    // to unload again.
    lists(QStringLiteral("2,1"), QString());
    TestModuleOptions failing;
    failing.throwInSetup = true;
    // The report's name holds a time in whole seconds. Taking the time before and after the
    // launch, with one second to spare, gives the range it must lie in.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    launch({{QStringLiteral("1"), failing}});
    const qint64 after = QDateTime::currentSecsSinceEpoch() + 1;

    EXPECT_EQ(extra->state(), OXTMenuExtra::State::Failed);
    EXPECT_EQ(extra->length(), 0);
    // Only the width collapses; the height stays at 22.
    EXPECT_EQ(extra->view()->size(), QSize(0, 22));
    EXPECT_TRUE(extra->modules().empty());
    // The module set up before the failing one was unloaded with the extra.
    EXPECT_TRUE(extra->events.contains(QStringLiteral("2:willUnload")));

    const QDir folder(home.home() + QStringLiteral("/Library/Logs/Oxtal Menus"));
    const QStringList reports = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(folder.filePath(reports[0]), extra->crashReportPath());
    ASSERT_TRUE(reports[0].startsWith(QLatin1String("combined_")));
    // "combined_" has 9 characters and ".log" has 4, so size - 13 characters from position 9 are
    // the digits between them.
    const qint64 stamp = reports[0].mid(9, reports[0].size() - 13).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    QFile file(folder.filePath(reports[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Guards the indexes below, which go up to 5.
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(QDateTime::fromString(lines[0].left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << lines[0].toStdString();
    // Nineteen characters of date and time, a space, and the zone as a sign with four digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^.{19} [+-]\\d{4}$")).match(lines[0]).hasMatch());
    EXPECT_EQ(lines[1], QString());
    // The exception's own message comes first, then what the extra was doing when it caught it.
    EXPECT_EQ(lines[2], QStringLiteral("Oxtal Menus exception in combined - setup failed on purpose"));
    EXPECT_EQ(lines[3], QStringLiteral("Oxtal Menus exception in combined - loading modules"));
    EXPECT_EQ(lines[4], QString());
    EXPECT_FALSE(lines[5].isEmpty()); // the call stack where it was raised

    // A failed extra unloads itself and never announces a load.
    EXPECT_TRUE(recorder.waitFor(kUnloaded, QStringLiteral("combined")));
    // Anything still under way is delivered before counting; without this a zero could just mean
    // that the announcement had not arrived yet.
    ASSERT_TRUE(recorder.flush());
    EXPECT_EQ(recorder.count(kLoaded, QStringLiteral("combined")), 0);
}

TEST_F(CombinedExtraTest, AModuleRaisingInSetupAfterAListChangeIsDroppedAlone) {
    // Key 2 is left out at first, so the extra loads normally although the options for that module
    // make it raise.
    lists(QStringLiteral("1"), QStringLiteral("1"));
    TestModuleOptions failing;
    failing.throwInSetup = true;
    failing.name = QStringLiteral("Memory");
    launch({{QStringLiteral("2"), failing}});
    ASSERT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
    // No report exists yet, so the one found below must come from the reload.
    ASSERT_TRUE(extra->crashReportPath().isEmpty());

    // Through the notification, as the preferences application announces it: nothing may leave
    // the handler.
    extra->events.clear();
    // The raising module stands before key 3, so the appearance of 3 proves that the reload
    // carried on after the exception.
    lists(QStringLiteral("1,2,3"), QStringLiteral("1,2,3"));
    DistributedNotificationCenter::defaultCenter()->postNotification(kCombinedChange,
                                                                     {{QStringLiteral("key"), kBarList}});
    ASSERT_TRUE(waitUntil([&] { return extra->module(QStringLiteral("3")) != nullptr; }));

    EXPECT_EQ(extra->state(), OXTMenuExtra::State::Loaded);
    EXPECT_EQ(extra->module(QStringLiteral("2")), nullptr);
    ASSERT_NE(extra->module(QStringLiteral("1")), nullptr);
    // The raising module was let go as a dropped one is, the next one was added after it. The
    // test programs share one bus, so a display change another one posts may reach the modules
    // afterwards: only the beginning of what they were told is this test's.
    const QStringList expected{QStringLiteral("2:loadViewWithExtra"), QStringLiteral("2:setup"),
                               QStringLiteral("2:partialUnload"),     QStringLiteral("2:destroyed"),
                               QStringLiteral("3:loadViewWithExtra"), QStringLiteral("3:setup"),
                               QStringLiteral("3:loadNotifications"), QStringLiteral("3:loadCombinedMode"),
                               QStringLiteral("3:combinedView")};
    const QStringList told = extra->events.filter(QRegularExpression(QStringLiteral("^[23]:")));
    ASSERT_GE(told.size(), expected.size());
    EXPECT_EQ(told.mid(0, expected.size()), expected);
    // 21 + 4 = 25: the dropped module leaves neither width nor a gap behind.
    EXPECT_EQ(extra->module(QStringLiteral("3"))->view()->geometry(), QRect(25, 0, 23, 22));
    EXPECT_EQ(extra->length(), 48);
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("[CPU]"), QStringLiteral("CPU"),
                                         QStringLiteral("[DISK USAGE]"), QStringLiteral("Disk Usage")}));

    // Its report, in the form of a failed load's.
    const QDir folder(home.home() + QStringLiteral("/Library/Logs/Oxtal Menus"));
    // Exactly one report, although the raising key was in both lists.
    const QStringList reports = folder.entryList({QStringLiteral("combined_*.log")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(folder.filePath(reports[0]), extra->crashReportPath());
    QFile file(extra->crashReportPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[2], QStringLiteral("Oxtal Menus exception in combined - setup failed on purpose"));
    // Only the beginning is compared, because the text after "<" describes the notification and is
    // not fixed.
    EXPECT_TRUE(
        lines[3].startsWith(QLatin1String("Oxtal Menus exception in combined - reloading modules - <")))
        << lines[3].toStdString();
    EXPECT_FALSE(lines[5].isEmpty());

    // The extra goes on following the lists.
    lists(QStringLiteral("3"), QString());
    // With 3 alone in the bar, module 1 goes and the length is 20 + 3 = 23.
    extra->reloadModules(change());
    EXPECT_EQ(extra->module(QStringLiteral("1")), nullptr);
    EXPECT_EQ(extra->length(), 23);
    ASSERT_TRUE(recorder.flush());
    // One raising module must not take the extra with it, so after the flush no unload may have
    // been announced.
    EXPECT_EQ(recorder.count(kUnloaded, QStringLiteral("combined")), 0);
}

TEST_F(CombinedExtraTest, UnloadingTellsEveryModuleAndAnnouncesIt) {
    lists(QStringLiteral("1,2,3"), QString());
    TestModuleOptions failing;
    // Module 2 raises in the middle of three, so there is one module asked before it and one that
    // is never asked.
    failing.throwInWillUnload = true;
    failing.name = QStringLiteral("Memory");
    launch({{QStringLiteral("2"), failing}});
    extra->events.clear();
    extra->willUnload();
    // Modules are asked in key order; one that raises ends the round, and the rest goes on.
    EXPECT_EQ(extra->events.filter(QStringLiteral("willUnload")),
              (QStringList{QStringLiteral("1:willUnload"), QStringLiteral("2:willUnload")}));
    // All three are destroyed, module 3 among them, although it never got its willUnload.
    EXPECT_EQ(extra->events.filter(QStringLiteral("destroyed")).size(), 3);
    EXPECT_TRUE(extra->modules().empty());
    EXPECT_EQ(extra->state(), OXTMenuExtra::State::Unloaded);
    EXPECT_TRUE(recorder.waitFor(kUnloaded, QStringLiteral("combined")));

    // It no longer follows the lists.
    lists(QStringLiteral("4"), QString());
    DistributedNotificationCenter::defaultCenter()->postNotification(kCombinedChange, {});
    ASSERT_TRUE(recorder.flush());
    // The notice must have had its chance to arrive before the empty module list means that the
    // extra has stopped listening.
    QCoreApplication::processEvents();
    EXPECT_TRUE(extra->modules().empty());
}

TEST_F(CombinedExtraTest, GlobalDisplayChangeReachesEveryModule) {
    lists(QStringLiteral("1"), QStringLiteral("2"));
    launch();
    extra->events.clear();
    Notification skin;
    skin.name = kGlobalChange;
    // Without a resetKey the modules are only told of the change; none rebuilds its menu.
    skin.userInfo = {{QStringLiteral("key"), QStringLiteral("skinColor")}};
    extra->displayChange(skin);
    EXPECT_EQ(extra->events, (QStringList{QStringLiteral("1:skinChange"), QStringLiteral("2:skinChange")}));

    extra->events.clear();
    // Goes over the bus this time, and with a resetKey, which asks for the menus to be rebuilt as
    // well.
    DistributedNotificationCenter::defaultCenter()->postNotification(
        kGlobalChange, {{QStringLiteral("key"), QStringLiteral("ShowLauncher")},
                        {QStringLiteral("resetKey"), QStringLiteral("launcher")}});
    // Waits for both modules' rebuilds, so the slice taken below is complete.
    ASSERT_TRUE(waitUntil([&] { return extra->events.filter(QStringLiteral("rebuildMenu")).size() >= 2; }));
    // Every module hears of the change first, then rebuilds its menu.
    const qsizetype firstRebuild = extra->events.indexOf(QStringLiteral("1:rebuildMenu"));
    // Takes the two entries before the first rebuild and two from it onwards. Notices that other
    // processes cause earlier or later stay outside these four.
    EXPECT_EQ(extra->events.mid(firstRebuild - 2, 4),
              (QStringList{QStringLiteral("1:skinChange"), QStringLiteral("2:skinChange"),
                           QStringLiteral("1:rebuildMenu"), QStringLiteral("2:rebuildMenu")}));
}

TEST_F(CombinedExtraTest, HighlightingLightsOnlyTheRowUnderThePointer) {
    lists(QString(), QStringLiteral("1,2"));
    TestModuleOptions plain;
    // Leaves the second module without a summary row, so its menu item has no widget to light.
    plain.combinedView = false;
    plain.name = QStringLiteral("Memory");
    launch({{QStringLiteral("2"), plain}});
    QAction* cpuItem = extra->module(QStringLiteral("1"))->menuItem();
    QAction* memoryItem = extra->module(QStringLiteral("2"))->menuItem();
    auto* cpuRow = qobject_cast<QWidgetAction*>(cpuItem)->defaultWidget();
    ASSERT_NE(cpuRow, nullptr);
    EXPECT_TRUE(cpuRow->property("highlightable").toBool());
    // A module without a summary row still gets an item with its name and its menu.
    EXPECT_EQ(qobject_cast<QWidgetAction*>(memoryItem), nullptr);
    EXPECT_EQ(memoryItem->text(), QStringLiteral("Memory"));
    EXPECT_EQ(memoryItem->menu(), extra->module(QStringLiteral("2"))->menu());

    extra->menuWillHighlightItem(extra->menu(), cpuItem);
    EXPECT_TRUE(cpuRow->property("highlighted").toBool());
    // Moving to an item without a row must still put out the one lit before.
    extra->menuWillHighlightItem(extra->menu(), memoryItem);
    EXPECT_FALSE(cpuRow->property("highlighted").toBool());
    extra->menuWillHighlightItem(extra->menu(), cpuItem);
    // Closing with the CPU row lit: no further item is highlighted, so the close itself has to
    // clear it.
    extra->menuDidClose(extra->menu());
    EXPECT_FALSE(cpuRow->property("highlighted").toBool());
}

TEST(CombinedExtra, CreatesOnlyTheModulesOfThisBuild) {
    ScopedHome home;
    stageResourceBundle(home);
    OXTPreferences::resetSharedPrefs();
    {
        // The inner block ends the extra before the shared preferences are reset.
        OxtalMenusCombined combined;
        // Each key names one class; the modules not built yet, and every other key, none.
        using IsModule = bool (*)(OXTModule*);
        // The lambdas capture nothing, so they convert to plain function pointers, and a null
        // pointer can mark the keys that give no module. The dynamic_cast checks the real class,
        // not just that something was made. "01" and " 1" show that the key is compared as text,
        // not as a number.
        const struct {
            const char* key;
            IsModule expected; // null: no module
        } cases[] = {
            {"1", [](OXTModule* m) { return dynamic_cast<OXTCPUModule*>(m) != nullptr; }},
            {"2", [](OXTModule* m) { return dynamic_cast<OXTMemoryModule*>(m) != nullptr; }},
            {"3", [](OXTModule* m) { return dynamic_cast<OXTDiskModule*>(m) != nullptr; }},
            {"4", [](OXTModule* m) { return dynamic_cast<OXTNetworkModule*>(m) != nullptr; }},
            {"5", [](OXTModule* m) { return dynamic_cast<OXTSensorsModule*>(m) != nullptr; }},
            {"6", [](OXTModule* m) { return dynamic_cast<OXTBatteryModule*>(m) != nullptr; }},
            {"7", [](OXTModule* m) { return dynamic_cast<OXTTimeModule*>(m) != nullptr; }},
            {"0", nullptr},
            {"8", nullptr},
            {"01", nullptr},
            {" 1", nullptr},
            {"x", nullptr},
            {"", nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            // Owned by the loop's pass, so each module is destroyed before the next is made and
            // before the extra it was made by.
            std::unique_ptr<OXTModule> module = combined.moduleForKey(QLatin1String(c.key));
            if (!c.expected) {
                EXPECT_EQ(module, nullptr);
                continue;
            }
            ASSERT_NE(module, nullptr);
            EXPECT_TRUE(c.expected(module.get())) << module->description().toStdString();
        }
        EXPECT_EQ(combined.word(), QStringLiteral("combined"));
    }
    OXTPreferences::resetSharedPrefs();
}

} // namespace
