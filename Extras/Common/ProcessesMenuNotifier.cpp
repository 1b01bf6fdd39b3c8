#include "ProcessesMenuNotifier.h"

#include "DaemonBus.h"
#include "NotificationCenter.h"

namespace OXT_NS {

ProcessesMenuNotifier::ProcessesMenuNotifier(QString selector, QString stopNotification, Show show)
    : _selector(std::move(selector)), _stopNotification(std::move(stopNotification)), _show(std::move(show)) {
}

void ProcessesMenuNotifier::attachToPoller() {
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    poller->setSelector(_selector);
    poller->addNotifier(this);
}

void ProcessesMenuNotifier::menuOpened() {
    _open = true;
    OXTProcesses* poller = OXTProcesses::sharedProcesses();
    // At most one request waits at a time: one still waiting for another menu answers that
    // menu's operation, whatever the poller asks for next.
    _skipForeignAnswer = poller->waiting() && poller->selector() != _selector;
    poller->setSelector(_selector);
    poller->start();
}

void ProcessesMenuNotifier::menuClosed() {
    _open = false;
    OXTProcesses::sharedProcesses()->stop();
    daemonNotificationCenter()->postNotification(_stopNotification);
}

void ProcessesMenuNotifier::gotProcesses(const std::optional<QVariantList>& processes) {
    if (!_open)
        return;
    if (_skipForeignAnswer) {
        _skipForeignAnswer = false;
        return;
    }
    if (OXTProcesses::sharedProcesses()->selector() != _selector)
        return;
    // A failed call leaves the rows as they are.
    if (!processes)
        return;
    if (_show)
        _show(*processes);
    ++_listsShown;
}

} // namespace OXT_NS
