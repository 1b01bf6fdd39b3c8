/*
 * Answers SMC user client calls inside the process. Opening a service picks a key store and files
 * it under a numeric handle; each structure call looks the handle up and has SMCAnswer() turn one
 * request record into one answer record. The handle table, the next handle and the replaceable
 * store source sit in one shared object behind one mutex. A source set with setSMCKeyStoreSource()
 * goes before the machine's own backings, in the existence test and in opening alike.
 */
#include "SMC.h"

#include "DLog.h"
#include "Paths.h"
#include "SMCKeyStore.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace OXT_NS {

// The driver takes the record as it lies in memory: these offsets are the interface.
static_assert(sizeof(SMCCallRecord) == 80);
static_assert(offsetof(SMCCallRecord, key) == 0);
static_assert(offsetof(SMCCallRecord, vers) == 4);
// vers ends at byte 10; two bytes of padding bring the 32-bit fields of the next struct into
// alignment.
static_assert(offsetof(SMCCallRecord, ignore) == 12);
static_assert(offsetof(SMCCallRecord, keyInfo) == 28);
static_assert(offsetof(SMCCallRecord, keyInfo.dataType) == 32);
static_assert(offsetof(SMCCallRecord, keyInfo.dataAttributes) == 36);
// The attributes byte at 36 is followed by three bytes of tail padding, so result starts at 40 and
// not at 37.
static_assert(offsetof(SMCCallRecord, result) == 40);
static_assert(offsetof(SMCCallRecord, status) == 41);
static_assert(offsetof(SMCCallRecord, data8) == 42);
static_assert(offsetof(SMCCallRecord, data32) == 44);
static_assert(offsetof(SMCCallRecord, bytes) == 48);

namespace {

QString keyStorePath() {
    return resolveSystemPath(QStringLiteral("/smc-keys"));
}
QString appleSMCFolder() {
    return resolveSystemPath(QStringLiteral("/sys/devices/platform/applesmc.768"));
}
QString hwmonFolder() {
    return resolveSystemPath(QStringLiteral("/sys/class/hwmon"));
}

// The mutex guards the other three fields. The map owns the stores: erasing a handle destroys its
// store.
struct Connections {
    QMutex mutex;
    std::map<SMCConnection, std::unique_ptr<SMCKeyStore>> open;
    SMCConnection next = 1;
    SMCKeyStoreSource source;
};

Connections& connections() {
    static Connections shared;
    return shared;
}

// Hands out a copy, so that the source runs without the lock held and may itself come back to
// these functions.
SMCKeyStoreSource currentSource() {
    Connections& c = connections();
    QMutexLocker lock(&c.mutex);
    return c.source;
}

} // namespace

std::unique_ptr<SMCKeyStore> machineSMCKeyStore() {
    const QString file = keyStorePath();
    // A key store file that exists decides the matter: when it cannot be read the result is null,
    // and the sensors are not tried.
    if (QFileInfo(file).isFile())
        return FixtureSMCKeyStore::open(file);
    const QString applesmc = appleSMCFolder();
    if (QFileInfo(applesmc).isDir())
        return std::make_unique<SensorFileKeyStore>(synthesiseAppleSMCKeys(readSensorFolder(applesmc)),
                                                    false);
    auto keys = synthesiseHwmonKeys(readHwmonChips(hwmonFolder()));
    if (!keys.empty())
        return std::make_unique<SensorFileKeyStore>(std::move(keys), true);
    // Most machines that are not Macs have none of these; say it once, not at every open.
    static std::atomic<bool> said{false};
    // exchange() returns the old value, so just one thread finds false and logs.
    if (!said.exchange(true))
        DLog(QStringLiteral("SMC: no applesmc device and no hwmon sensors here: no SMC keys to read"));
    return nullptr;
}

void setSMCKeyStoreSource(SMCKeyStoreSource source) {
    Connections& c = connections();
    QMutexLocker lock(&c.mutex);
    c.source = std::move(source);
}

bool SMCServiceExists(const char* serviceClass) {
    const bool fake = std::strcmp(serviceClass, "FakeSMC") == 0;
    if (!fake && std::strcmp(serviceClass, "AppleSMC") != 0)
        return false;
    if (const SMCKeyStoreSource source = currentSource()) {
        // The store is built only to be asked and is dropped on return.
        const auto store = source();
        return store && (!fake || store->emulated());
    }
    // The backings in the order machineSMCKeyStore() takes them, without reading a key.
    struct stat info;
    if ((::stat(QFile::encodeName(keyStorePath()).constData(), &info) == 0 && S_ISREG(info.st_mode)) ||
        (::stat(QFile::encodeName(appleSMCFolder()).constData(), &info) == 0 && S_ISDIR(info.st_mode)))
        return !fake;
    return hwmonHasSensors(hwmonFolder());
}

