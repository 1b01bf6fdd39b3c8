#pragma once

// The application's update checker: the checking and downloading window, the offer with its
// release notes, the download of the archive and its signature, and installation (see
// UpdateInstaller.h), then the relaunch and quitting. Checks start only when the user asks;
// offers the login agent found come in through updateAvailable().

#include "OXTNamespace.h"

#include "UpdateChecker.h"
#include "UpdateInstaller.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>

#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace OXT_NS {

struct Notification;

// Release notes as text: nothing it shows is fetched, images and style sheets included, and
// links open nothing by themselves.
class ReleaseNotesView : public QTextBrowser {
    Q_OBJECT
public:
    explicit ReleaseNotesView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class WindowedUpdateChecker : public UpdateChecker, public FileDownloaderDelegate {
    Q_OBJECT
public:
    explicit WindowedUpdateChecker(QObject* parent = nullptr);
    ~WindowedUpdateChecker() override;

    static WindowedUpdateChecker* sharedUpdateChecker();
    static void setSharedUpdateChecker(std::unique_ptr<WindowedUpdateChecker> checker);

    // The agent's hand-over ("OxtalMenusUpdaterNewVersionAvailable"): takes the offer of the
    // UpdateInfo and shows it, unless the checker is busy with another.
    void updateAvailable(const QVariantMap& info);
    // Observes the hand-over on the session bus for `observer`'s lifetime.
    void observeHandOver(QObject* observer);

    // The windows and their parts, for the shell (window levels) and tests.
    QDialog* updateWindow = nullptr;
    QLabel* updateWindowLine1 = nullptr;
    QLabel* updateWindowLine2 = nullptr;
    QPushButton* updateWindowDownloadButton = nullptr;
    QPushButton* updateWindowRemindButton = nullptr;
    QPushButton* updateWindowSkipButton = nullptr;
    ReleaseNotesView* webview = nullptr;
    QDialog* downloadingWindow = nullptr;
    QLabel* downloadWindowLine1 = nullptr;
    QLabel* downloadWindowLine2 = nullptr;
    QPushButton* downloadWindowCancelButton = nullptr;
    QProgressBar* downloadProgressIndicator = nullptr;
    QDialog* installWindow = nullptr;
    QLabel* installWindowLine1 = nullptr;
    QLabel* installWindowLine2 = nullptr;
    QPushButton* installWindowCancelButton = nullptr;
    QPushButton* installWindowInstallButton = nullptr;

    QString _archivePath;

    void showUpdate();
    void downloadUpdateAsked(); // the download button: the paid notice first when it applies
    void downloadUpdate();
    void remind();
    void skip();
    void cancelCheck();
    void cancelDownload();
    void cancelInstall();
    void installUpdateAsked(); // the install button
    void hideCheckingWindow();

    // The save folder "<temp>/Oxtal Menus <version> Update[ n]", made private to the user;
    // empty when none could be made.
    QString makeSaveFolder() const;

    // The alert on screen, if any: its title, text and buttons, and a way to answer it.
    struct Alert {
        QString title, text;
        QStringList buttons;
    };
    std::optional<Alert> currentAlert() const { return _alertShown; }
    void answerAlert(int button);

    // Replaced by tests and by the shell (the installer's privileged replacement).
    void setApplicationReplacer(std::unique_ptr<ApplicationReplacer> replacer) {
        _replacer = std::move(replacer);
    }
    void setRelauncher(std::unique_ptr<Relauncher> relauncher) { _relauncher = std::move(relauncher); }
    std::function<void()> quitApplication;
    std::function<void(const QUrl&)> openURL;

    void fileDownloadProgress(FileDownloader* downloader, qint64 downloadedBytes, qint64 totalSize) override;
    void fileDownloadFinished(FileDownloader* downloader) override;
    void fileDownloadFailed(FileDownloader* downloader) override;

protected:
    void showCheckingWindow() override;
    void checkConnectionFailed() override;
    void checkUnreadable() override;
    void noUpdatesAvailable() override;
    void offerUpdate(const VersionOffer& offer) override;

private:
    void buildWindows();
    void presentAlert(const QString& title, const QString& text, const QStringList& buttons,
                      std::function<void(int)> answered = {});
    void downloadFailed();
    void loadReleaseNotes();
    void fetchSignature();
    void openPaidUpdateInfo();

    class Fetch;
    std::unique_ptr<Fetch> _notes;
    std::unique_ptr<Fetch> _signatureFetch;
    std::unique_ptr<FileDownloader> _downloader;
    QByteArray _signature;
    QString _paidUpdateVersion;
    std::unique_ptr<ApplicationReplacer> _replacer;
    std::unique_ptr<Relauncher> _relauncher;
    QPointer<QMessageBox> _alertBox;
    std::optional<Alert> _alertShown;
    std::function<void(int)> _alertAnswer;
};

} // namespace OXT_NS
