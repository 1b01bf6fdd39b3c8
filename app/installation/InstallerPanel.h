#pragma once

// The installer's view shown in the overlay: one page per tab, each with its text and buttons;
// the progress page's indicator runs while the tools work.

#include "OXTNamespace.h"

#include "InstallationHost.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace OXT_NS {

class Installer;

class InstallerPanel final : public QWidget, public InstallerView {
    Q_OBJECT
public:
    InstallerPanel();
    void setInstaller(Installer* installer) { _installer = installer; }

    void showTab(int tab) override;
    int currentTab() const override;
    void setProgressAnimating(bool animating) override;
    void setFailureReason(const QString& reason) override;
    void setUpgrade(bool upgrade) override;
    QWidget* widget() override { return this; }

private:
    QWidget* page(const QString& text, const QList<QPair<QString, std::function<void()>>>& buttons,
                  QLabel** label = nullptr);
    Installer* _installer = nullptr;
    QStackedWidget* _tabs;
    QProgressBar* _progress = nullptr;
    QLabel* _installText = nullptr;
    QLabel* _installError = nullptr;
    QLabel* _uninstallError = nullptr;
};

} // namespace OXT_NS
