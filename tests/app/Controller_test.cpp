// The window controller: the section list in its order with its rows, moving the selection with
// the mouse and the keys, the start-up's first-run defaults and its one diagnostics question, the
// general section's diagnostics checkbox and bindings, and the menu items.

#include "AppTestSupport.h"

#include "support/MenuExtraTestSupport.h"

#include "ApplicationBundle.h"
#include "Controller.h"
#include "GeneralController.h"
#include "Installer.h"
#include "NotificationCenter.h"
#include "PreferenceControls.h"
#include "Sections.h"
#include "WindowedUpdateChecker.h"

#include <QAbstractButton>
#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>

using namespace oxt;
using namespace oxt::test;
using namespace apptest;

namespace {

// Each test drives a real Controller against components installed under the fixture's home.
// Defaults, the installer and the uploaders are shared objects that exist outside the controller,
// so a test that plays a second run has to reset the cached ones it depends on as well as the
// controller.
class ControllerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        qputenv("OXTAL_DIAGNOSTICS_SERVER", "none"); // uploads end without leaving the machine
    }
    void TearDown() override {
        // The controller goes first, while the environment variable and the base fixture still
        // stand. Left to the member's own destructor, it would outlive AppTest::TearDown().
        controller.reset();
        qunsetenv("OXTAL_DIAGNOSTICS_SERVER");
        AppTest::TearDown();
    }
    void start() {
        // The components have to be there before finishedLaunching(): without them the controller
        // shows the installer and does not enter the running phase, and no diagnostics question
        // appears.
        installComponents(home);
        controller = std::make_unique<Controller>();
        controller->awakeFromNib();
        controller->finishedLaunching();
        settle();
    }
    // Answers the diagnostics question.
    void answer(bool send) {
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        QMessageBox* sheet = controller->diagnosticsSheet();
        ASSERT_TRUE(sheet);
        // The button is found by its label, so these two strings have to match the sheet's wording
        // exactly.
        for (QAbstractButton* button : sheet->buttons())
            if (button->text() == (send ? QStringLiteral("Send") : QStringLiteral("Don't Send")))
                button->click();
        settle();
    }
    GeneralController* general() const {
        // The cast is unchecked and relies on General being the first section, an order that
        // SectionsInListOrderWithTheirRowsAndKeys verifies.
        return static_cast<GeneralController*>(controller->sections().front().get());
    }
    static AppDefaults* defaults() { return AppDefaults::standardUserDefaults(); }
    // The application's defaults as a later run reads them.
    static AppDefaults* reread() {
        // With the shared object dropped, the next access has to load the values again, so a check
        // through this helper sees what was stored and not just what was set in memory.
        AppDefaults::resetStandardUserDefaults();
        return defaults();
    }
    std::unique_ptr<Controller> controller;
};

