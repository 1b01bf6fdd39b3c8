/*
 * Words a failed volume action and delivers the message by the first route that accepts it. The
 * text is built separately, and reportDiskActionFailure then logs it before trying an installed
 * reporter, the session bus and finally an alert window. The reporter and the current alert are
 * statics that last between calls.
 */
#include "DiskActionReport.h"

#include "DLog.h"
#include "DiskTexts.h"
#include "OXTLocalizedString.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>
#include <QPointer>
#include <QVariantMap>

namespace OXT_NS {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// Returns a reference, so the setter and the report function work on the same object, created on
// first use.
std::function<void(const QString&, const QString&)>& reporterSlot() {
    static std::function<void(const QString&, const QString&)> reporter;
    return reporter;
}

bool notifyDesktop(const QString& title, const QString& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A failed query yields false from value(), so it counts as no service and the caller falls
    // back to the alert.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kNotifications).value())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                                       kNotifications, QStringLiteral("Notify"));
    // The argument types form the call's D-Bus signature, so the 0 must stay unsigned. It means
    // that no earlier notification is replaced; -1 leaves the expiry to the service.
    call.setArguments({QStringLiteral("Oxtal Menus"), 0u, QStringLiteral("drive-harddisk"), title, message,
                       QStringList(), QVariantMap(), -1});
    // Not waited for: the menu bar never blocks on the notification service.
    return bus.send(call);
}

} // namespace

QString diskActionFailureText(const QString& name, VolumeOperation operation,
                              const VolumeActionResult& result) {
    const char* format = operation == VolumeOperation::Mount     ? "The volume \"%1\" could not be mounted."
                         : operation == VolumeOperation::Unmount ? "The volume \"%1\" could not be unmounted."
                                                                 : "The volume \"%1\" could not be ejected.";
    QString message = disksText(format).arg(name);
    // A system mount explains the failure alone, so busy and reason are left out. Otherwise both
    // can follow, in that order, each as a further sentence.
    if (!result.systemMount.isEmpty())
        return message + QLatin1Char(' ') +
               disksText("The running system uses it for \"%1\".").arg(result.systemMount);
    if (result.busy)
        message += QLatin1Char(' ') + disksText("It is busy: a program is using it.");
    if (!result.reason.isEmpty())
        message += QLatin1Char(' ') + disksText("Reason: %1").arg(result.reason);
    return message;
}

void setDiskActionReporter(std::function<void(const QString&, const QString&)> reporter) {
    reporterSlot() = std::move(reporter);
}

void reportDiskActionFailure(const QString& title, const QString& message) {
    // The two-argument arg() substitutes in one pass, so a "%2" inside the title is not replaced
    // by the message.
    DLog(QStringLiteral("%1: %2").arg(title, message));
    if (reporterSlot()) {
        reporterSlot()(title, message);
        return;
    }
    if (notifyDesktop(title, message))
        return;
    static QPointer<QMessageBox> alert;
    // At most one alert stays open: a new failure closes the previous one, which deletes itself.
    // The QPointer turns null if the user closed it first. show() returns at once, so the menu
    // keeps running.
    if (alert)
        alert->close();
    alert = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    alert->show();
}

} // namespace OXT_NS
