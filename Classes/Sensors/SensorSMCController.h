#pragma once

// The one client of the System Management Controller in a process: key reads (each key's size
// and type asked once and cached), the key scan by index, the fan-speed keys, and writes. It
// talks to the SMC's user client (SMC.h) with one 80-byte record per call. No lock: callers
// keep every use in sequence (discovery on a background queue first, then the main thread).

#include "OXTNamespace.h"
#include "SMC.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace OXT_NS {

// The result of a read: the key, the number of valid value bytes (0: the read failed or the
// key has no value), the type code as text, and the value as the SMC answered it.
struct SMCKeyValue {
    char key[5] = {};
    quint32 dataSize = 0;
    char dataType[5] = {};
    quint8 bytes[32] = {};
};

// The number `count` bytes form with the first byte most significant.
quint32 SStrUl(const char* bytes, int count);
// A code as its four characters, most significant byte first, and a NUL: `text` holds 5.
void SUlStr(char* text, quint32 code);

// The key-information answer of one key.
class SMCSensorCache {
public:
    const SMCCallRecord& cache() const { return _cache; }
    void setCache(const SMCCallRecord& cache) { _cache = cache; }

private:
    SMCCallRecord _cache;
};

class SensorSMCController {
public:
    // The process's client, made (and its connection opened) on the first call.
    static SensorSMCController* sharedSMC();
    // Releases the shared client; the next sharedSMC() opens a new connection with an empty cache.
    static void cleanup();

    SensorSMCController();
    ~SensorSMCController();
    SensorSMCController(const SensorSMCController&) = delete;
    SensorSMCController& operator=(const SensorSMCController&) = delete;

    // 0 when the connection is open, 1 otherwise. Run once by the constructor.
    int open();
    SMCConnection connection() const { return _smcconnection; }

    // A key is its first four characters; a shorter one is padded with zero bytes. Results are 0
    // or the error of the failed call.
    int readKey(QByteArrayView key, SMCKeyValue& val);
    int readKeyCache(QByteArrayView key, SMCCallRecord& val);
    int readKeyFromCache(QByteArrayView key, const SMCCallRecord& cache, SMCKeyValue& val);
    // The read the system uses: cached key information, failure only as a dataSize of 0.
    void dataForKey(const QString& key, SMCKeyValue& returnData);
    // The code of a key: its first four characters as UTF-8 bytes, padded with zero bytes.
    static quint32 keyCodeFor(const QString& key);
    // The keys at the indexes 0 ... 499, skipping indexes that fail.
    QStringList allKeys();
    // "F0Ac" ... "F9Ac", "FAAc" ... "FZAc", one per fan of FNum.
    QStringList fanKeys();
    // Writes hexadecimal digit pairs to a key of exactly that many bytes; complaints go to
    // standard output.
    void writeValue(const QString& value, const QString& key);

    // Writes a fan's minimum speed ("F0Mn") in rpm, encoded in that key's own data type. Only a
    // fan the SMC counts in FNum, only a key it has; refusals are logged. Whether it was written.
    bool writeFanMinimum(const QString& key, double speed);

    // Counts the clients made in this process: tables built from one client's keys are kept for
    // as long as that client (cleanup() starts a new count).
    quint64 generation() const { return _generation; }
    static quint64 sharedGeneration();

    static constexpr int kKeyScanLength = 500;

private:
    int call(const SMCCallRecord& input, SMCCallRecord& output);
    int readInfo(quint32 code, SMCCallRecord& val);
    int readBytes(quint32 code, const SMCCallRecord& cache, SMCKeyValue& val);
    // Steps of a write after its checks: nothing when the key cannot be read or its size is not
    // the value's (a silent stop), else the write call's result.
    std::optional<int> writeBytes(const QByteArray& key, const QByteArray& bytes);

    SMCConnection _smcconnection = 0;
    QHash<QString, SMCSensorCache> _cache;
    quint64 _generation;
};

} // namespace OXT_NS
