/*
 * Reads the kernel's power-supply folder into a snapshot of names and attribute texts, and derives
 * three views from it: descriptions of the machine's batteries and UPSes, registry-style
 * properties of its batteries, and the batteries of attached devices. The derivations work on the
 * snapshot alone, apart from a look at a device's input capabilities when its name does not tell
 * its kind. A missing or unreadable attribute is carried as "no value", so that another attribute
 * can stand in or the key is left out. Watching signals that something changed, by kernel events
 * or by comparing timed snapshots; receivers then read again. Sleep and wake messages come
 * separately, from logind.
 */
#include "PowerSources.h"

#include "DLog.h"
#include "KernelEvents.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace OXT_NS {

// ---- reading the folder

namespace {

// sysfs attributes never exceed a page; anything longer is not one.
constexpr qint64 kLongestAttribute = 4096;

// No value means the file could not be opened or read; an empty string means it was read and is
// blank. The error is checked after the read because a failed read also returns no bytes. Trimming
// removes the newline sysfs puts at the end.
std::optional<QString> readSupplyAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kLongestAttribute);
    // Drivers answer attributes they cannot read now with an error (EIO, ENODATA).
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

std::vector<PowerSupply> readPowerSupplies(const QString& folder) {
    std::vector<PowerSupply> supplies;
    // Each entry of the class folder is a link to the device's supply folder.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        PowerSupply supply;
        supply.name = entry.fileName();
        supply.path = entry.canonicalFilePath();
        // Only plain files are attributes; "device", "subsystem", "power/", "hwmon*/" are not.
        const QFileInfoList files =
            QDir(entry.absoluteFilePath()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files) {
            // A failed attribute is left out of the map, so a later contains() means that it was
            // readable.
            if (auto value = readSupplyAttribute(file.absoluteFilePath()))
                supply.attributes.insert(file.fileName(), *value);
        }
        supplies.push_back(std::move(supply));
    }
    return supplies;
}

// ---- descriptions

