/*
 * Carries out installing, uninstalling and replacing the application. Each flow loads the setup
 * bundle's library, lets the object it creates do the work that needs rights, and handles the
 * user's own agent, preferences and menu extras here. Surroundings such as the agent, the menu-bar
 * server and quitting are reached through the host, and results are shown through the view. The
 * free functions at the end work on one shared installer, so its delegate and upgrade flag last
 * from one call to the next.
 */
#include "Installer.h"

#include "Bundle.h"
#include "CoreMenuExtra.h"
#include "InstallationCheck.h"
#include "InstallerPanel.h"
#include "LaunchJobs.h"
#include "NotificationCenter.h"
#include "OxtalMenusMigrator.h"
#include "Paths.h"
#include "PropertyList.h"
#include "installer/Common/InstalledLayout.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace OXT_NS {

QString rightsRefusedText() {
    return QStringLiteral("Administrator rights were refused. Nothing was changed.");
}

QString installationFailedText() {
    return QStringLiteral("The installation did not complete.");
}

// Builds the arguments for /bin/sh. The word "sh" fills $0, so the bundle is $1 and the place in
// the trash $2, and spaces or quotes in either path are not parsed as shell code. The sleep gives
// the application time to end before its bundle moves, and the process number sets the name apart:
// process 812 gives "Oxtal Menus_812.app".
QStringList moveToTrashLaterArguments(const QString& bundle) {
    const QString trash =
        resolvePath(QStringLiteral("~/.Trash/Oxtal Menus_%1.app").arg(QCoreApplication::applicationPid()));
    return {QStringLiteral("-c"),
            QStringLiteral("/bin/sleep 5; /bin/mkdir -p -- \"$(/usr/bin/dirname -- \"$2\")\" && "
                           "/bin/mv -f -- \"$1\" \"$2\""),
            QStringLiteral("sh"), bundle, trash};
}

namespace {

// The owner and group of the user's home folder, "uid:gid".
QString homeOwner() {
    struct stat home {};
    ::stat(QFile::encodeName(resolvePath(QStringLiteral("~"))).constData(), &home);
    return QStringLiteral("%1:%2").arg(home.st_uid).arg(home.st_gid).left(41);
}

// Written in lower case because entries are lowered before they are compared with it; an entry
// spelled in capitals matches too.
const QString kExtrasPrefix = QStringLiteral("/library/application support/oxtal menus 4/extras/");

// Holds the loader that setDefaultExtrasLoader stores. Being a local static, it is constructed at
// first use, whatever the order in which other static objects are set up.
std::function<bool()>& defaultExtrasLoader() {
    static std::function<bool()> loader;
    return loader;
}

// The application's own surroundings.
class ApplicationHost final : public InstallationHost {
public:
    QString applicationBundlePath() override {
        return Bundle::bundleContaining(reinterpret_cast<const void*>(&rightsRefusedText)).bundlePath();
    }
    // The qualified name reaches the free function; the bare name would find this method again and
    // recurse without end.
    QString setupBundlePath() override { return ::OXT_NS::setupBundlePath(); }
    void prepareSetupBundle(SetupBundlePrincipal*) override {}

    // Without a loader the answer is false, the same as when extras are already listed, so
    // startInstall goes on to restart the menu-bar server.
    bool loadDefaultExtras() override { return defaultExtrasLoader() ? defaultExtrasLoader()() : false; }

    void restartMenuBarServer() override {
        // The server is asked over its bus: every installed extra it runs is unloaded, and those
        // its list names are loaded again from the files now installed.
        const QVariantList listed =
            readStoredDictionary(menuBarDomainPath()).values.value(QStringLiteral("menuExtras")).toList();
        const QDir extras(resolvePath(QLatin1String(kExtrasFolder)));
        // Extras are folders, hence QDir::Dirs. One without an identifier, or one the server does
        // not have loaded, is passed over.
        for (const QString& name : extras.entryList({QStringLiteral("*.menu")}, QDir::Dirs)) {
            const QString identifier =
                readPropertyListDictionary(extras.filePath(name) + QStringLiteral("/Contents/Info.plist"))
                    .value(QStringLiteral("CFBundleIdentifier"))
                    .toString();
            CoreMenuExtraRef loaded;
            if (!identifier.isEmpty() &&
                CoreMenuExtraGetMenuExtra(identifier, &loaded) == kCoreMenuExtraSuccess && !loaded.isNull())
                CoreMenuExtraRemoveMenuExtra(loaded);
        }
        // Works from the list as read before the unloading, in its order. Entries outside the
        // extras folder are other programs' and are left alone.
        for (const QVariant& entry : listed)
            if (entry.toString().toLower().startsWith(kExtrasPrefix))
                CoreMenuExtraAddMenuExtra(QUrl::fromLocalFile(entry.toString()));
    }

