/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and takes the bus address from the first line it prints. The constructor reports no error: check
 * started() before using address().
 */
#pragma once

// A bus of a test's own with the system bus's default policy and the policy files given; unlike
// a session bus it lets every uid connect. It ends with the object.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace oxt::test {

class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const QStringList& policies) {
        QFile config(_folder.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // The included files follow the default policy because the last matching rule wins in
        // D-Bus; that lets them allow names and calls denied above. A relative path would be
        // looked up from the temporary folder.
        QByteArray includes;
        for (const QString& policy : policies)
            includes += "  <include>" + policy.toUtf8() + "</include>\n";
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
  </policy>
)" + includes + "</busconfig>\n");
        // Closing writes out the buffered text before the daemon reads it.
        config.close();
        // With --nofork the daemon stays the direct child, so the destructor's kill() reaches it.
        _bus.start(QStandardPaths::findExecutable("dbus-daemon"),
                   {"--config-file=" + config.fileName(), "--print-address", "--nofork"});
        if (_bus.waitForReadyRead(10000))
            _address = QString::fromUtf8(_bus.readLine()).trimmed();
    }
    ~PrivateSystemBus() {
        _bus.kill();
        _bus.waitForFinished();
    }
    // The address stays empty if the file could not be opened, or the daemon did not start or
    // printed nothing within 10 seconds.
    bool started() const { return !_address.isEmpty(); }
    QString address() const { return _address; }

private:
    QTemporaryDir _folder;
    QProcess _bus;
    QString _address;
};

} // namespace oxt::test