namespace {

// Text that is not a whole decimal number, blank text included, gives no value instead of 0, so
// callers can tell "reads 0" from "not known".
std::optional<qint64> number(const PowerSupply& supply, const QString& key) {
    bool ok = false;
    const qint64 value = supply.attribute(key).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Converting a double outside the range of int is undefined, hence the checks first. The fraction
// is cut off, not rounded: 89.9 gives 89, so callers that want rounding do it before.
int clampToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Shown in menus: no control characters (a driver's text is not ours to trust).
QString supplyText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        // Surrogate halves are not control characters, so text outside the basic plane survives
        // this unit-by-unit loop.
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    }
    return clean.trimmed();
}

bool isDeviceScope(const PowerSupply& supply) {
    return supply.attribute(QStringLiteral("scope")) == QLatin1String("Device");
}

bool isBattery(const PowerSupply& supply) {
    return supply.attribute(QStringLiteral("type")) == QLatin1String("Battery");
}

bool isUPS(const PowerSupply& supply) {
    return supply.attribute(QStringLiteral("type")) == QLatin1String("UPS");
}

// Adapters of the machine that say whether they deliver power.
bool isAdapter(const PowerSupply& supply) {
    // Whatever is neither battery nor UPS counts, so a USB supply does as well as a mains one. A
    // supply without a readable "online" must not count, or it would look like an unplugged
    // adapter.
    return !isBattery(supply) && !isUPS(supply) && !isDeviceScope(supply) &&
           supply.attributes.contains(QStringLiteral("online"));
}

bool isOnline(const PowerSupply& supply) {
    return number(supply, QStringLiteral("online")).value_or(0) > 0;
}

QString status(const PowerSupply& supply) {
    return supply.attribute(QStringLiteral("status"));
}

// Minutes from a figure in seconds, or from an amount and a rate in the same units per hour.
std::optional<int> minutesFromSeconds(std::optional<qint64> seconds) {
    if (!seconds || *seconds < 0)
        return std::nullopt;
    return clampToInt(double(*seconds) / 60.0);
}

// The sign of the rate is ignored, as drivers differ on it. 30,000,000 µWh at 15,000,000 µW is 2
// hours, so 120 minutes. A rate of 0 gives no value, since the time would have no end.
std::optional<int> minutesFromRate(double amount, std::optional<qint64> rate) {
    if (!rate || *rate == 0 || amount < 0)
        return std::nullopt;
    const double minutes = amount / std::abs(double(*rate)) * 60.0;
    if (!std::isfinite(minutes))
        return std::nullopt;
    return clampToInt(minutes);
}

// The amount now and when full, and the rate, in energy (µWh, µW) or else in charge (µAh, µA).
struct Reserve {
    std::optional<qint64> now, full, rate;
};

// Power in µW from the current (µA) and the voltage (µV), for drivers that count energy but
// report no power.
std::optional<qint64> powerFromCurrent(const PowerSupply& supply) {
    const auto microamps = number(supply, QStringLiteral("current_now"));
    const auto microvolts = number(supply, QStringLiteral("voltage_now"));
    if (!microamps || !microvolts || *microvolts <= 0)
        return std::nullopt;
    // µA times µV is millionths of a µW, hence the division: 1,500,000 µA at 12,000,000 µV gives
    // 18,000,000 µW. The bound of 9e18 keeps the result within qint64.
    const double microwatts = std::abs(double(*microamps)) * double(*microvolts) / 1e6;
    if (!std::isfinite(microwatts) || microwatts >= 9e18)
        return std::nullopt;
    return qint64(microwatts);
}

// All three figures come from the same family, because minutesFromRate divides one by another and
// mixed units would give a meaningless time. Energy is used only when both its amounts are there;
// otherwise everything is taken from charge. Any member of the charge set may be empty, and
// callers check for that.
Reserve reserve(const PowerSupply& supply) {
    Reserve energy{number(supply, QStringLiteral("energy_now")),
                   number(supply, QStringLiteral("energy_full")),
                   number(supply, QStringLiteral("power_now"))};
    if (energy.now && energy.full) {
        if (!energy.rate)
            energy.rate = powerFromCurrent(supply);
        return energy;
    }
    return {number(supply, QStringLiteral("charge_now")), number(supply, QStringLiteral("charge_full")),
            number(supply, QStringLiteral("current_now"))};
}

// The kernel's own percentage wins over a computed one. Without it, 41,000,000 of 60,000,000 is
// 68.3 and gives 68; a level above the full charge is held at 100.
std::optional<int> currentCapacity(const PowerSupply& supply) {
    if (auto capacity = number(supply, QStringLiteral("capacity")))
        return int(std::clamp<qint64>(*capacity, 0, 100));
    const Reserve r = reserve(supply);
    if (!r.now || !r.full || *r.full <= 0)
        return std::nullopt;
    return clampToInt(qBound(0.0, std::round(double(*r.now) / double(*r.full) * 100.0), 100.0));
}

// Goes from the driver's present estimate to its average and then to a computed time. A missing or
// negative figure falls through to the next source, and no value is returned when none of them
// serves.
std::optional<int> timeToEmpty(const PowerSupply& supply) {
    if (auto minutes = minutesFromSeconds(number(supply, QStringLiteral("time_to_empty_now"))))
        return minutes;
    if (auto minutes = minutesFromSeconds(number(supply, QStringLiteral("time_to_empty_avg"))))
        return minutes;
    const Reserve r = reserve(supply);
    if (!r.now)
        return std::nullopt;
    return minutesFromRate(double(*r.now), r.rate);
}

std::optional<int> timeToFull(const PowerSupply& supply) {
    if (auto minutes = minutesFromSeconds(number(supply, QStringLiteral("time_to_full_now"))))
        return minutes;
    if (auto minutes = minutesFromSeconds(number(supply, QStringLiteral("time_to_full_avg"))))
        return minutes;
    const Reserve r = reserve(supply);
    // A full charge of 0 is no reading of it (the level then comes from "capacity").
    if (!r.now || !r.full || *r.full <= 0)
        return std::nullopt;
    // The amount still missing is divided by the rate: 50 Wh full less 42 Wh now, at 16 W, takes
    // 30 minutes. The floor of 0 covers a battery reading above its full charge.
    return minutesFromRate(std::max(0.0, double(*r.full) - double(*r.now)), r.rate);
}

// Battery current in mA, negative while draining (drivers disagree on the sign they report).
std::optional<int> current(const PowerSupply& supply) {
    // Without a current reading it is worked out from power and voltage: 15,000,000 µW over
    // 12,000,000 µV is 1.25 A, so 1250 mA. The driver's sign is thrown away in both cases and set
    // from the status alone, giving -1250 while "Discharging".
    double milliamps = 0;
    if (auto microamps = number(supply, QStringLiteral("current_now"))) {
        milliamps = std::abs(double(*microamps)) / 1000.0;
    } else {
        const auto power = number(supply, QStringLiteral("power_now"));
        const auto voltage = number(supply, QStringLiteral("voltage_now"));
        if (!power || !voltage || *voltage <= 0)
            return std::nullopt;
        milliamps = std::abs(double(*power)) / double(*voltage) * 1000.0;
    }
    if (status(supply) == QLatin1String("Discharging"))
        milliamps = -milliamps;
    return clampToInt(milliamps);
}

// The kernel's health words that say how worn a battery is; the others (temperatures, timers)
// say nothing about that.
std::optional<QString> healthText(const PowerSupply& supply) {
    const QString health = supply.attribute(QStringLiteral("health"));
    if (health == QLatin1String("Good"))
        return QStringLiteral("Good");
    if (health == QLatin1String("Dead") || health == QLatin1String("Unspecified failure"))
        return QStringLiteral("Poor");
    return std::nullopt;
}

// Expects a supply that passed isPresentSource: whatever is not a battery is described as a UPS,
// and presence is stated without a check. The adapter flags come from the whole set of supplies,
// since one supply cannot tell them.
QVariantMap describe(const PowerSupply& supply, bool adaptersKnown, bool adapterOnline) {
    QVariantMap d;
    const QString model = supplyText(supply.attribute(QStringLiteral("model_name")));
    d.insert(kPowerSourceNameKey, model.isEmpty() ? supplyText(supply.name) : model);
    if (isBattery(supply)) {
        d.insert(kPowerSourceTypeKey, QString(kPowerSourceInternalBatteryType));
        d.insert(kPowerSourceTransportTypeKey, QString(kPowerSourceInternalTransport));
    } else {
        d.insert(kPowerSourceTypeKey, QString(kPowerSourceUPSType));
        d.insert(kPowerSourceTransportTypeKey, supply.path.contains(QLatin1String("/usb"))
                                                   ? QString(kPowerSourceUSBTransport)
                                                   : QString(kPowerSourceSerialTransport));
    }
    d.insert(kPowerSourceIsPresentKey, true);

    // A UPS says itself whether it has line power; a battery learns it from the adapters, or,
    // on machines that show none, from whether it is draining.
    bool external;
    // With adapters known their word is final, so a battery that is "Not charging" while plugged
    // in is on AC power. With none known, any status but "Discharging", an unknown one included,
    // counts as external power.
    if (isUPS(supply) && supply.attributes.contains(QStringLiteral("online")))
        external = isOnline(supply);
    else if (isBattery(supply) && adaptersKnown)
        external = adapterOnline;
    else
        external = status(supply) != QLatin1String("Discharging");

    const bool charging = status(supply) == QLatin1String("Charging");
    const bool charged = status(supply) == QLatin1String("Full");
    d.insert(kPowerSourceStateKey,
             external ? QString(kPowerSourceACPowerState) : QString(kPowerSourceBatteryPowerState));
    d.insert(kPowerSourceIsChargingKey, charging);
    d.insert(kPowerSourceIsChargedKey, charged);

    if (auto capacity = currentCapacity(supply)) {
        d.insert(kPowerSourceCurrentCapacityKey, *capacity);
        d.insert(kPowerSourceMaxCapacityKey, 100);
    }
    // The kernel has no "still calculating": a time it gives no means to work out is left out,
    // which reads as unknown.
    if (external) {
        // On external power, -1 stands when the battery is neither charging nor full, and 0 when
        // it is full. While charging, timeToFull may give no value, and then the key is left out
        // instead of keeping the -1.
        std::optional<int> minutes = -1;
        if (charged)
            minutes = 0;
        else if (charging)
            minutes = timeToFull(supply);
        if (minutes)
            d.insert(kPowerSourceTimeToFullKey, *minutes);
    } else if (auto minutes = timeToEmpty(supply)) {
        d.insert(kPowerSourceTimeToEmptyKey, *minutes);
    }

    if (auto microvolts = number(supply, QStringLiteral("voltage_now")))
        d.insert(kPowerSourceVoltageKey, clampToInt(double(*microvolts) / 1000.0));
    if (auto milliamps = current(supply))
        d.insert(kPowerSourceCurrentKey, *milliamps);
    const QString serial = supplyText(supply.attribute(QStringLiteral("serial_number")));
    if (!serial.isEmpty())
        d.insert(kPowerSourceSerialNumberKey, serial);
    if (auto health = healthText(supply))
        d.insert(kPowerSourceHealthKey, *health);
    return d;
}

} // namespace

