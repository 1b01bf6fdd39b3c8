/*
 * Leads the user through an update with three windows and an alert: offer, progress, install.
 * Offers come from a check through offerUpdate or from a notification through updateAvailable, and
 * both end in showUpdate. downloadUpdate then fetches the archive, fetchSignature its signature,
 * and after that the install window leads to installUpdateAsked, which replaces the application,
 * relaunches it and quits. The flag active marks a run in progress and makes updateAvailable
 * refuse another offer; remind, skip, the cancel methods and downloadFailed clear it. Check and
 * download share the progress window, so its cancel button is rewired for each.
 */
#include "WindowedUpdateChecker.h"

#include "Bundle.h"
#include "DLog.h"
#include "NotificationCenter.h"
#include "OXTLocalizedString.h"
#include "Paths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "ui_UpdaterInstall.h"
#include "ui_UpdaterOffer.h"
#include "ui_UpdaterProgress.h"

#include <sys/stat.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

const QString kProductName = QStringLiteral("Oxtal Menus");

QString updaterText(const char* key) {
    return OXTLocalizedString(QString::fromUtf8(key), QString(), QStringLiteral("updater"));
}

// The key is translated first and the values are put in afterwards, so a translation has to keep
// the "%@" places of the English text.
QString updaterFormat(const char* key, const QStringList& values) {
    return OXTFormattedString(updaterText(key), values);
}

// Holds the shared checker in a function's static, made at the first call; sharedUpdateChecker
// fills it and setSharedUpdateChecker replaces it.
std::unique_ptr<WindowedUpdateChecker>& sharedSlot() {
    static std::unique_ptr<WindowedUpdateChecker> checker;
    return checker;
}

// The layouts hold the English texts; each is shown as the "updater" table translates it, and
// kept as the control's "localizableString".
void localizeTexts(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Labels left empty in the layout are filled at run time and have no key to look up.
        if (label->text().isEmpty())
            continue;
        label->setProperty("localizableString", label->text());
        label->setText(OXTLocalizedString(label->text(), QString(), QStringLiteral("updater")));
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        button->setProperty("localizableString", button->text());
        button->setText(OXTLocalizedString(button->text(), QString(), QStringLiteral("updater")));
    }
}

} // namespace

// A small document fetched for the checker (release notes, the archive's signature).
class WindowedUpdateChecker::Fetch : public TLVHTTPConnectionDelegate {
public:
    // Loading starts in the constructor, so making a Fetch is all a caller does. Destroying it
    // destroys its connection too, which is how cancelDownload gives up on a signature.
    Fetch(const QUrl& url, qint64 limit, const UpdateSettings& settings,
          std::function<void(const QByteArray&)> done, std::function<void()> failed)
        : _done(std::move(done)), _failed(std::move(failed)),
          _connection(this, limit, settings.timeout, settings.documentDeadline) {
        _connection.loadURL(url);
    }
    // The data replaces what was held instead of being appended, so this relies on the connection
    // handing over the whole body in one call.
    void connectionReadData(TLVHTTPConnection*, const QByteArray& data) override { _data = data; }
    void connectionFinished(TLVHTTPConnection*) override { _done(_data); }
    void connectionFailed(TLVHTTPConnection*) override { _failed(); }

private:
    std::function<void(const QByteArray&)> _done;
    std::function<void()> _failed;
    QByteArray _data;
    // Declared last, so the callbacks and the buffer exist before the connection is built and are
    // still there while it is destroyed.
    TLVHTTPConnection _connection;
};

// With both link settings off, a click in the notes neither loads another page into the view nor
// starts a browser.
ReleaseNotesView::ReleaseNotesView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

// Answers each request for an image, style sheet or other resource with nothing, so a notes page
// shows just what its own HTML holds and cannot make the view read files or addresses.
QVariant ReleaseNotesView::loadResource(int, const QUrl&) {
    return {};
}

WindowedUpdateChecker::WindowedUpdateChecker(QObject* parent)
    : UpdateChecker(parent), _replacer(std::make_unique<DirectApplicationReplacer>()),
      _relauncher(std::make_unique<BundleRelauncher>()) {
    // Quitting and opening a page go through these two function members, so either can be
    // exchanged without touching the methods that call them.
    quitApplication = [] { QCoreApplication::quit(); };
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    buildWindows();
}

