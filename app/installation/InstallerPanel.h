#pragma once

// The installer's view shown in the overlay, from the layout "Installer": one page per tab with
// its text and buttons; the progress page's bar runs while the tools work.

#include "OXTNamespace.h"

#include "InstallationHost.h"

#include <QWidget>

#include <memory>

namespace OXT_NS {

namespace Ui {
class Installer;
}
class Installer;

class InstallerPanel final : public QWidget, public InstallerView {
    Q_OBJECT
public:
    InstallerPanel();
    ~InstallerPanel() override;
    void setInstaller(Installer* installer) { _installer = installer; }

    void showTab(int tab) override;
    int currentTab() const override;
    void setProgressAnimating(bool animating) override;
    bool isProgressAnimating() const;
    void setFailureReason(const QString& reason) override;
    QString failureReason() const;
    void setUpgrade(bool upgrade) override;
    QWidget* widget() override { return this; }

private:
    std::unique_ptr<Ui::Installer> _form;
    Installer* _installer = nullptr;
};

} // namespace OXT_NS
