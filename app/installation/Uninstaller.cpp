/*
 * Puts a confirmation view over the main window and, once confirmed, runs the setup bundle's
 * uninstaller and ends the application. setWindow() has to come before uninstall(), which shows
 * nothing without a window. The host does the work on the system, and a temporary Installer is
 * used to load the setup bundle.
 */
#include "Uninstaller.h"

#include "InstallationCheck.h"
#include "Paths.h"
#include "installer/Common/InstalledLayout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace OXT_NS {

Uninstaller* Uninstaller::sharedUninstaller() {
    // The installer's host serves both flows.
    static Uninstaller* shared = new Uninstaller(Installer::sharedInstaller()->host());
    return shared;
}

Uninstaller::Uninstaller(std::shared_ptr<InstallationHost> host, QWidget* view)
    : _host(std::move(host)), _view(view) {}

// _view is a QPointer: when the window that adopted the view is deleted it turns null, and the
// next call builds a new view. A view given to the constructor is kept as it is.
void Uninstaller::loadView() {
    if (_view)
        return;
    _view = new QWidget;
    auto* layout = new QVBoxLayout(_view);
    layout->addWidget(new QLabel(QStringLiteral("Uninstall Oxtal Menus and its menu extras?"), _view));
    auto* progress = new QProgressBar(_view);
    progress->setObjectName(QStringLiteral("progressIndicator"));
    progress->setRange(0, 1);
    layout->addWidget(progress);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), _view);
    auto* uninstallButton = new QPushButton(QStringLiteral("Uninstall"), _view);
    connect(cancelButton, &QPushButton::clicked, this, &Uninstaller::cancel);
    connect(uninstallButton, &QPushButton::clicked, this, &Uninstaller::doUninstall);
    row->addWidget(cancelButton);
    row->addWidget(uninstallButton);
    layout->addLayout(row);
}

void Uninstaller::setWindow(QWidget* window) {
    _window = window;
    const QList<QWidget*> children =
        window ? window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>{};
    // The first direct child counts as the normal content; a null window or one without child
    // widgets leaves this null.
    _normalView = children.isEmpty() ? nullptr : children.first();
}

void Uninstaller::uninstall() {
    loadView();
    if (!_window)
        return;
    // setParent() hides a widget, so show() has to follow it; raise() then puts the view above the
    // window's other children.
    _view->setParent(_window);
    _view->setGeometry(_window->rect());
    _view->show();
    _view->raise();
}

void Uninstaller::cancel() {
    if (_view)
        _view->hide();
}

void Uninstaller::doUninstall() {
    loadView();
    // A view given to the constructor may lack this bar, hence the test. The range 0 to 0 makes it
    // run without an end.
    if (auto* progress = _view->findChild<QProgressBar*>(QStringLiteral("progressIndicator")))
        progress->setRange(0, 0);
    _host->stopAgent(QLatin1String(kAgentJob));

    // The tool is the setup bundle's, run with the rights it obtains.
    Installer flows(_host, nullptr);
    // The temporary installer has no view and is used for loading only. It is declared before the
    // principal and so outlives it.
    std::unique_ptr<SetupBundlePrincipal> setup = flows.loadSetupBundle();
    if (!setup)
        return;
    if (setup->authorizeWithBundle(_host->setupBundlePath()) == 0) {
        setup->uninstallWithBundle(_host->setupBundlePath());
        setup->destroy();
        const QString bundle = _host->applicationBundlePath();
        // Moving a bundle changes the folder that holds it, so that folder is tested: for
        // "/Applications/Oxtal Menus.app" it is "/Applications".
        if (QFileInfo(QFileInfo(bundle).absolutePath()).isWritable()) {
            _host->startDetached(QStringLiteral("/bin/sh"), moveToTrashLaterArguments(bundle));
        }
    } else {
        setup->destroy();
    }
    _host->terminateApplication();
}

} // namespace OXT_NS