namespace {

struct Adapters {
    bool known = false;
    bool online = false;
};

// One adapter that delivers is enough, whatever the others say. `known` stays false when there is
// none, which is different from adapters that are all offline.
Adapters adaptersOf(const std::vector<PowerSupply>& supplies) {
    Adapters adapters;
    for (const PowerSupply& supply : supplies) {
        if (isAdapter(supply)) {
            adapters.known = true;
            adapters.online = adapters.online || isOnline(supply);
        }
    }
    return adapters;
}

// A source of the machine's own that is there: an empty battery bay still has its folder.
bool isPresentSource(const PowerSupply& supply) {
    // An optional without a value compares unequal to 0, so a supply that does not report
    // "present" counts as there; only a reading of 0 hides it.
    return (isBattery(supply) || isUPS(supply)) && !isDeviceScope(supply) &&
           number(supply, QStringLiteral("present")) != 0;
}

} // namespace

QVariantList powerSourceDescriptions(const std::vector<PowerSupply>& supplies) {
    // Gathered before the loop because an adapter may come after a battery in the list.
    const Adapters adapters = adaptersOf(supplies);
    QVariantList descriptions;
    for (const PowerSupply& supply : supplies) {
        if (isPresentSource(supply))
            descriptions.append(describe(supply, adapters.known, adapters.online));
    }
    return descriptions;
}

