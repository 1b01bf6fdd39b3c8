/*
 * Sets up the CPU extra with its single module and starts the tools behind the menu's launcher
 * buttons. takeLaunchers redirects each button by its tag to one of three actions, and these share
 * launchAndClose, which starts the tool and then hides the menu.
 */
#include "OxtalMenusCPU.h"

#include "OXTCPUModule.h"
#include "StatInterfaceButton.h"
#include "StatInterfaceLauncher.h"

#include <QMenu>

namespace OXT_NS {

namespace {

// The launcher tags of the tools the buttons start.
constexpr int kActivityMonitorTag = 1;
constexpr int kConsoleTag = 2;
constexpr int kPreferencesTag = 4;

} // namespace

OxtalMenusCPU::OxtalMenusCPU()
    : OXTMenuExtra(QStringLiteral("cpu"), QStringLiteral("Oxtal menus CPU"), Variant::SingleModule) {}

void OxtalMenusCPU::loadModules() {
    _modules[QStringLiteral("0")] = OXTModule::create<OXTCPUModule>(this);
}

void OxtalMenusCPU::openActivityMonitor() {
    launchAndClose(kActivityMonitorTag);
}

void OxtalMenusCPU::openConsole() {
    launchAndClose(kConsoleTag);
}

void OxtalMenusCPU::openPreferencePane() {
    launchAndClose(kPreferencesTag);
}

void OxtalMenusCPU::launchAndClose(int tag) {
    launchTag(tag);
    // The menu may be absent, in which case the tool is started and there is nothing to close.
    if (QMenu* open = menu())
        open->hide();
}

void OxtalMenusCPU::takeLaunchers(const QList<StatInterfaceButton*>& buttons) {
    for (StatInterfaceButton* button : buttons) {
        void (OxtalMenusCPU::*action)() = nullptr;
        switch (button->tag()) {
        case kActivityMonitorTag:
            action = &OxtalMenusCPU::openActivityMonitor;
            break;
        case kConsoleTag:
            action = &OxtalMenusCPU::openConsole;
            break;
        case kPreferencesTag:
            action = &OxtalMenusCPU::openPreferencePane;
            break;
        // A button with another tag keeps the connection to its own cell and goes on working
        // through it.
        default:
            continue;
        }
        // The button's own cell would start the tool a second time.
        QObject::disconnect(button, &QAbstractButton::clicked, button->cell(), nullptr);
        connect(button, &QAbstractButton::clicked, this, action);
    }
}

} // namespace OXT_NS
