/*
 * Ties the preferences window to the rest of the application: the About window, the title bar's
 * own buttons, the daemon's version and preference changes announced by other processes. launch()
 * runs the start-up in a fixed order, with the controller first, then the title bar and the daemon
 * observer, then the controller's last step. The daemon's version arrives in stages:
 * daemonAvailable() queues this object, deamonConnectionReady() sends the request, and the reply
 * ends in the About window's label.
 */
#include "AppDelegate.h"

#include "AppImages.h"
#include "AppSettings.h"
#include "Chrome.h"
#include "Controller.h"
#include "Diagnostics.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OverlayController.h"
#include "PreferenceControls.h"
#include "WindowedUpdateChecker.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace OXT_NS {

Oxtal_MenusAppDelegate::Oxtal_MenusAppDelegate() : _controller(std::make_unique<Controller>()) {
    connect(_controller.get(), &Controller::aboutRequested, this, [this] { about(); });
    connect(_controller.get(), &Controller::sendLogsRequested, this, [this] { sendLogs(); });
    // Queued, so that the window finishes handling its closing before the application is told to
    // quit.
    connect(_controller->window(), &PreferencesWindow::closing, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // Has to happen before launch(), which writes the version into a label made here.
    buildAboutWindow();
}

// The observers' callbacks capture this object, so both centres have to forget it before it is
// gone.
Oxtal_MenusAppDelegate::~Oxtal_MenusAppDelegate() {
    NotificationCenter::defaultCenter()->removeObserver(this);
    DistributedNotificationCenter::defaultCenter()->removeObserver(this);
}

QWidget* Oxtal_MenusAppDelegate::window() const {
    return _controller->window();
}

void Oxtal_MenusAppDelegate::launch() {
    _controller->awakeFromNib();
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
}

void Oxtal_MenusAppDelegate::buildAboutWindow() {
    _aboutWindow = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    _aboutWindow->setWindowTitle(QStringLiteral("About Oxtal Menus"));
    _aboutWindow->setFixedSize(300, 220);
    // Created before the labels: later siblings are stacked above earlier ones, so the text lies
    // over the background.
    auto* background = new AboutBackground(_aboutWindow.get());
    background->setGeometry(0, 0, 300, 220);
    // Each label spans the full width of 300, which lets AlignCenter centre the text in the
    // window. At 18 high, the line at 134 ends at 152, just above the next one at 154.
    auto line = [this](int y, int pixels) {
        auto* label = new QLabel(_aboutWindow.get());
        label->setFont(controlFont(pixels));
        label->setStyleSheet(QStringLiteral("color: #6b6e73;"));
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(0, y, 300, 18);
        return label;
    };
    _appVersion = line(134, 12);
    _daemonVersion = line(154, 11);
    // Stays until daemonCallback() replaces it, so it also shows when the daemon never answers.
    _daemonVersion->setText(QStringLiteral("Daemon not running"));
    auto* copyright = line(186, 10);
    copyright->setText(QStringLiteral("© Tolvane"));
}

void Oxtal_MenusAppDelegate::dressTitleBar() {
    PreferencesWindow* window = _controller->window();
    const bool graphite = graphiteControlTint();
    // With the graphite tint "traffic-close-down" becomes "traffic-close-down-graphite". The tint
    // is read once, here, so the buttons keep their images for the rest of the run.
    const QString suffix = graphite ? QStringLiteral("-graphite") : QString();
    _controls = new OXTWindowControlsView(window->titleBar());
    // Two buttons of 14 with a gap of 6 between them make the width of 34; the second therefore
    // starts at 20.
    _controls->setGeometry(7, 15, 34, 14);
    _closeBtn = new OXTImageButton(_controls);
    _closeBtn->setGeometry(0, 0, 14, 14);
    _closeBtn->setAlternateImage(AppImages::named(QStringLiteral("traffic-close-down") + suffix));
    _closeBtn->setHoverImage(AppImages::named(QStringLiteral("traffic-close-hover") + suffix));
    _minimiseButton = new OXTImageButton(_controls);
    _minimiseButton->setGeometry(20, 0, 14, 14);
    _minimiseButton->setAlternateImage(AppImages::named(QStringLiteral("traffic-minimise-down") + suffix));
    _minimiseButton->setHoverImage(AppImages::named(QStringLiteral("traffic-minimise-hover") + suffix));
    connect(_closeBtn, &QAbstractButton::clicked, window, &QWidget::close);
    connect(_minimiseButton, &QAbstractButton::clicked, window, &QWidget::showMinimized);
}

void Oxtal_MenusAppDelegate::applicationWillFinishLaunching() {
    dressTitleBar();
    _appVersion->setText(QString::asprintf("Version %.2f (%i)", kApplicationVersion, kApplicationBuild));
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("OXTDaemonConnectionConnected"),
                                                     nullptr,
                                                     [this](const Notification&) { daemonAvailable(); });
    // The notification tells only of connections made after the observer was added; a daemon that
    // is already connected is picked up by this check.
    OXTDaemonConnection* daemon = OXTDaemonConnection::sharedServerConnection();
    if (daemon->isConnected())
        daemonAvailable();
    // Repaints the title bar's buttons whenever the application becomes active or inactive.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (_controls)
            _controls->update();
    });
}