    // While actions are being recorded, only the command line is noted. Otherwise the agent is
    // found by its bus name and not by the job file; when that name is not registered, there is
    // nothing to ask.
    void stopAgent(const QString& jobFile) override {
        if (isRecordingActions()) {
            recordAction(QStringLiteral("launchctl unload -S Aqua ") + jobFile);
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QLatin1String(kAgentBusName)))
            return;
        // Waits up to 5000 ms for the agent's answer, so that the steps that follow normally find
        // it told to quit. The answer itself is not used, and a timeout does not stop the flow.
        bus.call(QDBusMessage::createMethodCall(QLatin1String(kAgentBusName), QLatin1String(kAgentObjectPath),
                                                QLatin1String(kAgentControlInterface),
                                                QLatin1String(kAgentQuitSignal)),
                 QDBus::Block, 5000);
    }

    void startAgent(const QString& jobFile) override {
        if (isRecordingActions()) {
            recordAction(QStringLiteral("launchctl load -S Aqua ") + jobFile);
            return;
        }
        const LaunchJob job = launchJobFromDictionary(readPropertyListDictionary(resolvePath(jobFile)));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // A registered bus name means that an agent is already running, so a second one is not
        // started.
        if (!job.isValid() ||
            (bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kAgentBusName))))
            return;
        QProcess::startDetached(resolvePath(job.programArguments.first()), job.programArguments.mid(1));
    }

    void postDistributedNotification(const QString& name) override {
        DistributedNotificationCenter::defaultCenter()->postNotification(name);
    }
    void startDetached(const QString& program, const QStringList& arguments) override {
        QProcess::startDetached(program, arguments);
    }
    // The quit waits for the event loop, so the flow that asked for it still runs to its end;
    // startInstall tells its delegate after this call.
    void terminateApplication() override { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
    void openHelp() override {
        // The maker's getting-started page is a setting.
        const QString address = qEnvironmentVariable(
            "OXTAL_HELP_URL", QStringLiteral("https://www.tolvane.com/oxtalmenus/help/"));
        QDesktopServices::openUrl(QUrl(address));
    }
};

} // namespace

// Created at the first call and kept for the life of the process.
Installer* Installer::sharedInstaller() {
    static Installer* shared =
        new Installer(std::make_shared<ApplicationHost>(), std::make_unique<InstallerPanel>());
    return shared;
}

Installer::Installer(std::shared_ptr<InstallationHost> host, std::unique_ptr<InstallerView> view)
    : _host(std::move(host)), _view(std::move(view)) {
    // The panel needs a way back to the installer for its actions; a view of another class is used
    // as it is.
    if (auto* panel = dynamic_cast<InstallerPanel*>(_view.get()))
        panel->setInstaller(this);
}

Installer::~Installer() = default;

QWidget* Installer::view() const {
    return _view->widget();
}

void Installer::setUpgrade(bool upgrade) {
    _upgrade = upgrade;
    _view->setUpgrade(upgrade);
}

void Installer::showInstall() {
    _view->showTab(InstallerView::InstallTab);
}

void Installer::showError() {
    _view->showTab(InstallerView::InstallErrorTab);
}

void Installer::showUninstall() {
    _view->showTab(InstallerView::UninstallTab);
}

void Installer::uninstallFailed() {
    _view->showTab(InstallerView::UninstallFailedTab);
}

void Installer::help() {
    _host->openHelp();
}

// Returns null when the library does not load, when the entry function is missing, or when that
// function creates nothing, so callers have one test to make. The host prepares the object before
// a caller can use it.
std::unique_ptr<SetupBundlePrincipal> Installer::loadSetupBundle() {
    const QString bundle = _host->setupBundlePath();
    _library = std::make_unique<QLibrary>(bundle + QStringLiteral("/Contents/MacOS/SetupBundle.so"));
    if (!_library->load())
        return nullptr;
    const auto create = reinterpret_cast<SetupBundleInstanceFunction>(_library->resolve(kSetupBundleEntry));
    std::unique_ptr<SetupBundlePrincipal> setup(create ? create("SetupBundle") : nullptr);
    if (setup)
        _host->prepareSetupBundle(setup.get());
    return setup;
}

void Installer::install() {
    _view->showTab(InstallerView::ProgressTab);
    _view->setProgressAnimating(true);
    // startInstall runs its steps one after another without returning to the event loop. The 100
    // ms let the progress tab be drawn first.
    QTimer::singleShot(100, this, &Installer::startInstall);
}