// ---- the registry's batteries

namespace {

// Charge in mAh from the kernel's µAh, or from its µWh at the battery's design (else present)
// voltage.
std::optional<double> milliampHours(const PowerSupply& supply, const QString& charge, const QString& energy) {
    // A charge reading is used as it stands. Otherwise 57,000,000 µWh at 11,400,000 µV gives 5000
    // mAh. The design voltage is preferred because it is fixed; the present one moves with the
    // load and would make the same energy appear as changing charge.
    if (auto microampHours = number(supply, charge))
        return double(*microampHours) / 1000.0;
    const auto microwattHours = number(supply, energy);
    auto microvolts = number(supply, QStringLiteral("voltage_min_design"));
    if (!microvolts || *microvolts <= 0)
        microvolts = number(supply, QStringLiteral("voltage_now"));
    if (!microwattHours || !microvolts || *microvolts <= 0)
        return std::nullopt;
    return double(*microwattHours) / double(*microvolts) * 1000.0;
}

QVariantMap smartBattery(const PowerSupply& supply, const Adapters& adapters) {
    QVariantMap p;
    const auto now = milliampHours(supply, QStringLiteral("charge_now"), QStringLiteral("energy_now"));
    const auto full = milliampHours(supply, QStringLiteral("charge_full"), QStringLiteral("energy_full"));
    const auto design =
        milliampHours(supply, QStringLiteral("charge_full_design"), QStringLiteral("energy_full_design"));
    // A full charge of 0 is no reading: the kernel's own percentage stands in for the level.
    const auto percent = number(supply, QStringLiteral("capacity"));
    // With "charge_full" at 0 and "capacity" at 73 this is false, and the battery is given as 73
    // of 100. Without a percentage the amounts are used even so, as nothing else tells the level.
    const bool counted = now && full && (clampToInt(std::round(*full)) > 0 || !percent);
    if (counted) {
        p.insert(QStringLiteral("CurrentCapacity"), clampToInt(std::round(*now)));
        p.insert(QStringLiteral("MaxCapacity"), clampToInt(std::round(*full)));
    } else if (percent) {
        // Only a percentage: capacities on a scale of 100, and no health to tell.
        p.insert(QStringLiteral("CurrentCapacity"), int(std::clamp<qint64>(*percent, 0, 100)));
        p.insert(QStringLiteral("MaxCapacity"), 100);
    }
    // Left out on the percentage scale: a design capacity of 5000 mAh next to a maximum of 100
    // would read as an almost dead battery.
    if (design && (counted || !percent))
        p.insert(QStringLiteral("DesignCapacity"), clampToInt(std::round(*design)));
    if (auto cycles = number(supply, QStringLiteral("cycle_count")))
        p.insert(QStringLiteral("CycleCount"), clampToInt(double(*cycles)));
    if (auto milliamps = current(supply))
        p.insert(QStringLiteral("Amperage"), *milliamps);
    if (auto microvolts = number(supply, QStringLiteral("voltage_now")))
        p.insert(QStringLiteral("Voltage"), clampToInt(double(*microvolts) / 1000.0));

    const QString state = status(supply);
    const bool external = adapters.known ? adapters.online : state != QLatin1String("Discharging");
    p.insert(QStringLiteral("ExternalConnected"), external ? 1 : 0);
    p.insert(QStringLiteral("IsCharging"), state == QLatin1String("Charging") ? 1 : 0);
    p.insert(QStringLiteral("FullyCharged"), state == QLatin1String("Full") ? 1 : 0);
    // Said outright, so that a battery without a current reading still counts as draining.
    p.insert(QStringLiteral("IsDischarging"), state == QLatin1String("Discharging") ? 1 : 0);
    std::optional<int> remaining;
    // A time is given only in these two states; for a full or idle battery the key is absent.
    if (state == QLatin1String("Discharging"))
        remaining = timeToEmpty(supply);
    else if (state == QLatin1String("Charging"))
        remaining = timeToFull(supply);
    if (remaining)
        p.insert(QStringLiteral("TimeRemaining"), *remaining);

    const QString serial = supplyText(supply.attribute(QStringLiteral("serial_number")));
    if (!serial.isEmpty())
        p.insert(QStringLiteral("BatterySerialNumber"), serial);
    const QString model = supplyText(supply.attribute(QStringLiteral("model_name")));
    if (!model.isEmpty())
        p.insert(QStringLiteral("DeviceName"), model);
    const QString technology = supplyText(supply.attribute(QStringLiteral("technology")));
    if (!technology.isEmpty())
        p.insert(QStringLiteral("Technology"), technology);
    return p;
}

} // namespace

