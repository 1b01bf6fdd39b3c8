#pragma once

// The machine's power sources and the system's sleep messages.
//
// A power source is described by a dictionary with the keys below ("Transport Type",
// "Power Source State", "Is Charging", ...). On Linux every supply of /sys/class/power_supply is a
// folder of attribute files: the machine's own batteries and uninterruptible power supplies become
// power sources; adapters (mains, USB, wireless) only tell whether external power is connected;
// batteries of attached devices (scope "Device": mice, keyboards, pads) are not sources of the
// machine. Changes come from the kernel's power-supply events; where their socket cannot be opened,
// the folder is re-read every few seconds instead.
//
// Sleep messages come from logind's PrepareForSleep on the system bus. This process never takes a
// delay inhibitor, so sleep never waits for it and answering a request is a no-op.

#include "OXTNamespace.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QTimer;

namespace OXT_NS {

class KernelEventSocket;

// Keys of a power-source description. A time the kernel gives no means to work out is left out
// (unknown); "Time to Full Charge" is -1 on line power while not charging.
inline constexpr QLatin1String kPowerSourceNameKey("Name");                        // text
inline constexpr QLatin1String kPowerSourceTypeKey("Type");                        // text, below
inline constexpr QLatin1String kPowerSourceTransportTypeKey("Transport Type");     // text, below
inline constexpr QLatin1String kPowerSourceStateKey("Power Source State");         // text, below
inline constexpr QLatin1String kPowerSourceIsPresentKey("Is Present");             // bool
inline constexpr QLatin1String kPowerSourceIsChargingKey("Is Charging");           // bool
inline constexpr QLatin1String kPowerSourceIsChargedKey("Is Charged");             // bool
inline constexpr QLatin1String kPowerSourceCurrentCapacityKey("Current Capacity"); // int, percent
inline constexpr QLatin1String kPowerSourceMaxCapacityKey("Max Capacity");         // int, 100
inline constexpr QLatin1String kPowerSourceTimeToEmptyKey("Time to Empty");        // int, minutes
inline constexpr QLatin1String kPowerSourceTimeToFullKey("Time to Full Charge");   // int, minutes; -1 idle
inline constexpr QLatin1String kPowerSourceVoltageKey("Voltage");                  // int, mV
inline constexpr QLatin1String kPowerSourceCurrentKey("Current"); // int, mA; negative draining
inline constexpr QLatin1String kPowerSourceSerialNumberKey("Hardware Serial Number"); // text
inline constexpr QLatin1String kPowerSourceHealthKey("BatteryHealth"); // "Good", "Fair", "Poor"

// Values of "Type", "Transport Type" and "Power Source State".
inline constexpr QLatin1String kPowerSourceInternalBatteryType("InternalBattery");
inline constexpr QLatin1String kPowerSourceUPSType("UPS");
inline constexpr QLatin1String kPowerSourceInternalTransport("Internal");
inline constexpr QLatin1String kPowerSourceUSBTransport("USB");
inline constexpr QLatin1String kPowerSourceSerialTransport("Serial");
inline constexpr QLatin1String kPowerSourceACPowerState("AC Power");
inline constexpr QLatin1String kPowerSourceBatteryPowerState("Battery Power");

// One supply as the kernel shows it.
struct PowerSupply {
    QString name;                      // the folder's name: "BAT0", "AC", "hidpp_battery_0"
    QString path;                      // the folder with links resolved (tells the bus it hangs on)
    QMap<QString, QString> attributes; // every readable attribute file, trimmed: "status" -> "Charging"