void Installer::startInstall() {
    unloadAgent();
    std::unique_ptr<SetupBundlePrincipal> setup = loadSetupBundle();
    if (!setup) {
        _view->setFailureReason(installationFailedText());
        installFailed();
        _view->setProgressAnimating(false);
        return;
    }
    const int result = setup->installWithBundle(_host->setupBundlePath());
    // Done before the result is looked at, so the agent stopped above is asked to start again
    // after a failed installation too.
    loadAgent();
    // Only -1 means failure. The result of migrate() is not looked at, so settings that could not
    // be carried over do not turn the installation into a failed one.
    if (result != -1) {
        migrate();
        // Extras that were already listed may still run from the replaced files; the restart loads
        // them anew. Freshly loaded defaults do not need it.
        if (!_host->loadDefaultExtras())
            _host->restartMenuBarServer();
        const QString bundle = _host->applicationBundlePath();
        // The added slash keeps a folder such as "/Applications2" from matching, while subfolders
        // of "/Applications" count as in place. An application started from elsewhere, say a
        // downloads folder, is copied into place, handed to the user and started from there.
        if (!bundle.startsWith(resolvePath(QStringLiteral("/Applications")) + QLatin1Char('/'))) {
            const QString place = resolvePath(QLatin1String(kApplicationPath));
            setup->copyFileAtPath(bundle, place);
            setup->chown(place, homeOwner());
            // Both commands run on after the application ends; paths reach them as arguments.
            _host->startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("/bin/sleep 1; exec \"$1\""),
                                  QStringLiteral("sh"),
                                  place + QStringLiteral("/Contents/MacOS/OxtalMenus")});
            // The new copy starts after about 1 second and the old bundle moves after about 5,
            // both counted from here, while this process quits in between.
            _host->startDetached(QStringLiteral("/bin/sh"), moveToTrashLaterArguments(bundle));
            _host->terminateApplication();
        }
        if (_delegate)
            _delegate->installSuceeded();
    } else {
        // The reason is asked of the setup object before destroy() is called on it.
        _view->setFailureReason(setup->rightsWereRefused() ? rightsRefusedText() : installationFailedText());
        setup->destroy();
        installFailed();
    }
    _view->setProgressAnimating(false);
}

void Installer::installFailed() {
    showError();
    if (_delegate)
        _delegate->installFailed();
}

// Stops the agents of the current job and of two earlier ones, as far as their job files exist.
// Hosts get the unresolved names and resolve them themselves. The earlier job in the user's folder
// is deleted as well, after its agent was stopped; the other two files stay.
void Installer::unloadAgent() {
    if (QFileInfo::exists(resolvePath(QLatin1String(kAgentJob))))
        _host->stopAgent(QLatin1String(kAgentJob));
    const QString earlierUserJob = QStringLiteral("~/Library/LaunchAgents/com.tolvane.oxtallocal.plist");
    if (QFileInfo::exists(resolvePath(earlierUserJob))) {
        _host->stopAgent(earlierUserJob);
        QFile::remove(resolvePath(earlierUserJob));
    }
    if (QFileInfo::exists(resolvePath(QLatin1String(kEarlierAgentJob))))
        _host->stopAgent(QLatin1String(kEarlierAgentJob));
}

void Installer::loadAgent() {
    _host->startAgent(QLatin1String(kAgentJob));
}

bool Installer::migrate() {
    return OxtalMenusMigrator().migrate();
}