int SMCServiceOpen(SMCConnection* connection) {
    *connection = 0;
    const SMCKeyStoreSource source = currentSource();
    // Built before the lock is taken, so that reading sensor folders does not hold up calls on
    // other connections.
    std::unique_ptr<SMCKeyStore> store = source ? source() : machineSMCKeyStore();
    if (!store)
        return kSMCReturnNotFound;
    Connections& c = connections();
    QMutexLocker lock(&c.mutex);
    const SMCConnection handle = c.next++;
    // After handle 0xFFFFFFFF the counter wraps to 0, which is skipped because 0 stands for no
    // connection.
    if (c.next == 0)
        c.next = 1;
    c.open[handle] = std::move(store);
    *connection = handle;
    return kSMCReturnSuccess;
}

int SMCServiceClose(SMCConnection connection) {
    Connections& c = connections();
    QMutexLocker lock(&c.mutex);
    return c.open.erase(connection) ? kSMCReturnSuccess : kSMCReturnNotOpen;
}

int SMCConnectCallStructMethod(SMCConnection connection, quint32 selector, const void* input,
                               std::size_t inputSize, void* output, std::size_t* outputSize) {
    if (selector != kSMCHandleYPCEvent)
        return kSMCReturnUnsupported;
    if (!input || !output || !outputSize || inputSize != sizeof(SMCCallRecord) ||
        *outputSize < sizeof(SMCCallRecord))
        return kSMCReturnBadArgument;
    // Working on copies lets input and output be the same buffer, and neither needs the record's
    // alignment.
    SMCCallRecord request;
    std::memcpy(&request, input, sizeof request);
    SMCCallRecord answer;
    int status;
    {
        Connections& c = connections();
        QMutexLocker lock(&c.mutex);
        const auto found = c.open.find(connection);
        if (found == c.open.end())
            return kSMCReturnNotOpen;
        // The lock stays held while the store answers: a close on another thread waits, and calls
        // on all connections run one after another. SMCAnswer() itself takes no lock.
        status = SMCAnswer(*found->second, request, answer);
    }
    // The record goes out even when the command failed; the earlier returns leave the output
    // untouched.
    std::memcpy(output, &answer, sizeof answer);
    *outputSize = sizeof answer;
    return status;
}

int SMCAnswer(SMCKeyStore& store, const SMCCallRecord& request, SMCCallRecord& answer) {
    answer = SMCCallRecord{};
    answer.key = request.key;
    answer.data8 = request.data8;
    switch (request.data8) {
    case kSMCReadKeyInfo: {
        const auto info = store.info(request.key);
        if (!info)
            return kSMCReturnNotFound;
        answer.keyInfo.dataSize = info->dataSize;
        answer.keyInfo.dataType = info->dataType;
        answer.keyInfo.dataAttributes = info->dataAttributes;
        return kSMCReturnSuccess;
    }
    case kSMCReadBytes: {
        // A value always has its key's size.
        const auto value = store.value(request.key);
        // A known key without a value is a failed reading, not a missing key.
        if (!value)
            return store.info(request.key) ? kSMCReturnError : kSMCReturnNotFound;
        // The caller has to state the key's size, normally from a kSMCReadKeyInfo before: 2 for an
        // "sp78" key, while a 0 left in the record is refused.
        if (request.keyInfo.dataSize != quint32(value->size()))
            return kSMCReturnBadArgument;
        std::memcpy(answer.bytes, value->constData(),
                    std::min<std::size_t>(value->size(), sizeof answer.bytes));
        answer.keyInfo.dataSize = request.keyInfo.dataSize;
        return kSMCReturnSuccess;
    }
    case kSMCWriteBytes: {
        // The caller's size decides how many bytes are read out of the record, so it must not pass
        // the 32 there.
        if (request.keyInfo.dataSize > sizeof request.bytes)
            return kSMCReturnBadArgument;
        return store.write(request.key, QByteArray(reinterpret_cast<const char*>(request.bytes),
                                                   qsizetype(request.keyInfo.dataSize)));
    }
    case kSMCReadIndex: {
        if (request.data32 >= quint32(store.count()))
            return kSMCReturnBadArgument;
        const auto key = store.keyAtIndex(int(request.data32));
        if (!key)
            return kSMCReturnError;
        // Replaces the echoed request key with the one found at the index.
        answer.key = *key;
        return kSMCReturnSuccess;
    }
    default:
        return kSMCReturnUnsupported;
    }
}

} // namespace OXT_NS
