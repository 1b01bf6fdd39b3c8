/*
 * Reads and writes SMC keys by packing a key's four characters into a 32-bit code and sending
 * fixed-size records over one connection. An uncached read takes two calls, one for size and type
 * and one for the bytes; dataForKey keeps the first answer in _cache, so later reads of that key
 * take one. Writes pass through writeBytes, which reads the key first and stops unless the sizes
 * agree; writeFanMinimum puts stricter checks ahead of it. The shared client sits in a static slot
 * that cleanup() empties, and its generation number shows when another client has taken its place.
 */
#include "SensorSMCController.h"

#include "DLog.h"
#include "SMCKeyStore.h"

#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace OXT_NS {

// The cast to quint8 keeps a byte of 0x80 or more from being sign-extended over the bytes already
// gathered. "FNum" gives 0x464E756D. With a count above four the first bytes are shifted out.
quint32 SStrUl(const char* bytes, int count) {
    quint32 total = 0;
    for (int i = 0; i < count; ++i)
        total = (total << 8) | quint8(bytes[i]);
    return total;
}

// Undoes SStrUl for four bytes: the shifts are 24, 16, 8 and 0, so 0x46304163 becomes "F0Ac".
void SUlStr(char* text, quint32 code) {
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (8 * (3 - i))) & 0xFF);
    text[4] = '\0';
}

namespace {

std::unique_ptr<SensorSMCController>& sharedSlot() {
    static std::unique_ptr<SensorSMCController> shared;
    return shared;
}

// The counter outlives the clients, so one made after cleanup() gets a higher number than the one
// before; the first gets 1.
std::atomic<quint64>& generations() {
    static std::atomic<quint64> made{0};
    return made;
}

// The key's first four characters, padded with zero bytes.
QByteArray keyCharacters(QByteArrayView key) {
    QByteArray four(4, '\0');
    std::memcpy(four.data(), key.data(), std::min<qsizetype>(key.size(), 4));
    return four;
}

quint32 keyCode(QByteArrayView key) {
    const QByteArray four = keyCharacters(key);
    return SStrUl(four.constData(), 4);
}

void fillKey(SMCKeyValue& val, quint32 code) {
    SUlStr(val.key, code); // the four characters, zero bytes kept
}

void printMessage(const char* text) {
    std::fputs(text, stdout);
    // Standard output is buffered when it goes to a pipe or file; the flush makes the message
    // appear at once.
    std::fflush(stdout);
}

} // namespace

SensorSMCController* SensorSMCController::sharedSMC() {
    auto& shared = sharedSlot();
    if (!shared)
        shared = std::make_unique<SensorSMCController>();
    return shared.get();
}

void SensorSMCController::cleanup() {
    sharedSlot().reset();
}

quint64 SensorSMCController::sharedGeneration() {
    return sharedSMC()->generation();
}

SensorSMCController::SensorSMCController() : _generation(++generations()) {
    open();
}

SensorSMCController::~SensorSMCController() {
    if (_smcconnection)
        SMCServiceClose(_smcconnection);
}

int SensorSMCController::open() {
    // Opening again gives up the old connection first, and the 0 keeps the destructor from closing
    // the same handle twice. _cache is left as it is.
    if (_smcconnection) {
        SMCServiceClose(_smcconnection);
        _smcconnection = 0;
    }
    return SMCServiceOpen(&_smcconnection) == kSMCReturnSuccess ? 0 : 1;
}

int SensorSMCController::call(const SMCCallRecord& input, SMCCallRecord& output) {
    std::size_t size = sizeof output;
    return SMCConnectCallStructMethod(_smcconnection, kSMCHandleYPCEvent, &input, sizeof input, &output,
                                      &size);
}

// Asks for size and type, then for the bytes, and neither uses nor fills _cache.
int SensorSMCController::readKey(QByteArrayView key, SMCKeyValue& val) {
    val = SMCKeyValue{};
    SMCCallRecord input, output;
    input.key = keyCode(key);
    input.data8 = kSMCReadKeyInfo;
    fillKey(val, input.key);
    int status = call(input, output);
    if (status != kSMCReturnSuccess) {
        val.dataSize = 0;
        return status;
    }
    val.dataSize = output.keyInfo.dataSize;
    SUlStr(val.dataType, output.keyInfo.dataType);
    // The record still holds the key; the size just learned has to go along with the request for
    // the bytes.
    input.keyInfo.dataSize = val.dataSize;
    input.data8 = kSMCReadBytes;
    status = call(input, output);
    if (status != kSMCReturnSuccess) {
        val.dataSize = 0;
        return status;
    }
    // Copies the full 32 bytes whatever the size; dataSize tells how many of them count.
    std::memcpy(val.bytes, output.bytes, sizeof val.bytes);
    return kSMCReturnSuccess;
}