TEST_F(ControllerTest, SectionsInListOrderWithTheirRowsAndKeys) {
    start();
    const QStringList expected{
        QStringLiteral("General"), QStringLiteral("CPU & GPU"), QStringLiteral("Memory"),
        QStringLiteral("Disks"),   QStringLiteral("Network"),   QStringLiteral("Sensors"),
        QStringLiteral("Battery"), QStringLiteral("Time"),      QStringLiteral("Combined")};
    const auto& sections = controller->sections();
    // An ASSERT, because the loop below indexes the sections by the positions of the expected
    // names.
    ASSERT_EQ(int(sections.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        SectionController* section = sections[size_t(i)].get();
        EXPECT_EQ(section->sectionName(), expected[i]);
        // Rows start at y 9 and follow every 42 points: Disks, at index 3, sits at 9 + 126 = 135.
        EXPECT_EQ(section->sourceItem()->pos(), QPoint(2, 9 + 42 * i));
        // The key equals the list index for CPU & GPU (1) through Time (7). General at 0 and
        // Combined at 8 both give 0.
        EXPECT_EQ(section->combinedKey(), i >= 1 && i <= 7 ? i : 0);
        // Page i of the tabs is the view of section i, which is what lets one index serve for both
        // the selected row and the visible page.
        EXPECT_EQ(controller->window()->contentTabs()->widget(i), section->view());
        EXPECT_EQ(section->sourceItem()->label()->text(), expected[i]);
        EXPECT_EQ(bool(section->sourceItem()->toggle()), i != 0) << "only General has no switch";
    }
    // The identifiers say "Drives" and "diskusage" where the row says "Disks", so they can't be
    // derived from the section name and are checked on their own.
    EXPECT_EQ(sections[3]->bundleName(), QStringLiteral("com.tolvane.OxtalMenusDrives"));
    EXPECT_EQ(sections[3]->stateNotificationKey(), QStringLiteral("diskusage"));
    EXPECT_EQ(sections[3]->extraPath(),
              QStringLiteral("/Library/Application Support/Oxtal Menus 4/extras/OxtalMenusDrives.menu"));
    EXPECT_EQ(sections[0]->sourceItem()->normalImage(), QStringLiteral("prefs-sourcelist-icon-general"));
    EXPECT_EQ(sections[0]->sourceItem()->selectedImage(),
              QStringLiteral("prefs-sourcelist-icon-general-selected"));
    // Launching selected the first row.
    EXPECT_EQ(controller->selectedIndex(), 0);
}

TEST_F(ControllerTest, RowsSelectByMouseAndArrowKeys) {
    start();
    PreferencesWindow* window = controller->window();
    window->show();
    window->activateWindow();
    const auto& rows = controller->sourceListeItems();

    // Launching selected row 0, so the click has to move the index, turn the page and clear the
    // old row's selection.
    click(rows[3], QPointF(100, 20));
    EXPECT_EQ(controller->selectedIndex(), 3);
    EXPECT_EQ(window->contentTabs()->currentIndex(), 3);
    EXPECT_FALSE(rows[0]->selected());

    // Pressed on one row, let go outside it: nothing is chosen and the focus goes back.
    mouse(rows[5], QEvent::MouseButtonPress, QPointF(100, 20));
    EXPECT_TRUE(rows[5]->highlighted());
    // Rows are 42 points apart, so y 80 is well outside the pressed one. The highlight belongs to
    // the press alone: it goes on release, while the selection and the page stay at 3.
    mouse(rows[5], QEvent::MouseButtonRelease, QPointF(100, 80));
    EXPECT_FALSE(rows[5]->highlighted());
    EXPECT_EQ(controller->selectedIndex(), 3);
    EXPECT_EQ(window->contentTabs()->currentIndex(), 3);
    EXPECT_EQ(window->focusWidget(), rows[3]);

    auto press = [](QWidget* row, int key) {
        // Qt sets the keypad modifier on arrow keys on macOS, so the row's handler has to accept
        // them with it. sendEvent() delivers at once, which is why the index can be checked
        // straight after each press.
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeypadModifier);
        QCoreApplication::sendEvent(row, &event);
        return event.isAccepted();
    };
    // Each key goes to the row that is selected at that moment: 3 down to 4, up to 3, up to 2.
    press(rows[3], Qt::Key_Down);
    EXPECT_EQ(controller->selectedIndex(), 4);
    press(rows[4], Qt::Key_Up);
    press(rows[3], Qt::Key_Up);
    EXPECT_EQ(controller->selectedIndex(), 2);
    // No wrapping at either end.
    controller->selectItem(rows.front());
    press(rows.front(), Qt::Key_Up);
    EXPECT_EQ(controller->selectedIndex(), 0);
    controller->selectItem(rows.back());
    press(rows.back(), Qt::Key_Down);
    EXPECT_EQ(controller->selectedIndex(), 8);
    // Tab is swallowed: the focus stays on the row.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(rows.back(), &tab);
    EXPECT_TRUE(tab.isAccepted());
    EXPECT_EQ(window->focusWidget(), rows.back());
}