// Removes the user's own data and preferences, announces the removal, then takes this product's
// extras out of the menu-bar server's list.
void Installer::removeComponents() {
    QDir(resolvePath(QStringLiteral("~/Library/Application Support/Oxtal Menus/"))).removeRecursively();
    QFile::remove(resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist")));
    QFile::remove(resolvePath(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.plist")));
    _host->postDistributedNotification(QStringLiteral("OxtalMenusUninstall"));

    // Only a list that was really read is edited. Writing after a failed read would replace the
    // user's other menu-bar settings with an almost empty file.
    const StoredDictionary domain = readStoredDictionary(menuBarDomainPath());
    if (domain.state != StoredDictionary::State::Read ||
        !domain.values.contains(QStringLiteral("menuExtras")))
        return;
    QVariantList extras = domain.values.value(QStringLiteral("menuExtras")).toList();
    const qsizetype before = extras.size();
    extras.removeIf(
        [](const QVariant& entry) { return entry.toString().toLower().startsWith(kExtrasPrefix); });
    // An unchanged size means that none of the entries were ours, so the file is not rewritten and
    // the server not restarted.
    if (extras.size() == before)
        return;
    QVariantMap edited = domain.values;
    edited.insert(QStringLiteral("menuExtras"), extras);
    // Has to be written before the restart, which reads the list from disk: our extras are then
    // unloaded and, no longer listed, not added again.
    writePropertyList(menuBarDomainPath(), edited);
    _host->restartMenuBarServer();
}

// A failure shows the failed tab with its reason and ends the flow; the delegate is not called
// from here, whatever the outcome.
void Installer::uninstall() {
    std::unique_ptr<SetupBundlePrincipal> setup = loadSetupBundle();
    if (!setup) {
        _view->setFailureReason(installationFailedText());
        uninstallFailed();
        return;
    }
    // The rights first: refused, nothing of the user's or the system's is touched.
    if (setup->authorizeWithBundle(_host->setupBundlePath()) == -1) {
        _view->setFailureReason(setup->rightsWereRefused() ? rightsRefusedText() : installationFailedText());
        setup->destroy();
        uninstallFailed();
        return;
    }
    // The agent is stopped before the files it works with are taken away.
    unloadAgent();
    removeComponents();
    if (setup->uninstallWithBundle(_host->setupBundlePath()) == -1) {
        _view->setFailureReason(setup->rightsWereRefused() ? rightsRefusedText() : installationFailedText());
        setup->destroy();
        uninstallFailed();
        return;
    }
    QFile::remove(resolvePath(QStringLiteral("~/Library/LaunchAgents/com.tolvane.oxtallocal.plist")));
    // A free name keeps earlier copies in the trash: the first is "Oxtal Menus (old).app", the
    // next "Oxtal Menus (old) 2.app". The folder is created first, as the trash may not exist yet.
    const QString target = temporaryCopyNameForPath(resolvePath(QStringLiteral("~/.Trash/Oxtal Menus.app")));
    QDir().mkpath(QFileInfo(target).absolutePath());
    setup->moveFileAtPath(_host->applicationBundlePath(), target);
    _host->terminateApplication();
}

// Puts a new application in the installed place and answers whether it arrived there. It shows
// nothing in the view and leaves the agent and the running application as they are, so the caller
// decides what follows.
bool Installer::replaceApplication(const QString& newApplication) {
    std::unique_ptr<SetupBundlePrincipal> setup = loadSetupBundle();
    if (!setup)
        return false;
    if (setup->authorizeWithBundle(_host->setupBundlePath()) == -1) {
        setup->destroy();
        return false;
    }
    const QString place = resolvePath(QLatin1String(kApplicationPath));
    setup->copyFileAtPath(newApplication, place);
    setup->chown(place, homeOwner());
    setup->destroy();
    // The file commands report nothing: the copy in place is compared with the new application.
    const QDir source(newApplication);
    // Hidden files are included, as QDir leaves them out by default. Each source file is looked up
    // under its relative path, "Contents/Info.plist" for example, and must have the same size:
    // 5120 bytes that arrived as 4096 end the loop with false. Contents are not compared, and
    // additional files in the installed copy go unnoticed.
    QDirIterator files(newApplication, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    bool whole = QFileInfo(place).isDir();
    while (whole && files.hasNext()) {
        const QFileInfo file(files.next());
        const QFileInfo copy(place + QLatin1Char('/') + source.relativeFilePath(file.filePath()));
        whole = copy.isFile() && copy.size() == file.size();
    }
    return whole;
}

// Has to be called before an installation reaches loadDefaultExtras; a later call replaces the
// earlier loader.
void setDefaultExtrasLoader(std::function<bool()> loader) {
    defaultExtrasLoader() = std::move(loader);
}

bool replaceInstalledApplication(const QString& newApplication) {
    return Installer::sharedInstaller()->replaceApplication(newApplication);
}

void showInstaller(InstallerDelegate* delegate, const std::function<void(QWidget*)>& showInOverlay) {
    Installer* installer = Installer::sharedInstaller();
    // Cleared explicitly, because an earlier forceInstall leaves the flag set on the shared
    // installer.
    installer->setUpgrade(false);
    installer->setDelegate(delegate);
    installer->showInstall();
    showInOverlay(installer->view());
}

// Sets no delegate, so one given by an earlier call still hears how this installation ends.
void forceInstall(const std::function<void(QWidget*)>& showInOverlay) {
    Installer* installer = Installer::sharedInstaller();
    installer->setUpgrade(true);
    installer->showInstall();
    showInOverlay(installer->view());
}

// Only brings up the uninstall tab; nothing is removed until Installer::uninstall runs.
void uninstall(InstallerDelegate* delegate, const std::function<void(QWidget*)>& showInOverlay) {
    Installer* installer = Installer::sharedInstaller();
    installer->setDelegate(delegate);
    installer->showUninstall();
    showInOverlay(installer->view());
}

} // namespace OXT_NS