int SensorSMCController::readKeyCache(QByteArrayView key, SMCCallRecord& val) {
    return readInfo(keyCode(key), val);
}

int SensorSMCController::readInfo(quint32 code, SMCCallRecord& val) {
    SMCCallRecord input, output;
    input.key = code;
    input.data8 = kSMCReadKeyInfo;
    const int status = call(input, output);
    if (status != kSMCReturnSuccess)
        return status;
    // The answer replaces the record except for these two fields, which stay as the caller had
    // them. After a failed call val is untouched.
    const auto vers = val.vers;
    const auto ignore = val.ignore;
    val = output;
    val.vers = vers;
    val.ignore = ignore;
    return kSMCReturnSuccess;
}

int SensorSMCController::readKeyFromCache(QByteArrayView key, const SMCCallRecord& cache, SMCKeyValue& val) {
    return readBytes(keyCode(key), cache, val);
}

// Takes size and type from the cached answer, so one call is enough. If it fails, key and type
// stay filled in and only the dataSize of 0 marks the failure.
int SensorSMCController::readBytes(quint32 code, const SMCCallRecord& cache, SMCKeyValue& val) {
    val = SMCKeyValue{};
    SMCCallRecord input, output;
    input.key = code;
    input.keyInfo.dataSize = cache.keyInfo.dataSize;
    input.data8 = kSMCReadBytes;
    fillKey(val, code);
    SUlStr(val.dataType, cache.keyInfo.dataType);
    val.dataSize = cache.keyInfo.dataSize;
    const int status = call(input, output);
    if (status != kSMCReturnSuccess) {
        val.dataSize = 0;
        return status;
    }
    std::memcpy(val.bytes, output.bytes, sizeof val.bytes);
    return kSMCReturnSuccess;
}

quint32 SensorSMCController::keyCodeFor(const QString& key) {
    quint32 code = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = i < key.size() ? key.at(i).unicode() : 0;
        // For plain ASCII the loop gives the same code as keyCode. Otherwise UTF-8 bytes are
        // counted, not characters: "T°1x" becomes 54 C2 B0 31, and the "x" drops out.
        if (c >= 0x80)
            return keyCode(key.toUtf8()); // a character of more than one byte
        code = (code << 8) | c;
    }
    return code;
}

// Every sensor is read this way every few seconds: the key's code is made without a copy.
void SensorSMCController::dataForKey(const QString& key, SMCKeyValue& returnData) {
    const quint32 code = keyCodeFor(key);
    auto found = _cache.constFind(key);
    if (found == _cache.cend()) {
        SMCCallRecord info;
        if (readInfo(code, info) != kSMCReturnSuccess) {
            // Not cached: the next read of the key asks again.
            returnData = SMCKeyValue{};
            return;
        }
        SMCSensorCache entry;
        entry.setCache(info);
        found = _cache.insert(key, entry);
    }
    // A failure here leaves the cached entry in place, so the next read again asks only for the
    // bytes.
    readBytes(code, found->cache(), returnData);
}

QStringList SensorSMCController::allKeys() {
    QStringList keys;
    for (int index = 0; index < kKeyScanLength; ++index) {
        SMCCallRecord input, output;
        input.data8 = kSMCReadIndex;
        input.data32 = quint32(index);
        // A failed index is passed over rather than ending the scan, so keys behind a gap are
        // still found.
        if (call(input, output) != kSMCReturnSuccess)
            continue;
        char text[5];
        SUlStr(text, output.key);
        keys << QString::fromLatin1(text); // up to the first zero byte
    }
    return keys;
}