TEST_F(ControllerTest, FirstRunDefaultsAndOneQuestionOnly) {
    start();
    EXPECT_TRUE(defaults()->boolForKey(QStringLiteral("firstrun")));
    EXPECT_TRUE(reread()->boolForKey(QStringLiteral("updateCheckerEnabled")));
    EXPECT_TRUE(
        reread()->boolForKey(QStringLiteral("sendDiagnosticsShown"))); // written before it is answered
    ASSERT_TRUE(controller->diagnosticsSheet());
    EXPECT_EQ(controller->diagnosticsSheet()->text(), QStringLiteral("Send diagnostic and usage data?"));

    // A second run (after a forced reinstallation) asks nothing more.
    QMessageBox* first = controller->diagnosticsSheet();
    // Clearing the running flag lets the same controller go through run() again. The unchanged
    // sheet pointer shows that no second question was created.
    controller->setRunning(false);
    controller->run();
    EXPECT_EQ(controller->diagnosticsSheet(), first);

    answer(false);
    EXPECT_FALSE(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("sendDiagnostics")));
    // Reading false alone would not tell a refusal from a question left open; the stored key shows
    // that the answer itself was written.
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->stored().contains(QStringLiteral("sendDiagnostics")));
    // A refusal leaves no mark of a sent report, so agreeing later through the checkbox can still
    // send one.
    EXPECT_FALSE(reread()->objectForKey(QStringLiteral("sentDiagnostics")).isValid());
    EXPECT_FALSE(controller->diagnosticsMenuItem()->isChecked());

    // A later run: the user's choices stand, no question.
    defaults()->setBool(false, QStringLiteral("updateCheckerEnabled"));
    // The value is written out before the shared defaults are dropped below, since the next run is
    // meant to find it in storage.
    defaults()->synchronize();
    // The old controller is destroyed before the shared options and defaults are reset, so it
    // never meets their replacements; start() then builds everything anew, as a new process would.
    controller.reset();
    OptionsPopupController::resetSharedOptions();
    AppDefaults::resetStandardUserDefaults();
    start();
    EXPECT_FALSE(controller->diagnosticsSheet());
    EXPECT_FALSE(reread()->boolForKey(QStringLiteral("updateCheckerEnabled")));
    EXPECT_FALSE(controller->updateCheckerItem()->isChecked());
}

TEST_F(ControllerTest, MissingComponentsShowTheInstallerAndRunOnlyOnceItSucceeds) {
    // Nothing installed below the root: the installer, and nothing of the running phase.
    controller = std::make_unique<Controller>();
    controller->awakeFromNib();
    controller->window()->show();
    controller->finishedLaunching();
    settle();
    Installer* installer = Installer::sharedInstaller();
    EXPECT_FALSE(controller->running());
    EXPECT_FALSE(controller->diagnosticsSheet());
    // The controller is also the update checker's delegate, so its address as an InstallerDelegate
    // may differ from its own. The cast compares the same base on both sides.
    EXPECT_EQ(installer->delegate(), static_cast<InstallerDelegate*>(controller.get()));
    EXPECT_FALSE(installer->upgrade());
    EXPECT_EQ(installer->installerView()->currentTab(), InstallerView::InstallTab);
    ASSERT_TRUE(OverlayController::sharedOverlayController()->isAttached());
    EXPECT_EQ(installer->view()->parentWidget(),
              OverlayController::sharedOverlayController()->window()->contentView());

    // The installer's success: the overlay goes and the running phase starts, once.
    installComponents(home);
    // The test calls the delegate method itself in place of a real installation, so the components
    // have to be put in place first for isInstalledAndValid() to hold.
    controller->installSuceeded();
    settle();
    EXPECT_TRUE(controller->running());
    EXPECT_TRUE(controller->diagnosticsSheet());
    EXPECT_TRUE(controller->isInstalledAndValid());

    // A forced reinstallation shows the installer as an upgrade; its success asks nothing again.
    QMessageBox* question = controller->diagnosticsSheet();
    // The controller is already running here, which makes the installer an upgrade. Success must
    // leave the first question's sheet in place, hence the pointer comparison.
    controller->forceInstall();
    EXPECT_TRUE(installer->upgrade());
    EXPECT_EQ(installer->installerView()->currentTab(), InstallerView::InstallTab);
    controller->installSuceeded();
    EXPECT_EQ(controller->diagnosticsSheet(), question);

    controller->uninstall();
    EXPECT_EQ(installer->installerView()->currentTab(), InstallerView::UninstallTab);
}

TEST_F(ControllerTest, AgentsOfferReachesTheUpdateWindowAndTheNameIsHeld) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    const QString name = QLatin1String(kApplicationBundleIdentifier);
    // Free before the start, so the registration seen later can only come from this controller.
    EXPECT_FALSE(bus->isServiceRegistered(name).value());
    start();
    // The name is held once the hand-over is observed: that is how the agent knows to post.
    EXPECT_TRUE(controller->ownsBusName());
    EXPECT_TRUE(bus->isServiceRegistered(name).value());

    WindowedUpdateChecker* checker = WindowedUpdateChecker::sharedUpdateChecker();
    EXPECT_EQ(checker->delegate, static_cast<UpdateCheckerDelegate*>(controller.get()));
    EXPECT_EQ(checker->currentVersionBuild, 403);
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusUpdaterNewVersionAvailable"),
        {{"version", "4.1"},
         {"currentVersion", "4.0"},
         {"versionBuild", 410},
         {"currentVersionBuild", 403},
         {"url", "https://updates.example/OxtalMenus-4.1.zip"}}));
    // The offer travels over the session bus and reaches the checker through the event loop, so
    // each poll handles pending events before looking at the window.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return checker->updateWindow->isVisible();
    }));
    EXPECT_EQ(checker->newVersionBuild, 410);
    EXPECT_TRUE(checker->updateWindowLine2->text().contains(QStringLiteral("4.1")))
        << checker->updateWindowLine2->text().toStdString();

    // Destroying the controller has to release the name by itself; no events are processed before
    // the check.
    controller.reset();
    EXPECT_FALSE(bus->isServiceRegistered(name).value());
}