// The windows are made without a parent, so no Qt parent deletes them and it has to be done here.
WindowedUpdateChecker::~WindowedUpdateChecker() {
    delete _alertBox;
    delete updateWindow;
    delete downloadingWindow;
    delete installWindow;
}

WindowedUpdateChecker* WindowedUpdateChecker::sharedUpdateChecker() {
    if (!sharedSlot())
        sharedSlot() = std::make_unique<WindowedUpdateChecker>();
    return sharedSlot().get();
}

// The checker held before is destroyed by the assignment, so pointers got earlier from
// sharedUpdateChecker are no longer valid. After a null one, the next sharedUpdateChecker call
// makes a new checker.
void WindowedUpdateChecker::setSharedUpdateChecker(std::unique_ptr<WindowedUpdateChecker> checker) {
    sharedSlot() = std::move(checker);
}

// Runs once, from the constructor. The Ui objects are locals that just hand out pointers; the
// controls belong to their dialogs and live as long as those do.
void WindowedUpdateChecker::buildWindows() {
    const QPixmap icon = QApplication::windowIcon().pixmap(64, 64);

    updateWindow = new QDialog;
    Ui::UpdaterOffer offer;
    offer.setupUi(updateWindow);
    localizeTexts(updateWindow);
    updateWindowLine1 = offer.updateWindowLine1;
    updateWindowLine2 = offer.updateWindowLine2;
    webview = offer.webview;
    updateWindowSkipButton = offer.updateWindowSkipButton;
    updateWindowRemindButton = offer.updateWindowRemindButton;
    updateWindowDownloadButton = offer.updateWindowDownloadButton;
    connect(updateWindowSkipButton, &QPushButton::clicked, this, &WindowedUpdateChecker::skip);
    connect(updateWindowRemindButton, &QPushButton::clicked, this, &WindowedUpdateChecker::remind);
    connect(updateWindowDownloadButton, &QPushButton::clicked, this,
            &WindowedUpdateChecker::downloadUpdateAsked);

    downloadingWindow = new QDialog;
    Ui::UpdaterProgress progress;
    progress.setupUi(downloadingWindow);
    localizeTexts(downloadingWindow);
    progress.downloadWindowIcon->setPixmap(icon);
    downloadWindowLine1 = progress.downloadWindowLine1;
    downloadWindowLine2 = progress.downloadWindowLine2;
    downloadProgressIndicator = progress.downloadProgressIndicator;
    downloadWindowCancelButton = progress.downloadWindowCancelButton;

    installWindow = new QDialog;
    Ui::UpdaterInstall install;
    install.setupUi(installWindow);
    localizeTexts(installWindow);
    install.installWindowIcon->setPixmap(icon);
    installWindowLine1 = install.installWindowLine1;
    installWindowLine2 = install.installWindowLine2;
    // Comes after localizeTexts, because the lookup needs the English text with its "%@" still in
    // place; the product name is put into the translated text.
    installWindowLine2->setText(OXTFormattedString(installWindowLine2->text(), {kProductName}));
    installWindowCancelButton = install.installWindowCancelButton;
    installWindowInstallButton = install.installWindowInstallButton;
    connect(installWindowCancelButton, &QPushButton::clicked, this, &WindowedUpdateChecker::cancelInstall);
    connect(installWindowInstallButton, &QPushButton::clicked, this,
            &WindowedUpdateChecker::installUpdateAsked);
    // Closing a window by its title bar (or Escape) is its cancel (or, for the offer, remind later).
    connect(downloadingWindow, &QDialog::rejected, downloadWindowCancelButton, &QPushButton::click);
    // Hiding a dialog does not emit rejected, so the hide() calls in the other methods do not come
    // back here as a cancel.
    connect(installWindow, &QDialog::rejected, this, &WindowedUpdateChecker::cancelInstall);
    // Closing the offer counts as remind only while the offer is the current step; once a download
    // runs or the install window is up, clearing active would end a run that is still going.
    connect(updateWindow, &QDialog::rejected, this, [this] {
        if (active && !_downloader && !installWindow->isVisible())
            remind();
    });
}