QStringList SensorSMCController::fanKeys() {
    QStringList keys;
    SMCKeyValue val;
    if (readKey("FNum", val) != kSMCReturnSuccess)
        return keys;
    // The last valid byte is the lowest of a big-endian number: byte 0 of a one-byte value, byte 1
    // of a two-byte one. A size outside 1 to 32 counts as no fans and keeps the index within the
    // array.
    const int count = val.dataSize > 0 && val.dataSize <= sizeof val.bytes ? val.bytes[val.dataSize - 1] : 0;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int n = 0; n < count; ++n) {
        if (n < 10) {
            keys << QStringLiteral("F%1Ac").arg(n);
        } else {
            // Letters name the fans from n = 10 on, which gives "FAAc". sizeof includes the
            // closing NUL, hence the 1 taken off; at n = 36 the names run out.
            if (n - 10 >= int(sizeof letters - 1))
                break;
            keys << QStringLiteral("F%1Ac").arg(QLatin1Char(letters[n - 10]));
        }
    }
    return keys;
}

std::optional<int> SensorSMCController::writeBytes(const QByteArray& key, const QByteArray& bytes) {
    SMCKeyValue val;
    // The length test comes first, so an oversized value causes no SMC call and the memcpy below
    // copies at most 32 bytes. The size compared is read anew, not taken from _cache.
    if (bytes.size() > qsizetype(sizeof val.bytes) || readKey(key, val) != kSMCReturnSuccess ||
        val.dataSize != quint32(bytes.size()))
        return std::nullopt;
    SMCCallRecord input, output;
    input.key = keyCode(key);
    input.data8 = kSMCWriteBytes;
    input.keyInfo.dataSize = quint32(bytes.size());
    std::memcpy(input.bytes, bytes.constData(), bytes.size());
    return call(input, output);
}

void SensorSMCController::writeValue(const QString& value, const QString& key) {
    const QByteArray characters = key.toUtf8().left(4);
    const QByteArray text = value.toUtf8();
    if (text.size() % 2 != 0) {
        printMessage("Error: value is not valid\n");
        return;
    }
    // Past 32 bytes one more is enough to fit no key.
    const QByteArray bytes = smcHexPairs(text, 33);
    if (characters.isEmpty()) {
        printMessage("Error: specify a key to write\n");
        return;
    }
    // More than 32 bytes fits no key: the size check below stops it.
    const auto status = writeBytes(characters, bytes);
    // An empty status prints nothing; only a write call that was made and failed is reported.
    if (status && *status != kSMCReturnSuccess) {
        char message[64];
        std::snprintf(message, sizeof message, "Error: SMCWriteKey() = %08x\n", unsigned(*status));
        printMessage(message);
    }
}

bool SensorSMCController::writeFanMinimum(const QString& key, double speed) {
    static const QRegularExpression minimumKey(QStringLiteral("^F[0-9A-Z]Mn$"));
    // The pattern is tested first because fanKeys() has to read FNum from the SMC. "F0Mn" then
    // passes only if "F0Ac" is in that list.
    if (!minimumKey.match(key).hasMatch() || !fanKeys().contains(key.left(2) + QStringLiteral("Ac"))) {
        DLog("SMC: refused to write %1: not the minimum speed of a fan this SMC has", key);
        return false;
    }
    // An emulated SMC's keys stand for hwmon's sensors; their fans are not ours to set.
    if (SMCServiceExists("FakeSMC")) {
        DLog("SMC: refused to write %1: the SMC is emulated", key);
        return false;
    }
    SMCKeyValue val;
    dataForKey(key, val);
    // dataForKey returns no error code, so the size is what tells a failed read.
    if (val.dataSize == 0) {
        DLog("SMC: refused to write %1: the SMC does not answer it", key);
        return false;
    }
    // dataType goes back from text to its numeric code here. An empty result ends the attempt
    // before writeBytes is called.
    const auto bytes = encodeSMCNumber(speed, SStrUl(val.dataType, 4), val.dataSize);
    if (!bytes) {
        DLog("SMC: refused to write %1: its type \"%2\" does not hold %3 rpm", key,
             QLatin1String(val.dataType), speed);
        return false;
    }
    // writeBytes reads the key once more before writing. If it stops early there is no error code,
    // and the log shows kSMCReturnError instead.
    const auto status = writeBytes(key.toLatin1(), *bytes);
    if (!status || *status != kSMCReturnSuccess) {
        DLog("SMC: writing %1 failed (%2)", key,
             QString::number(unsigned(status.value_or(kSMCReturnError)), 16));
        return false;
    }
    return true;
}

} // namespace OXT_NS