TEST_F(ControllerTest, AgreeingSendsOnceAndTheCheckboxFollows) {
    start();
    OXTCheckbox* box = general()->sendDiagnosticsBox();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    answer(true);
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("sendDiagnostics")));
    EXPECT_TRUE(reread()->boolForKey(QStringLiteral("sentDiagnostics")));
    EXPECT_EQ(box->checkState(), Qt::Checked); // without reopening the window
    // With the server set to "none" nothing leaves the machine, yet the upload still counts as
    // finished, so the counter shows that one was started.
    EXPECT_TRUE(test::waitUntil([] { return StatUploader::sharedStatUploader()->finishedUploads() == 1; }));
    EXPECT_TRUE(controller->diagnosticsMenuItem()->isChecked());
}

TEST_F(ControllerTest, GeneralCheckboxSendsTheStatisticsOnceAfterDontSend) {
    start();
    answer(false);
    OXTCheckbox* box = general()->sendDiagnosticsBox();
    StatUploader* uploads = StatUploader::sharedStatUploader();
    // Recording starts after the answer, so the three notifications counted below belong to the
    // three clicks.
    NotificationRecorder recorder({QStringLiteral("OxtalMenusSendDiagnostics")});

    click(box, QPointF(5, 5)); // on: the statistics go, once
    EXPECT_TRUE(reread()->boolForKey(QStringLiteral("sentDiagnostics")));
    ASSERT_TRUE(test::waitUntil([&] { return uploads->finishedUploads() == 1; }));
    click(box, QPointF(5, 5)); // off: never an upload
    click(box, QPointF(5, 5)); // on again: nothing more
    settle();
    // The settle() before this gives a wrongly started second upload time to finish and be
    // counted.
    EXPECT_EQ(uploads->finishedUploads(), 1);
    ASSERT_TRUE(recorder.flush());
    // Every click announces the key, on or off, although only the first one uploads anything.
    EXPECT_EQ(recorder.count(QStringLiteral("OxtalMenusSendDiagnostics")), 3);
    EXPECT_EQ(recorder.received.front().userInfo,
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("sendDiagnostics")}}));
}

TEST_F(ControllerTest, UpdateRateAndLauncherAnnounceTheirKeys) {
    // Marks the question as already asked, which keeps the sheet out of a test about other
    // controls.
    defaults()->setBool(true, QStringLiteral("sendDiagnosticsShown"));
    start();
    NotificationRecorder recorder({QStringLiteral("OxtalMenusGlobalDisplayChange")});
    OXTPopUpButton* rate = general()->timer();
    // Setting the index only moves the pop-up; changeValue() stands for the user's choice. The
    // total of two notifications below leaves room for one from here and one from the launcher
    // item.
    rate->setCurrentIndex(2);
    rate->changeValue();
    EXPECT_EQ(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("TimerFrequency")), 2);
    controller->launcherItem()->trigger();
    EXPECT_TRUE(OXTPreferences::sharedPrefs()->boolForKey(QStringLiteral("ShowLauncher")));
    ASSERT_TRUE(recorder.flush());
    ASSERT_EQ(recorder.count(QStringLiteral("OxtalMenusGlobalDisplayChange")), 2);
    EXPECT_EQ(recorder.received[0].userInfo,
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("TimerFrequency")}}));
    // Entries are kept in the order they arrive, so the launcher's comes second. It carries a
    // resetKey besides its key, which the update rate's does not.
    EXPECT_EQ(recorder.received[1].userInfo,
              (QVariantMap{{QStringLiteral("key"), QStringLiteral("ShowLauncher")},
                           {QStringLiteral("resetKey"), QStringLiteral("launcher")}}));
    // The skin pop-up stores its items' tags.
    OXTPopUpButton* skin = general()->skinColor();
    skin->setCurrentIndex(7);
    skin->changeValue();
    EXPECT_EQ(OXTPreferences::sharedPrefs()->integerForKey(QStringLiteral("skinColor")), 7);
}

} // namespace