QList<QVariantMap> smartBatteryProperties(const std::vector<PowerSupply>& supplies) {
    const Adapters adapters = adaptersOf(supplies);
    QList<QVariantMap> batteries;
    for (const PowerSupply& supply : supplies) {
        if (isBattery(supply) && isPresentSource(supply))
            batteries.append(smartBattery(supply, adapters));
    }
    return batteries;
}

namespace {

// Bit `bit` of a kernel capability bitmap: hexadecimal words, the most significant first.
bool hasCapability(const QString& bitmap, int bit) {
    const QStringList words = bitmap.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int bitsPerWord = int(sizeof(unsigned long) * CHAR_BIT);
    // Counts words from the end, where the lowest bits are. With 64-bit words, bit 53 is in the
    // last word, at shift 53; with 32-bit words it is in the last but one, at shift 21. A bitmap
    // too short to hold the bit, an empty one included, gives a negative index and so false.
    const int index = int(words.size()) - 1 - bit / bitsPerWord;
    if (index < 0)
        return false;
    bool ok = false;
    const qulonglong word = words[index].toULongLong(&ok, 16);
    return ok && (word >> (bit % bitsPerWord)) & 1;
}

QString capability(const QString& input, const char* name) {
    return readSupplyAttribute(input + QStringLiteral("/capabilities/") + QLatin1String(name))
        .value_or(QString());
}

QString serviceFromName(const QString& name) {
    // The order settles names that fit more than one kind: a keyboard with a touchpad counts as a
    // trackpad. "keys" has to be a word of its own, so that a name merely containing those letters
    // does not match.
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("trackpad")) || lower.contains(QLatin1String("touchpad")))
        return kTrackpadServiceName;
    if (lower.contains(QLatin1String("mouse")))
        return kMouseServiceName;
    if (lower.contains(QLatin1String("keyboard")) ||
        lower.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String("keys")))
        return kKeyboardServiceName;
    return QString();
}