// Shows one alert at a time: a box still open is deleted and its callback is dropped without being
// called. The callback gets the index of the chosen text in buttons, so the order of that list is
// part of the contract with the caller.
void WindowedUpdateChecker::presentAlert(const QString& title, const QString& text,
                                         const QStringList& buttons, std::function<void(int)> answered) {
    delete _alertBox;
    _alertShown = Alert{title, text, buttons};
    _alertAnswer = std::move(answered);
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton*> made;
    for (const QString& button : buttons)
        made.append(
            box->addButton(button, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    // The index is looked up in made, which has the order of buttons, because the message box may
    // arrange its buttons differently on screen according to their roles.
    connect(box, &QMessageBox::buttonClicked, this,
            [this, made](QAbstractButton* clicked) { answerAlert(int(made.indexOf(clicked))); });
    _alertBox = box;
    box->open();
}

// The callback is moved out and the alert's state cleared before anything is called, so a callback
// may itself present a new alert without having it wiped out afterwards.
void WindowedUpdateChecker::answerAlert(int button) {
    std::function<void(int)> answered = std::move(_alertAnswer);
    _alertAnswer = nullptr;
    _alertShown.reset();
    if (_alertBox) {
        // Disconnected before closing, so that the close cannot report a button and answer the
        // same alert twice. Closing also frees the box, through WA_DeleteOnClose.
        _alertBox->disconnect(this);
        _alertBox->close();
    }
    if (answered)
        answered(button);
}

void WindowedUpdateChecker::showCheckingWindow() {
    // The button may still be wired to cancelDownload from an earlier download, or to cancelCheck
    // from an earlier check; without this, one click would run several handlers.
    downloadWindowCancelButton->disconnect(this);
    connect(downloadWindowCancelButton, &QPushButton::clicked, this, &WindowedUpdateChecker::cancelCheck);
    downloadWindowLine1->setText(updaterText("Checking for updates..."));
    downloadWindowLine2->clear();
    // A range of 0 to 0 makes the bar show a busy state, as a check has no measurable progress.
    // hideCheckingWindow sets 0 to 100 again.
    downloadProgressIndicator->setRange(0, 0);
    downloadingWindow->setWindowTitle(QString());
    downloadingWindow->show();
}

void WindowedUpdateChecker::hideCheckingWindow() {
    downloadProgressIndicator->setRange(0, 100);
    downloadingWindow->hide();
}

// A check the user did not ask for fails silently; with no checking window to hide, there is
// nothing to undo.
void WindowedUpdateChecker::checkConnectionFailed() {
    if (!userInitiated)
        return;
    hideCheckingWindow();
    presentAlert(updaterText("Update Error!"),
                 updaterText("An error occurred in retrieving update information. Please try again later."),
                 {updaterText("Ok")});
}

// Unlike checkConnectionFailed, this does not look at userInitiated, so the alert also appears for
// a check made in the background.
void WindowedUpdateChecker::checkUnreadable() {
    hideCheckingWindow();
    presentAlert(updaterText("Update Error!"),
                 updaterText("An error occurred in retrieving update information. Please try again later."),
                 {updaterText("Ok")});
}

void WindowedUpdateChecker::noUpdatesAvailable() {
    if (!userInitiated)
        return;
    hideCheckingWindow();
    const QString title = updaterText("You're up to date!");
    QString text = updaterFormat("You already have the newest version of %@.", {kProductName});
    // If a translation gives the title and the text the same words, the sentence is shown once, as
    // the title.
    if (text == title)
        text.clear();
    presentAlert(title, text, {updaterText("Ok")});
}

// The paid version is kept only when the offer also has paidUpdateInfo; without that, the update
// is treated as a free one. The other values showUpdate uses are members that must be set before
// this call.
void WindowedUpdateChecker::offerUpdate(const VersionOffer& offer) {
    _paidUpdateVersion = offer.paidUpdateInfo.isEmpty() ? QString() : offer.paidUpdateVersion;
    showUpdate();
}

// Takes an offer as a dictionary and fills the same members a check would, then joins the common
// path at showUpdate. While a run is active the dictionary is ignored, so the version, address and
// build of a download under way cannot change beneath it.
void WindowedUpdateChecker::updateAvailable(const QVariantMap& info) {
    if (active) {
        DLog("updating checker already active");
        return;
    }
    newVersion = info.value(QStringLiteral("version")).toFloat();
    currentVersion = info.value(QStringLiteral("currentVersion")).toFloat();
    // Builds are read as doubles and then cut to int, since makeUpdateInfo stores numbers as
    // floating numbers: 403.0 becomes 403.
    newVersionBuild = int(info.value(QStringLiteral("versionBuild")).toDouble());
    currentVersionBuild = int(info.value(QStringLiteral("currentVersionBuild")).toDouble());
    _url = info.value(QStringLiteral("url")).toString();
    updateInfo = info;
    const QVariant paid = info.value(QStringLiteral("paidUpdateVersion"));
    // Without the key the text stays empty, which isPaidUpdate takes as no paid update.
    _paidUpdateVersion = paid.isValid() ? versionTextOfNumber(paid.toDouble()) : QString();
    active = true;
    showUpdate();
}

// The callback captures this checker, so the checker has to outlive the registration made for
// observer.
void WindowedUpdateChecker::observeHandOver(QObject* observer) {
    DistributedNotificationCenter::defaultCenter()->addObserver(
        observer, QStringLiteral("OxtalMenusUpdaterNewVersionAvailable"),
        [this](const Notification& note) { updateAvailable(note.userInfo); });
}

void WindowedUpdateChecker::showUpdate() {
    const VersionTexts texts = versionTexts(newVersion, newVersionBuild, currentVersion, currentVersionBuild);
    updateWindowLine1->setText(updaterFormat("A new version of %@ is available!", {kProductName}));
    updateWindowLine2->setText(
        updaterFormat("%@ %@ is now available--you have %@. Would you like to download it now?",
                      {kProductName, texts.offered, texts.current}));
    // Cleared before loading, so the notes of an earlier offer are not shown beside this one while
    // the new page is on its way or if it fails to arrive.
    webview->clear();
    loadReleaseNotes();
    hideCheckingWindow();
    updateWindow->show();
    updateWindow->raise();
    QApplication::alert(updateWindow);
}

void WindowedUpdateChecker::loadReleaseNotes() {
    const QString notes = updateInfo.value(QStringLiteral("releaseNotes")).toString();
    if (notes.isEmpty())
        return;
    const QUrl address = releaseNotesAddress(notes, currentVersionBuild, systemVersion(),
                                             releaseNotesLanguage(userLanguages()));
    // Assigning drops a notes request still running for an earlier offer. The page may be at most
    // 1 MiB; on failure nothing is reported and the notes stay empty, as the offer is usable
    // without them.
    _notes = std::make_unique<Fetch>(
        address, 1024 * 1024, settings,
        [this](const QByteArray& page) { webview->setHtml(QString::fromUtf8(page)); }, [] {});
}

// Nothing is stored, so a later check can make the same offer again.
void WindowedUpdateChecker::remind() {
    updateWindow->hide();
    active = false;
}

void WindowedUpdateChecker::skip() {
    updateWindow->hide();
    // decideOffer compares against this stored version, so later background checks pass over it
    // while a check the user asks for still offers it. If storing fails, the window closes all the
    // same and the version can be offered again.
    if (!UpdateDefaults::setSkippedVersion(newVersion))
        DLog("The skipped version could not be stored");
    active = false;
}

void WindowedUpdateChecker::downloadUpdateAsked() {
    // Compares with this build's own version text, not with the current version of a handed-over
    // offer. With "4.0" running, a paid version of "5.0" brings up the question, while "4.0" or an
    // empty one starts the download directly.
    if (!isPaidUpdate(_paidUpdateVersion, QString::fromLatin1(kUpdateCurrentVersionText))) {
        downloadUpdate();
        return;
    }
    presentAlert(updaterFormat("%@ %@ is a paid update. Are you sure you want to download it?",
                               {kProductName, QString::asprintf("%.0f", double(newVersion))}),
                 QString(), {updaterText("Ok"), updaterText("More Info"), updaterText("Cancel")},
                 [this](int button) {
                     // Button 2, Cancel, matches neither case: the offer window stays open and the
                     // user can still choose there.
                     if (button == 0)
                         downloadUpdate();
                     else if (button == 1)
                         openPaidUpdateInfo();
                 });
}

void WindowedUpdateChecker::openPaidUpdateInfo() {
    // The address comes from the version file: only a web page is opened, never a file or
    // another program's scheme.
    const QUrl page(updateInfo.value(QStringLiteral("paidUpdateInfo")).toString());
    const QString scheme = page.scheme().toLower();
    if (page.isValid() && !page.host().isEmpty() &&
        (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        openURL(page);
    else
        DLog("The paid-update page is no web address; not opened");
}

// Returns a folder this call has just created, or an empty string. For version 4.1 it tries "Oxtal
// Menus 4.10 Update" in the temporary directory, then the same name with " 1", " 2" and so on.
QString WindowedUpdateChecker::makeSaveFolder() const {
    const QString base =
        QDir::tempPath() + QLatin1Char('/') +
        QStringLiteral("%1 %2 Update").arg(kProductName, QString::asprintf("%.2f", double(newVersion)));
    // Made here and only here, private to the user: a folder someone else made first is never used.
    for (int number = 0; number < 999999; ++number) {
        const QString folder = number == 0 ? base : QStringLiteral("%1 %2").arg(base).arg(number);
        // mkdir creates or fails in one step, so there is no gap between testing a name and taking
        // it, and an existing symbolic link also counts as taken. Mode 0700 keeps other users out.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
            return folder;
        // Only a taken name is worth another number; an error such as a full disk or missing
        // permission would meet the next name as well.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void WindowedUpdateChecker::downloadUpdate() {
    downloadWindowLine2->setText(updaterText("Connecting..."));
    downloadProgressIndicator->setRange(0, 100);
    downloadProgressIndicator->setValue(0);
    updateWindow->hide();
    downloadWindowCancelButton->disconnect(this);
    connect(downloadWindowCancelButton, &QPushButton::clicked, this, &WindowedUpdateChecker::cancelDownload);
    downloadWindowLine1->setText(updaterText("Downloading..."));
    downloadingWindow->show();

    const QUrl url(_url);
    const QString folder = makeSaveFolder();
    // Just the last part of the address's path is used, so the name cannot lead out of the save
    // folder: "/files/menus.zip" gives "menus.zip", and a path ending in a slash gives the
    // fallback.
    QString name = QFileInfo(url.path()).fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("update.zip");
    // Cleared so that a signature from an earlier download cannot be paired with the new archive.
    _signature.clear();
    _archivePath = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
    _downloader = std::make_unique<FileDownloader>(this, settings.archiveLimit, settings.timeout,
                                                   settings.downloadDeadline);
    if (_archivePath.isEmpty()) {
        // Reported as a failed download on the next turn.
        _downloader->downloadURL(QUrl(), QString());
        return;
    }
    _downloader->downloadURL(url, _archivePath);
}

void WindowedUpdateChecker::fileDownloadProgress(FileDownloader*, qint64 downloadedBytes, qint64 totalSize) {
    // The size can be unknown; the bar then stays where it is, which also avoids dividing by zero,
    // and the text counts the total as 0. With 1 MB of 4 MB received, the bar stands at 25.
    if (totalSize > 0)
        downloadProgressIndicator->setValue(int(double(downloadedBytes) / double(totalSize) * 100));
    downloadWindowLine2->setText(
        updaterFormat("%@ of %@", {formattedBandwidth(double(downloadedBytes)),
                                   formattedBandwidth(double(std::max<qint64>(totalSize, 0)))}));
}

void WindowedUpdateChecker::fileDownloadFinished(FileDownloader*) {
    // This runs inside a call from the downloader, so deleting it here would destroy an object
    // still in use; it is given up now and deleted from the event loop.
    _downloader.release()->deleteLater();
    fetchSignature();
}

void WindowedUpdateChecker::fetchSignature() {
    // The suffix is added to the whole address text, so the signature is looked for right beside
    // the archive.
    QUrl address(_url + QStringLiteral(".sig"));
    _signatureFetch = std::make_unique<Fetch>(
        address, settings.signatureLimit, settings,
        [this](const QByteArray& signature) {
            // The signature is just stored here, not yet checked; it goes to installUpdate with
            // the archive's path once the user agrees. The install window opens at this point
            // because both parts are now at hand.
            _signature = signature;
            downloadingWindow->hide();
            installWindow->show();
            installWindow->raise();
        },
        [this] { downloadFailed(); });
}

void WindowedUpdateChecker::fileDownloadFailed(FileDownloader*) {
    _downloader.release()->deleteLater();
    downloadFailed();
}

// The common end for a failed archive download, a failed signature fetch and an unsuccessful
// installation, so it hides both windows whichever of them was open.
void WindowedUpdateChecker::downloadFailed() {
    downloadingWindow->hide();
    installWindow->hide();
    presentAlert(updaterText("Update Error!"),
                 updaterText("An error occurred while downloading the update. Please try again later."),
                 {updaterText("Ok")});
    active = false;
}

void WindowedUpdateChecker::cancelCheck() {
    hideCheckingWindow();
    // The check ends here, without a result: the connection is dropped unreported.
    active = false;
    cancelPendingCheck();
}

// Serves both phases behind the same button: while the archive loads there is a _downloader to
// cancel, and after that the signature request is dropped by destroying its Fetch, so neither
// callback opens the install window later.
void WindowedUpdateChecker::cancelDownload() {
    downloadingWindow->hide();
    if (_downloader) {
        _downloader->cancel();
        _downloader.release()->deleteLater();
    }
    _signatureFetch.reset();
    active = false;
}

void WindowedUpdateChecker::cancelInstall() {
    installWindow->hide();
    active = false;
}

void WindowedUpdateChecker::installUpdateAsked() {
    UpdateInstallRequest request;
    request.archivePath = _archivePath;
    request.signature = _signature;
    request.build = newVersionBuild;
    // Our own build, never one handed to us: an offer cannot make an older build look newer.
    request.runningBuild = kUpdateCurrentBuild;
    request.publicKey = settings.signingKey;
    request.limits = UnpackLimits{settings.entryLimit, settings.unpackedLimit, settings.entryCountLimit};
    request.installedPath = resolvePath(QLatin1String(kInstalledApplicationPath));
    const UpdateInstallResult result = installUpdate(request, *_replacer);
    // Any result but Installed ends in the general download alert and leaves the application
    // running, with active cleared by downloadFailed.
    if (result != UpdateInstallResult::Installed) {
        installWindow->hide();
        downloadFailed();
        return;
    }
    installWindow->hide();
    // The save folder was ours alone; once the update is in place nothing in it is needed (after
    // a failure it stays, with the archive).
    if (!_archivePath.isEmpty() && !QDir(QFileInfo(_archivePath).absolutePath()).removeRecursively())
        DLog("The update's temporary folder could not be removed");
    // Started before quitting and given this process's id. A failure is just logged and the
    // application still quits, since the installed copy has already been replaced.
    if (!_relauncher->relaunch(request.installedPath, qint64(::getpid())))
        DLog("The relaunch tool could not be started");
    // A copy run from elsewhere (opened from a download) goes to the trash once the installed one
    // is current. Only a real application bundle: a development build's folder is left alone.
    const QString running =
        Bundle::bundleContaining(reinterpret_cast<const void*>(&kProductName)).bundlePath();
    // The running bundle is found from the address of kProductName, an object in this binary.
    // Canonical paths resolve symbolic links, so an installed copy started through a link is
    // recognised as the installed one and not moved to the trash.
    if (running.endsWith(QLatin1String(".app")) &&
        QFileInfo(running).canonicalFilePath() != QFileInfo(request.installedPath).canonicalFilePath())
        QFile::moveToTrash(running);
    quitApplication();
}

} // namespace OXT_NS
