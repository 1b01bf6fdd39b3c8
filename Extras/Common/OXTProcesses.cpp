/*
 * Polls for processes through the daemon connection and hands the results to registered notifiers.
 * A round starts in update(), which queues this object on the connection; deamonConnectionReady()
 * then requests the result, and processesCallback() passes it on and, while polling is enabled,
 * arms a one-shot timer for the next round. _waiting marks a round in progress, so update() does
 * not queue a second one.
 */
#include "OXTProcesses.h"

namespace OXT_NS {

namespace {

std::unique_ptr<OXTProcesses>& processesSlot() {
    static std::unique_ptr<OXTProcesses> shared;
    return shared;
}

} // namespace

ProcessesNotifier::~ProcessesNotifier() {
    if (_poller)
        _poller->removeNotifier(this);
}

OXTProcesses* OXTProcesses::sharedProcesses() {
    auto& shared = processesSlot();
    if (!shared)
        shared = std::make_unique<OXTProcesses>();
    return shared.get();
}

void OXTProcesses::cleanupShared() {
    auto& shared = processesSlot();
    if (!shared)
        return;
    shared->cleanup();
    shared.reset();
}

void OXTProcesses::setSharedProcesses(std::unique_ptr<OXTProcesses> processes) {
    processesSlot() = std::move(processes);
}

OXTProcesses::OXTProcesses(OXTDaemonConnection* connection, Clock* clock)
    : _connection(connection ? connection : OXTDaemonConnection::sharedServerConnection()),
      _clock(clock ? clock : Clock::sharedClock()) {}

OXTProcesses::~OXTProcesses() {
    cleanup();
}

void OXTProcesses::cleanup() {
    // A notifier may outlive the poller; without this its destructor would call removeNotifier()
    // through a dangling pointer.
    for (ProcessesNotifier* notifier : std::as_const(_notifiers))
        notifier->_poller = nullptr;
    _notifiers.clear();
    _timer.reset();
}

void OXTProcesses::addNotifier(ProcessesNotifier* notifier) {
    if (!notifier)
        return;
    _notifiers.append(notifier);
    notifier->_poller = this;
}

void OXTProcesses::removeNotifier(ProcessesNotifier* notifier) {
    _notifiers.removeAll(notifier);
    notifier->_poller = nullptr;
}

void OXTProcesses::start() {
    if (_enabled)
        return;
    _enabled = true;
    _timer.reset();
    // With a round still in flight after a stop(), its callback sees _enabled set again and arms
    // the timer itself.
    if (!_waiting)
        update();
}

void OXTProcesses::stop() {
    // A request already queued is not withdrawn: its result still reaches the notifiers, but no
    // further round is scheduled.
    _enabled = false;
    _timer.reset();
}

void OXTProcesses::update() {
    if (_waiting)
        return;
    _waiting = true;
    _timer.reset();
    _connection->addItemToQueue(this);
}

void OXTProcesses::deamonConnectionReady() {
    _connection->resultForSelector(_selector, this,
                                   [this](const QVariant& result) { processesCallback(result); });
}

void OXTProcesses::processesCallback(const QVariant& processes) {
    std::optional<QVariantList> list;
    // Any other result type leaves the optional empty, which notifiers can tell apart from an
    // empty list.
    if (processes.metaType().id() == QMetaType::QVariantList)
        list = processes.toList();
    // A notifier may drop itself or others while told.
    const QList<ProcessesNotifier*> notifiers = _notifiers;
    for (ProcessesNotifier* notifier : notifiers) {
        if (_notifiers.contains(notifier))
            notifier->gotProcesses(list);
    }
    if (_enabled && !timerPending())
        _timer = _clock->scheduleOnce(1.0, [this] { update(); });
    _waiting = false;
}

} // namespace OXT_NS
