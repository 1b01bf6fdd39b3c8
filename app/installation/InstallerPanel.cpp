#include "InstallerPanel.h"

#include "Installer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace OXT_NS {

InstallerPanel::InstallerPanel() : _tabs(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_tabs);
    const auto call = [this](void (Installer::*step)()) {
        return [this, step] {
            if (_installer)
                (_installer->*step)();
        };
    };
    _tabs->addWidget(
        page(QStringLiteral("Oxtal Menus needs to install its components. You will be asked for an "
                            "administrator's password."),
             {{QStringLiteral("Help"), call(&Installer::help)},
              {QStringLiteral("Install"), call(&Installer::install)}},
             &_installText));
    QWidget* progressPage = page(QStringLiteral("Installing…"), {});
    _progress = new QProgressBar(progressPage);
    _progress->setRange(0, 1);
    progressPage->layout()->addWidget(_progress);
    _tabs->addWidget(progressPage);
    _tabs->addWidget(page(installationFailedText(),
                          {{QStringLiteral("Try Again"), call(&Installer::install)}}, &_installError));
    _tabs->addWidget(
        page(QStringLiteral("Uninstalling removes Oxtal Menus, its menu extras and your settings."),
             {{QStringLiteral("Uninstall"), call(&Installer::uninstall)}}));
    _tabs->addWidget(page(installationFailedText(),
                          {{QStringLiteral("Try Again"), call(&Installer::uninstall)}}, &_uninstallError));
}

QWidget* InstallerPanel::page(const QString& text,
                              const QList<QPair<QString, std::function<void()>>>& buttons, QLabel** label) {
    auto* page = new QWidget(_tabs);
    auto* layout = new QVBoxLayout(page);
    auto* words = new QLabel(text, page);
    words->setWordWrap(true);
    layout->addWidget(words);
    if (label)
        *label = words;
    if (!buttons.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        for (const auto& [title, action] : buttons) {
            auto* button = new QPushButton(title, page);
            connect(button, &QPushButton::clicked, this, action);
            row->addWidget(button);
        }
        layout->addLayout(row);
    }
    return page;
}

void InstallerPanel::showTab(int tab) {
    _tabs->setCurrentIndex(tab);
}

int InstallerPanel::currentTab() const {
    return _tabs->currentIndex();
}

void InstallerPanel::setProgressAnimating(bool animating) {
    // A busy indicator: no range.
    _progress->setRange(0, animating ? 0 : 1);
}

void InstallerPanel::setFailureReason(const QString& reason) {
    _installError->setText(reason);
    _uninstallError->setText(reason);
}

void InstallerPanel::setUpgrade(bool upgrade) {
    _installText->setText(
        upgrade ? QStringLiteral("Oxtal Menus will install its components again. You will be "
                                 "asked for an administrator's password.")
                : QStringLiteral("Oxtal Menus needs to install its components. You will be asked "
                                 "for an administrator's password."));
}

} // namespace OXT_NS
