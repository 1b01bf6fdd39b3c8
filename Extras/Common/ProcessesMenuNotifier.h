#pragma once

// What a dropdown that lists the daemon's busiest processes (CPU, memory, network) needs of the
// process's one poller. The poller hands every answer to all of its notifiers, whichever menu
// asked; this keeps each dropdown to its own lists:
// - a list is shown only while the dropdown's menu is open and only when it answers the
//   dropdown's own operation: a request still waiting for another menu when this one opens
//   answers that menu, so its answer is passed over;
// - a shorter list empties the rows below it (showProcessRows), so no process of an earlier or
//   another list stays on show;
// - the notifier leaves the poller when it goes (ProcessesNotifier), so a module leaving the
//   combined extra is not told any more, and is told once, not twice, when it comes back.
// The module adds it to the poller's notifiers (addNotifier) once its set-up is done.
// Main thread only.

#include "OXTNamespace.h"

#include "OXTProcesses.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

class ProcessesMenuNotifier : public ProcessesNotifier {
public:
    using Show = std::function<void(const QVariantList& processes)>;

    // `selector`: the daemon operation of the dropdown ("memoryProcesses"); `stopNotification`:
    // the distributed notification that stops the daemon's sampling for it at once
    // ("OxtalMenusProcessesStopMemory"); `show` fills the rows with an answer.
    ProcessesMenuNotifier(QString selector, QString stopNotification, Show show);

    const QString& selector() const { return _selector; }

    // Joins the process's poller once the module's set-up is done: the poller asks for this
    // operation and tells this notifier of its answers.
    void attachToPoller();
    const QString& stopNotification() const { return _stopNotification; }

    // The menu opened: the poller asks for this operation now and then once a second.
    void menuOpened();
    // The menu closed: the poller stops and the daemon is told to stop at once.
    void menuClosed();
    bool isOpen() const { return _open; }
    // Lists shown so far.
    int listsShown() const { return _listsShown; }

    void gotProcesses(const std::optional<QVariantList>& processes) override;

private:
    QString _selector;
    QString _stopNotification;
    Show _show;
    bool _open = false;
    // The first answer after opening belongs to another menu's request still waiting then.
    bool _skipForeignAnswer = false;
    int _listsShown = 0;
};

// Fills `rows` (StatInterfaceProcessItem or alike: name(), value() as StatInterfaceTextField,
// clear(), updateSize()) from a list of daemon rows, in order: the row's "name" (plain text, as
// every text field shows) and `valueText(row)`. Rows the
// list does not reach are emptied. Every row is fitted afterwards.
template <typename Row, typename ValueText>
void showProcessRows(const std::vector<std::unique_ptr<Row>>& rows, const QVariantList& processes,
                     const ValueText& valueText) {
    const qsizetype received = processes.size();
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& row = *rows[i];
        if (!row.name() || !row.value())
            continue;
        if (qsizetype(i) < received) {
            const QVariantMap process = processes.at(qsizetype(i)).toMap();
            row.name()->setStringValue(process.value(QStringLiteral("name")).toString());
            row.value()->setStringValue(valueText(process));
        } else {
            row.clear();
        }
        row.updateSize();
    }
}

} // namespace OXT_NS