void Oxtal_MenusAppDelegate::applicationDidFinishLaunching() {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("OxtalMenusResetPreferencesApp"),
        [this](const Notification& note) { externalPreferenceChange(note); });
    _controller->finishedLaunching();
    // An offer floats above the normal windows.
    if (QDialog* offer = WindowedUpdateChecker::sharedUpdateChecker()->updateWindow)
        offer->setWindowFlag(Qt::WindowStaysOnTopHint);
}

// A window already on screen stays where the user has put it; it is centred only when it is
// opened.
void Oxtal_MenusAppDelegate::about() {
    if (_aboutWindow->isVisible())
        return;
    // The centre of the window is laid on the centre of the free screen area: with 1920 by 1080
    // free from the origin, (959, 539) minus (149, 109) puts the corner at (810, 430).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        _aboutWindow->move(screen->availableGeometry().center() - _aboutWindow->rect().center());
    _aboutWindow->show();
    _aboutWindow->raise();
}

void Oxtal_MenusAppDelegate::sendLogs() {
    LogUploader::sharedLogUploader()->showSheet(window());
}

void Oxtal_MenusAppDelegate::help() {
    openMakerPage(MakerPage::Help);
}

void Oxtal_MenusAppDelegate::homepage() {
    openMakerPage(MakerPage::Home);
}

void Oxtal_MenusAppDelegate::ios() {
    openMakerPage(MakerPage::IOS);
}

void Oxtal_MenusAppDelegate::twitter() {
    openMakerPage(MakerPage::Twitter);
}

void Oxtal_MenusAppDelegate::adn() {
    openMakerPage(MakerPage::ADN);
}

// Runs for a connection found at launch and again for each connection announced later, so the
// version is asked for anew after a reconnection.
void Oxtal_MenusAppDelegate::daemonAvailable() {
    OXTDaemonConnection::sharedServerConnection()->addItemToQueue(this);
}

void Oxtal_MenusAppDelegate::deamonConnectionReady() {
    OXTDaemonConnection::sharedServerConnection()->resultForSelector(
        QStringLiteral("version"), this, [this](const QVariant& result) {
            // A reply that is not a string is dropped, and the label keeps the text it had.
            if (result.typeId() == QMetaType::QString)
                daemonCallback(result.toString());
        });
}

void Oxtal_MenusAppDelegate::daemonCallback(const QString& version) {
    _daemonVersion->setText(QStringLiteral("Daemon Version %1").arg(version));
}

// The notification's "key" names the setting that changed elsewhere. Without one, only the general
// reset is done and no single value is reset.
void Oxtal_MenusAppDelegate::externalPreferenceChange(const Notification& note) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    prefs->resetPrefs();
    const QString key = note.userInfo.value(QStringLiteral("key")).toString();
    if (!key.isEmpty())
        prefs->resetValueForKey(key);
}

} // namespace OXT_NS
