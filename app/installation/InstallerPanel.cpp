/*
 * Shows the installer's pages from the designer form and passes button clicks on to the Installer
 * set with setInstaller(). The page, the progress bar and the texts change only through the
 * setters below, so the panel holds no state of its own beyond its widgets and that pointer.
 */
#include "InstallerPanel.h"

#include "Installer.h"
#include "ui_Installer.h"

namespace OXT_NS {

InstallerPanel::InstallerPanel() : _form(std::make_unique<Ui::Installer>()) {
    _form->setupUi(this);
    // The installer is looked up at click time, not when the button is wired, so the constructor
    // can connect the buttons before setInstaller() runs. Until then a click does nothing.
    const auto connectStep = [this](QPushButton* button, void (Installer::*step)()) {
        connect(button, &QPushButton::clicked, this, [this, step] {
            if (_installer)
                (_installer->*step)();
        });
    };
    connectStep(_form->helpButton, &Installer::help);
    connectStep(_form->installButton, &Installer::install);
    connectStep(_form->retryInstallButton, &Installer::install);
    connectStep(_form->uninstallButton, &Installer::uninstall);
    connectStep(_form->retryUninstallButton, &Installer::uninstall);
}

InstallerPanel::~InstallerPanel() = default;

void InstallerPanel::showTab(int tab) {
    _form->tabs->setCurrentIndex(tab);
}

int InstallerPanel::currentTab() const {
    return _form->tabs->currentIndex();
}

void InstallerPanel::setProgressAnimating(bool animating) {
    // Without a range the bar shows that work goes on.
    _form->progress->setRange(0, animating ? 0 : 1);
}

bool InstallerPanel::isProgressAnimating() const {
    // The bar itself holds the state: setProgressAnimating() leaves the maximum at 0 while running
    // and at 1 when stopped.
    return _form->progress->maximum() == 0;
}

// Both error pages get the same text, so the caller need not say which one will show, and
// failureReason() can read just one label.
void InstallerPanel::setFailureReason(const QString& reason) {
    _form->installError->setText(reason);
    _form->uninstallError->setText(reason);
}

QString InstallerPanel::failureReason() const {
    return _form->installError->text();
}

void InstallerPanel::setUpgrade(bool upgrade) {
    _form->installText->setText(upgrade
                                    ? QStringLiteral("Oxtal Menus will install its components again. You "
                                                     "will be asked for an administrator's password.")
                                    : QStringLiteral("Oxtal Menus needs to install its components. You will "
                                                     "be asked for an administrator's password."));
}

} // namespace OXT_NS