// Decides by what the input nodes can report; the first node that fits a test settles it. Both
// relative axes are required, so a node with only a wheel is not a mouse. Key repeat is tested
// last, as the weakest hint. Needs the canonical `path`, from which the input folder is reached.
QString serviceFromInputs(const PowerSupply& supply) {
    constexpr int kRelX = 0, kRelY = 1, kAbsMultiTouchX = 0x35, kEventRepeat = 0x14;
    const QString inputs = supply.path + QStringLiteral("/device/input");
    const QStringList names =
        QDir(inputs).entryList({QStringLiteral("input*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString input = inputs + QLatin1Char('/') + name;
        const QString rel = capability(input, "rel");
        if (hasCapability(rel, kRelX) && hasCapability(rel, kRelY))
            return kMouseServiceName;
        if (hasCapability(capability(input, "abs"), kAbsMultiTouchX))
            return kTrackpadServiceName;
        if (hasCapability(capability(input, "ev"), kEventRepeat))
            return kKeyboardServiceName;
    }
    return QString();
}

} // namespace

// Takes the supplies that the machine's own views leave out by their scope. The model name is
// tried first, and the input folders are read only when it does not help. A device of neither kind
// gets no entry, while one without "capacity" is listed without a percentage.
std::vector<DeviceBatteryService> deviceBatteryServices(const std::vector<PowerSupply>& supplies) {
    std::vector<DeviceBatteryService> services;
    for (const PowerSupply& supply : supplies) {
        if (!isDeviceScope(supply))
            continue;
        const QString model = supplyText(supply.attribute(QStringLiteral("model_name")));
        QString service = serviceFromName(model);
        if (service.isEmpty())
            service = serviceFromInputs(supply);
        if (service.isEmpty())
            continue;
        DeviceBatteryService entry{service, {}};
        if (auto percent = number(supply, QStringLiteral("capacity")))
            entry.properties.insert(QStringLiteral("BatteryPercent"),
                                    int(std::clamp<qint64>(*percent, 0, 100)));
        if (!model.isEmpty())
            entry.properties.insert(QStringLiteral("DeviceName"), model);
        const QString serial = supplyText(supply.attribute(QStringLiteral("serial_number")));
        if (!serial.isEmpty())
            entry.properties.insert(QStringLiteral("SerialNumber"), serial);
        services.push_back(std::move(entry));
    }
    return services;
}

bool isPowerSupplyEvent(const QByteArray& message) {
    return isKernelEventOfSubsystem(message, QByteArrayLiteral("power_supply"));
}

// ---- the shared instance

namespace {
std::unique_ptr<PowerSources>& sharedSources() {
    static std::unique_ptr<PowerSources> sources;
    return sources;
}
} // namespace

PowerSources* PowerSources::sharedPowerSources() {
    auto& sources = sharedSources();
    if (!sources)
        sources = std::make_unique<LinuxPowerSources>();
    return sources.get();
}

// Destroys the instance held before, so pointers obtained from sharedPowerSources() must not be
// used after this.
void PowerSources::setSharedPowerSources(std::unique_ptr<PowerSources> sources) {
    sharedSources() = std::move(sources);
}

// ---- the real machine

LinuxPowerSources::LinuxPowerSources()
    : LinuxPowerSources(Options{.folder = resolveSystemPath(QStringLiteral("/sys/class/power_supply"))}) {}

LinuxPowerSources::LinuxPowerSources(Options options) : _options(std::move(options)) {}

LinuxPowerSources::~LinuxPowerSources() = default;

std::vector<PowerSupply> LinuxPowerSources::supplies() const {
    return readPowerSupplies(_options.folder);
}

// Can be called repeatedly; later calls change nothing. Kernel events are preferred, and a timer
// takes over when they are switched off or cannot be opened, so the caller gets true either way
// and need not know which is in use.
bool LinuxPowerSources::watch() {
    if (_watching)
        return true;
    _watching = true;
    if (_options.kernelEvents && openKernelEvents())
        return true;
    if (_options.kernelEvents)
        DLog("Power sources: no kernel power-supply events (%1); re-reading every %2 ms",
             QString::fromLocal8Bit(std::strerror(errno)), _options.rereadInterval);
    // Taken before the timer starts: compared with an empty snapshot, the first tick would report
    // a change that never happened.
    _lastRead = supplies();
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(_options.rereadInterval);
    connect(_timer.get(), &QTimer::timeout, this, &LinuxPowerSources::reread);
    _timer->start();
    return true;
}

bool LinuxPowerSources::openKernelEvents() {
    auto events = std::make_unique<KernelEventSocket>(QByteArrayLiteral("power_supply"));
    if (!events->open())
        return false;
    connect(events.get(), &KernelEventSocket::changed, this, &LinuxPowerSources::changed);
    // Kept only once open and connected; after a failure above the socket is destroyed on return,
    // and watch() falls back to the timer.
    _events = std::move(events);
    return true;
}

// Runs only in timer mode. The new snapshot is stored before the signal, so a slot that leads back
// here compares against the new state and does not announce the same change again.
void LinuxPowerSources::reread() {
    std::vector<PowerSupply> now = supplies();
    if (now == _lastRead)
        return;
    _lastRead = std::move(now);
    emit changed();
}

// ---- fixtures

FixturePowerSources::FixturePowerSources(const QString& folder, bool watchable)
    : _folder(folder), _watchable(watchable) {}

// With `_watchable` false it reports that watching is impossible, and setFolder() then changes the
// folder without a signal.
bool FixturePowerSources::watch() {
    _watching = _watchable;
    return _watchable;
}

void FixturePowerSources::setFolder(const QString& folder) {
    _folder = folder;
    if (_watching)
        emit changed();
}

// ---- sleep

std::unique_ptr<SystemPower> SystemPower::registerForSystemPower() {
    return std::make_unique<LogindSystemPower>(QDBusConnection::systemBus());
}

void SystemPower::allowPowerChange(qint64) {}

LogindSystemPower::LogindSystemPower(const QDBusConnection& bus) : _bus(bus) {
    // Without a system bus there is nothing to subscribe to, and the object simply sends no
    // messages.
    if (!_bus.isConnected())
        return;
    _listening =
        _bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                     this, SLOT(prepareForSleep(bool)));
}

// logind sends true before the machine sleeps and false after it wakes. The counter moves on with
// each message, so a sleep and the wake that follows carry different arguments.
void LogindSystemPower::prepareForSleep(bool start) {
    emit message(start ? kSystemPowerWillSleep : kSystemPowerHasPoweredOn, _nextArgument++);
}

} // namespace OXT_NS

#include "moc_PowerSources.cpp"
