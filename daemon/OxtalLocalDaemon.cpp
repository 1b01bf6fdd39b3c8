/*
 * Samples processes, packets and drives on demand, and carries out fan and network set changes. A
 * request for a process list books a stop for its user five seconds ahead, and the one-second tick
 * samples only while such a stop is pending. SMART data is read when a request finds it due, not
 * by the timer itself. Fan changes are reduced to hexadecimal words, matched with limits read at
 * start and only then written. Hardware, clock and access are reached through Machinery, whose
 * gaps the constructor fills with the real ones.
 */
#include "OxtalLocalDaemon.h"

#include "BoundedLog.h"
#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "DLog.h"
#include "DaemonBus.h"
#include "DaemonService.h"
#include "NetworkSets.h"
#include "NotificationCenter.h"
#include "SMC.h"
#include "Sensors/SensorSMCController.h"
#include "Sensors/SensorStatCollectorItem.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace OXT_NS {

namespace {

constexpr double kVersion = 4.0;
constexpr int kBuild = 403;
constexpr double kTickSeconds = 1.0;
constexpr double kStopSeconds = 5.0;
constexpr double kSMARTSeconds = 1008.0;

// A fan's minimum is written as a 14.2 fixed-point word: four times the speed in 16 bits.
constexpr qint64 kHighestFanSpeed = 0xFFFF / 4;

std::unique_ptr<OxtalLocalDaemon>& sharedSlot() {
    static std::unique_ptr<OxtalLocalDaemon> shared;
    return shared;
}

// The whole revolutions of a "speed": a number, or a decimal text.
std::optional<qint64> fanSpeed(const QVariant& speed) {
    double value;
    switch (speed.metaType().id()) {
    case QMetaType::QString: {
        bool ok = false;
        value = speed.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        value = speed.toDouble();
        break;
    default:
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    // Truncation comes before the range check: 16383.9 becomes 16383, the highest speed allowed,
    // and -0.5 becomes zero and is accepted. 16384 is refused, as four times that no longer fits
    // in 16 bits.
    const double whole = std::trunc(value);
    if (whole < 0 || whole > static_cast<double>(kHighestFanSpeed))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// The limits of the SMC's fans: "F<n>Mn" and "F<n>Mx" of every fan FNum counts, decoded as
// sensors decode speeds. An emulated SMC gives none: its fans are hwmon's and stay its own.
std::map<QString, FanLimits> smcFanLimits() {
    std::map<QString, FanLimits> limits;
    if (SMCServiceExists("FakeSMC")) {
        DLog(QStringLiteral("fans: the SMC is emulated; no fan speed is written"));
        return limits;
    }
    SensorSMCController* smc = SensorSMCController::sharedSMC();
    for (const QString& speedKey : smc->fanKeys()) {
        SMCKeyValue minimum, maximum;
        smc->dataForKey(speedKey.left(2) + QStringLiteral("Mn"), minimum);
        smc->dataForKey(speedKey.left(2) + QStringLiteral("Mx"), maximum);
        const float low = SensorStatCollectorItem::convertData(minimum, 0);
        const float high = SensorStatCollectorItem::convertData(maximum, 0);
        // The conditions are negated so that a nan fails them too. A maximum below the minimum
        // must also be kept out, because setFanSet() hands both to std::clamp, which is undefined
        // for reversed bounds.
        if (!(low >= 0) || !(high >= low)) {
            DLog(QStringLiteral("fans: %1 has no usable limits (%2 to %3 rpm); it is not written")
                     .arg(speedKey)
                     .arg(double(low))
                     .arg(double(high)));
            continue;
        }
        // Stored under the key that is written, so that writeFans() can look a fan up by it: a
        // speed key F0Ac gives the entry F0Mn.
        limits[speedKey.left(2) + QStringLiteral("Mn")] = {double(low), double(high)};
    }
    return limits;
}

} // namespace

OxtalLocalDaemon* OxtalLocalDaemon::sharedController() {
    auto& shared = sharedSlot();
    if (!shared) {
        shared = std::make_unique<OxtalLocalDaemon>();
        // Started only once the slot holds the daemon, so code reached from start() can call
        // sharedController() without building a second one.
        shared->start();
    }
    return shared.get();
}

void OxtalLocalDaemon::resetSharedController() {
    sharedSlot().reset();
}

OxtalLocalDaemon::OxtalLocalDaemon() : OxtalLocalDaemon(Machinery{}) {}

// Members are initialised in the order the class declares them, not the order written here. _clock
// and _processes must read the argument before _machinery moves from it, _log needs _clock, and
// _access takes its part out of _machinery.
OxtalLocalDaemon::OxtalLocalDaemon(Machinery machinery, QObject* parent)
    : QObject(parent), _clock(machinery.clock ? machinery.clock : Clock::sharedClock()),
      _processes(machinery.processes ? machinery.processes : ProcessStatCollector::sharedProcesses()),
      _machinery(std::move(machinery)), _log(std::make_unique<BoundedLog>(_clock)),
      _access(_machinery.access ? std::move(_machinery.access) : std::make_unique<DaemonAccess>()) {
    if (!_machinery.packets)
        _machinery.packets = std::make_unique<PacketStatCollector>();
    if (!_machinery.smart)
        _machinery.smart = std::make_unique<SMARTStatCollector>();
    if (!_machinery.writeSMC)
        _machinery.writeSMC = [](const QString& value, const QString& key) {
            // The word counts quarter revolutions: "12c0" is 4800, which is 1200 rpm.
            return SensorSMCController::sharedSMC()->writeFanMinimum(key, value.toUInt(nullptr, 16) / 4.0);
        };
    if (!_machinery.setCurrentNetworkSet)
        _machinery.setCurrentNetworkSet = [](const QString& setPath) {
            return OXT_NS::setCurrentNetworkSet(setPath);
        };
    if (!_machinery.readFanLimits)
        _machinery.readFanLimits = [] { return smcFanLimits(); };
    if (!_machinery.driveTemperatures)
        _machinery.driveTemperatures = [] { return hwmonDriveTemperatures(); };
}

OxtalLocalDaemon::~OxtalLocalDaemon() = default;

void OxtalLocalDaemon::start() {
    // The fans' own limits, read before anything is written.
    fanLimits();
    // The packet capture goes by the collector's interfaces and its change notification; the
    // daemon's collector keeps only the services that are live now.
    NetworkStatCollector::setDaemonBuild(true);
    NetworkStatCollector::sharedNetworkCollector();
    _machinery.packets->startCaputure();

    _tick = _clock->scheduleRepeating(kTickSeconds, [this] { update(); });
    update();

    // The lookup is set up before the object is vended. A call handled without it would have an
    // unknown caller, and any change it asked for would be refused.
    _access->serve(daemonBus(), _log.get());
    _service = std::make_unique<DaemonService>(this);
    // A failed vend() does not stop the start; the result is only kept in _vended.
    _vended = _service->vend(daemonBus());

    // The observers are in place before the ready notification goes out, so a client that answers
    // it at once is heard.
    observeNotifications();
    daemonNotificationCenter()->postNotification(QStringLiteral("OxtalMenusDaemonReady"));
}

void OxtalLocalDaemon::observeNotifications() {
    DistributedNotificationCenter* center = daemonNotificationCenter();
    // Anyone on the bus can post, as often and as much as they like.
    center->setUserInfoLimit(kMaxArgumentSize);
    // A stop ends what the poster's own user asked for.
    auto stopFor = [this](void (OxtalLocalDaemon::*stop)(uid_t)) {
        return [this, stop](const Notification& note) {
            // The stop must wait for the uid, since the entries are kept by user and the
            // notification carries only a bus name. Without a uid nothing is stopped, and the
            // entry runs out by its own timer.
            _access->callerUid(note.sender, [this, stop](std::optional<uid_t> uid) {
                if (uid)
                    (this->*stop)(*uid);
            });
        };
    };
    center->addObserver(this, QStringLiteral("OxtalMenusProcessesStopCPU"),
                        stopFor(&OxtalLocalDaemon::stopProcessesCPU));
    center->addObserver(this, QStringLiteral("OxtalMenusProcessesStopMemory"),
                        stopFor(&OxtalLocalDaemon::stopProcessesMemory));
    center->addObserver(this, QStringLiteral("OxtalMenusProcessesStopNetwork"),
                        stopFor(&OxtalLocalDaemon::stopProcessesNetwork));
    // The fans only move for an administrator's post.
    center->addObserver(
        this, QStringLiteral("OxtalMenusDaemonSetFanSpeeds"), [this](const Notification& note) {
            // The user info is copied into the callback because the notification may be gone by
            // the time the bus has told the uid.
            _access->mayChangeMachine(note.sender, QStringLiteral("OxtalMenusDaemonSetFanSpeeds"),
                                      [this, userInfo = note.userInfo](bool allowed) {
                                          if (allowed)
                                              setFanSpeedsNotification(userInfo);
                                      });
        });
}

QString OxtalLocalDaemon::version() const {
    // The two decimals are fixed, so 4.0 and 403 give "4.00 (403)".
    return QStringLiteral("%1 (%2)").arg(kVersion, 0, 'f', 2).arg(kBuild);
}

QVariant OxtalLocalDaemon::exists() const {
    return QVariant(1);
}

void OxtalLocalDaemon::update() {
    if (monitoringCPU() || monitoringMemory() || monitoringNetwork()) {
        // Set before update() so that this very sample already follows it. The packets come last
        // because process() is handed the processes just refreshed.
        _processes->setWatchesConnections(monitoringNetwork());
        _processes->update();
        if (monitoringNetwork())
            _machinery.packets->process(*_processes);
        else
            _machinery.packets->clear();
    } else {
        // The capture is started once in start() and is not stopped here, so what it gathered is
        // cleared on each tick when no one wants it.
        _machinery.packets->clear();
    }
}

// Storing the new handle destroys the user's earlier one and so cancels its stop: asked at 0 s and
// again at 3 s, the stop comes at 8 s instead of 5 s. The timer keeps a reference to `askers`,
// which must therefore be a map that lives as long as the daemon. No update() runs here, so a
// first request gets the collector as it stands and later ones what the ticks have sampled.
QVariantList OxtalLocalDaemon::ask(Askers& askers, uid_t caller, const std::function<QVariantList()>& rows) {
    // One stop per user, pushed back by each request; the list is sampled while any is pending.
    askers[caller] = _clock->scheduleOnce(kStopSeconds, [&askers, caller] { askers.erase(caller); });
    return rows();
}

QVariantList OxtalLocalDaemon::cpuProcesses(uid_t caller) {
    return ask(_askedCPU, caller, [this] { return _processes->cpuProcesses(); });
}

QVariantList OxtalLocalDaemon::memoryProcesses(uid_t caller) {
    return ask(_askedMemory, caller, [this] { return _processes->memoryProcesses(); });
}

QVariantList OxtalLocalDaemon::networkProcesses(uid_t caller) {
    return ask(_askedNetwork, caller, [this] { return _processes->networkProcesses(); });
}

void OxtalLocalDaemon::stopProcessesCPU(uid_t caller) {
    // Erasing the handle cancels the pending stop as well. Sampling goes on if another user's
    // entry, or another list's, is still there.
    _askedCPU.erase(caller);
}

void OxtalLocalDaemon::stopProcessesMemory(uid_t caller) {
    _askedMemory.erase(caller);
}

void OxtalLocalDaemon::stopProcessesNetwork(uid_t caller) {
    _askedNetwork.erase(caller);
}

// On the first call updateSMART() raises _smartNeedsUpdate, so the second block runs in the same
// call and the caller gets fresh figures. Later calls read the drives again only if the timer has
// raised the flag since, so drives nobody asks about are not read.
void OxtalLocalDaemon::checkSMART() {
    if (!_initializedSMART) {
        _initializedSMART = true;
        _machinery.smart->loadDisks();
        updateSMART();
        DLog(QStringLiteral("loading smart"));
    }
    if (_smartNeedsUpdate) {
        DLog(QStringLiteral("updating smart"));
        _smartNeedsUpdate = false;
        _machinery.smart->updateStats();
    }
}

void OxtalLocalDaemon::updateSMART() {
    _smartNeedsUpdate = true;
    // This method is also the timer's action, so the check keeps each firing from starting another
    // timer.
    if (!_smartTimer)
        _smartTimer = _clock->scheduleRepeating(kSMARTSeconds, [this] { updateSMART(); });
}

QVariantList OxtalLocalDaemon::smartSensors() {
    checkSMART();
    QVariantList rows;
    for (const auto& drive : _machinery.smart->items()) {
        const auto temperature = drive->temperature();
        if (!temperature || drive->model.isEmpty())
            continue;
        rows.append(QVariantMap{{QStringLiteral("name"), drive->model},
                                {QStringLiteral("key"), drive->key},
                                {QStringLiteral("temperature"), *temperature}});
    }
    // Drives SMART gives no temperature for (NVMe, drives behind bridges) as hwmon has them,
    // keyed as SMART keys drives.
    QSet<QString> keys;
    // The keys already listed are collected so that a drive known to both sources appears once,
    // with the SMART row winning.
    for (const QVariant& row : rows)
        keys.insert(row.toMap().value(QStringLiteral("key")).toString());
    for (const HwmonDriveTemperature& drive : _machinery.driveTemperatures()) {
        const QString key = drive.model + QLatin1Char('-') + drive.serial;
        if (keys.contains(key))
            continue;
        // Inserting the key also drops a second hwmon entry for the same drive.
        keys.insert(key);
        // The temperature goes out as text in whole degrees: 34.6 becomes "35".
        rows.append(
            QVariantMap{{QStringLiteral("name"), drive.model},
                        {QStringLiteral("key"), key},
                        {QStringLiteral("temperature"), QString::number(std::lround(drive.celsius))}});
    }
    return rows;
}

QVariantList OxtalLocalDaemon::smartStatus() {
    checkSMART();
    QVariantList rows;
    for (const auto& drive : _machinery.smart->items()) {
        if (!drive->bsd.isEmpty())
            rows.append(SMARTStatCollector::statusRow(*drive));
    }
    return rows;
}

// Turns each well-formed entry into a key and a word to write: fan "F0Ac" with speed "1200.7"
// gives "F0Mn" and "12c0". Malformed entries are skipped and counted in `malformed`, which may be
// null. A value that is not a list gives no writes and a count of zero, so writeFans() checks for
// that itself.
std::vector<std::pair<QString, QString>> OxtalLocalDaemon::fanMinimumWrites(const QVariant& fans,
                                                                            int* malformed) {
    static const QRegularExpression fanKey(QStringLiteral("^F[0-9A-Z]Ac$"));
    std::vector<std::pair<QString, QString>> writes;
    int left = 0;
    if (malformed)
        *malformed = 0;
    if (fans.metaType().id() != QMetaType::QVariantList)
        return writes;
    for (const QVariant& entry : fans.toList()) {
        const QVariantMap fan = entry.toMap();
        const QVariant key = fan.value(QStringLiteral("fan"));
        const auto speed = fanSpeed(fan.value(QStringLiteral("speed")));
        // The types are compared exactly because toMap() and toString() convert: a number, for
        // one, would turn into text.
        if (entry.metaType().id() != QMetaType::QVariantMap || key.metaType().id() != QMetaType::QString ||
            !fanKey.match(key.toString()).hasMatch() || !speed) {
            ++left;
            continue;
        }
        // Padded to four digits, so 100 rpm gives "0190". fanSpeed() caps the speed at 16383, so
        // the word is at most "fffc" and never needs a fifth digit.
        writes.emplace_back(key.toString().left(2) + QStringLiteral("Mn"),
                            QStringLiteral("%1").arg(*speed * 4, 4, 16, QLatin1Char('0')));
    }
    if (malformed)
        *malformed = left;
    return writes;
}

// Read once and then kept. Read again after a write, the minimum would be the daemon's own value,
// and the reset would have nothing to go back to.
const std::map<QString, FanLimits>& OxtalLocalDaemon::fanLimits() {
    if (!_fanLimits)
        _fanLimits = _machinery.readFanLimits ? _machinery.readFanLimits() : std::map<QString, FanLimits>{};
    return *_fanLimits;
}

// Shared by both fan operations, which differ in `speedFor`: it gets the fan's limits and the
// speed asked for, and returns the speed to write. An entry that cannot be used is logged and
// skipped, and the rest are still written.
void OxtalLocalDaemon::writeFans(const QVariant& fans, const QString& operation,
                                 const std::function<double(const FanLimits&, double asked)>& speedFor) {
    if (fans.metaType().id() != QMetaType::QVariantList) {
        _log->log(QStringLiteral("%1 ignored").arg(operation),
                  QStringLiteral("%1 ignored: not a list of fans").arg(operation));
        return;
    }
    int malformed = 0;
    const auto writes = fanMinimumWrites(fans, &malformed);
    if (malformed > 0)
        _log->log(QStringLiteral("%1 ignored").arg(operation),
                  QStringLiteral("%1 ignored %2 malformed entries").arg(operation).arg(malformed));
    const auto& limits = fanLimits();
    for (const auto& [key, value] : writes) {
        const auto fan = limits.find(key);
        // A well-formed key is not enough. The default limits leave out fans without usable ones,
        // and are empty for an emulated SMC, so every fan is refused there.
        if (fan == limits.end()) {
            _log->log(QStringLiteral("%1 refused").arg(operation),
                      QStringLiteral("%1 refused %2: no fan of this SMC").arg(operation, key));
            continue;
        }
        // The word is turned back into a speed to be compared with the limits. With limits of 1300
        // and 5000, "12c0" is 1200, is raised to 1300 and goes out as "1450".
        const double asked = value.toUInt(nullptr, 16) / 4.0;
        const double speed = std::floor(speedFor(fan->second, asked));
        // A refused write leaves the other fans to be written.
        if (_machinery.writeSMC)
            _machinery.writeSMC(QStringLiteral("%1").arg(qint64(speed) * 4, 4, 16, QLatin1Char('0')), key);
    }
}

// Does not check who is asking; the caller must have done so, as DaemonService::change() does
// before it runs this.
void OxtalLocalDaemon::setFanSet(const QVariant& fans) {
    // Never below the fan's own minimum, never above its maximum.
    writeFans(fans, QStringLiteral("setFanSet:"),
              [](const FanLimits& fan, double asked) { return std::clamp(asked, fan.minimum, fan.maximum); });
}

// The speed in each entry is not used, but an entry without a valid one still counts as malformed
// and its fan is not reset.
void OxtalLocalDaemon::setFanSpeedsNotification(const QVariantMap& userInfo) {
    if (!userInfo.contains(QStringLiteral("fans")))
        return;
    // The reset puts each named fan back to the minimum it had before the daemon wrote it.
    writeFans(userInfo.value(QStringLiteral("fans")), QStringLiteral("OxtalMenusDaemonSetFanSpeeds"),
              [](const FanLimits& fan, double) { return fan.minimum; });
}

// The identifier "home" gives "/Sets/home"; a refused one gives an empty string, which
// setNetworkSet() takes as the sign to stop. The pattern has neither slash nor dot, so an
// identifier cannot add a component or climb with "..".
QString OxtalLocalDaemon::networkSetPath(const QVariant& identifier) {
    // The identifier becomes one component of a path in the network configuration store.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    // The type is checked as well because a number such as 5 would become the text "5" and match.
    if (identifier.metaType().id() != QMetaType::QString || !plain.match(identifier.toString()).hasMatch())
        return {};
    return QStringLiteral("/%1/%2").arg(QStringLiteral("Sets"), identifier.toString());
}

void OxtalLocalDaemon::setNetworkSet(const QVariant& identifier) {
    const QString path = networkSetPath(identifier);
    if (path.isEmpty()) {
        _log->log(QStringLiteral("setNetworkSet: ignored"),
                  QStringLiteral("setNetworkSet: ignored: not a network set identifier"));
        return;
    }
    // The identifier is quoted in the log only here, after it has matched the pattern; a rejected
    // one is left out of its log line.
    if (!_machinery.setCurrentNetworkSet(path))
        _log->log(QStringLiteral("setNetworkSet: refused"),
                  QStringLiteral("setNetworkSet: refused: no network set %1").arg(identifier.toString()));
}

} // namespace OXT_NS