    QString attribute(const QString& key) const { return attributes.value(key); }
    bool operator==(const PowerSupply&) const = default;
};

// Reads every supply of a folder laid out like /sys/class/power_supply, in name order. A missing
// folder has none.
std::vector<PowerSupply> readPowerSupplies(const QString& folder);

// The descriptions of the power sources among `supplies`, in their order.
QVariantList powerSourceDescriptions(const std::vector<PowerSupply>& supplies);

// The registry's view of the machine's own batteries among `supplies`, one property dictionary
// per battery in their order, with the keys a smart-battery service has: "CurrentCapacity",
// "MaxCapacity" and "DesignCapacity" (mAh), "CycleCount", "Amperage" (mA, negative while
// draining), "Voltage" (mV), "ExternalConnected", "IsCharging", "FullyCharged",
// "IsDischarging" (the kernel says "Discharging"), "TimeRemaining" (minutes to empty or to
// full), "BatterySerialNumber", "DeviceName", "Technology". A figure the kernel does not give is
// left out; a full charge of 0 gives way to the kernel's percentage ("capacity").
QList<QVariantMap> smartBatteryProperties(const std::vector<PowerSupply>& supplies);

// One registry service of an attached device with a battery: the service name it would be
// matched by ("AppleBluetoothHIDMouse", "BNBTrackpadDevice", "AppleBluetoothHIDKeyboard") and its
// properties ("BatteryPercent", "DeviceName", "SerialNumber"; each only when known).
struct DeviceBatteryService {
    QString service;
    QVariantMap properties;
};
inline constexpr QLatin1String kMouseServiceName("AppleBluetoothHIDMouse");
inline constexpr QLatin1String kTrackpadServiceName("BNBTrackpadDevice");
inline constexpr QLatin1String kKeyboardServiceName("AppleBluetoothHIDKeyboard");

// The batteries of attached pointing devices and keyboards among `supplies` (scope "Device"), in
// their order. The kind of device comes from its name ("Mouse", "Trackpad", "Touchpad",
// "Keyboard", "Keys"), else from the input devices of its HID device (relative X and Y: a mouse;
// multi-touch positions: a trackpad; key repeat: a keyboard); devices of any other kind are left
// out.
std::vector<DeviceBatteryService> deviceBatteryServices(const std::vector<PowerSupply>& supplies);

// True for a kernel event message (NUL-separated fields) of the power-supply subsystem.
bool isPowerSupplyEvent(const QByteArray& message);

// The power sources of the process. Everything runs on the main thread.
class PowerSources : public QObject {
    Q_OBJECT
public:
    // The machine's power sources, unless a test put others in place.
    static PowerSources* sharedPowerSources();
    // Puts `sources` in place of the shared ones (nullptr: the next use creates the machine's).
    static void setSharedPowerSources(std::unique_ptr<PowerSources> sources);

    virtual std::vector<PowerSupply> supplies() const = 0;
    // A snapshot of the power sources' descriptions.
    QVariantList copyPowerSourcesInfo() const { return powerSourceDescriptions(supplies()); }
    // Starts reporting changes through `changed`. False when changes cannot be watched.
    virtual bool watch() = 0;

signals:
    // Something about the supplies may have changed; read them again.
    void changed();
};

// The real machine.
class LinuxPowerSources : public PowerSources {
    Q_OBJECT
public:
    struct Options {
        QString folder = QStringLiteral("/sys/class/power_supply");
        bool kernelEvents = true;  // false: always re-read (the fallback, for tests)
        int rereadInterval = 5000; // ms between re-reads when kernel events are not available
    };

    LinuxPowerSources();
    explicit LinuxPowerSources(Options options);
    ~LinuxPowerSources() override;

    std::vector<PowerSupply> supplies() const override;
    // Always true: without kernel events the folder is re-read.
    bool watch() override;
    // Whether changes come from the kernel's events (rather than from re-reading).
    bool watchesKernelEvents() const { return _events != nullptr; }

private:
    bool openKernelEvents();
    void reread();

    Options _options;
    std::unique_ptr<KernelEventSocket> _events;
    std::unique_ptr<QTimer> _timer;
    std::vector<PowerSupply> _lastRead;
    bool _watching = false;
};

// A folder laid out like /sys/class/power_supply, for tests. Changing the folder stands for a
// change of the machine and is reported when watched.
class FixturePowerSources : public PowerSources {
    Q_OBJECT
public:
    // `watchable` false stands for a machine whose changes cannot be watched.
    explicit FixturePowerSources(const QString& folder, bool watchable = true);

    std::vector<PowerSupply> supplies() const override { return readPowerSupplies(_folder); }
    bool watch() override;
    void setFolder(const QString& folder);

private:
    QString _folder;
    bool _watchable;
    bool _watching = false;
};

// Message types of the system's power notifications.
enum SystemPowerMessageType : quint32 {
    kSystemPowerCanSleep = 0xE0000270,     // may the system sleep? (idle sleep)
    kSystemPowerWillSleep = 0xE0000280,    // the system is going to sleep
    kSystemPowerHasPoweredOn = 0xE0000300, // the system woke
};

// The registration for the system's power notifications.
class SystemPower : public QObject {
    Q_OBJECT
public:
    // Registers this process: logind's sleep signals on the system bus, where there is one.
    static std::unique_ptr<SystemPower> registerForSystemPower();

    // Answers a sleep request with the argument of its message. Nothing has to be acknowledged on
    // Linux, so the answer is only a hook.
    virtual void allowPowerChange(qint64 argument);

signals:
    void message(quint32 type, qint64 argument);
};

// Sleep messages from logind ("org.freedesktop.login1") on `bus`: PrepareForSleep(true) is a
// will-sleep message, PrepareForSleep(false) a powered-on one. Signals of any other sender are
// not listened to.
class LogindSystemPower : public SystemPower {
    Q_OBJECT
public:
    explicit LogindSystemPower(const QDBusConnection& bus);
    // Whether the bus was there to listen on.
    bool isListening() const { return _listening; }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection _bus;
    bool _listening = false;
    qint64 _nextArgument = 1;
};

} // namespace OXT_NS
