#pragma once

// The System Management Controller's user client, as the SMC client calls it: a service found by
// class ("AppleSMC"; "FakeSMC" where the SMC is emulated), a connection of type 0 to it, and one
// structure call per request with an 80-byte record in and out. On Linux the service answers from
// a key store (SMCKeyStore.h), chosen below the system root:
//
//   "/smc-keys" (a key store file)      a fixture machine's SMC, keys and writes as in the file
//   the applesmc driver's sysfs        a Mac's own SMC: its temperatures by their keys, its fans
//   hwmon sensors                      keys synthesised from the sensors: the emulated SMC
//
// With none of these there is no service, every open fails, and that is said once in the log.

#include "OXTNamespace.h"

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

namespace OXT_NS {

class SMCKeyStore;

// Every request and every answer. Exchanged as it lies in memory (host byte order), so the layout
// is fixed: the static_asserts in SMC.cpp hold the offsets.
struct SMCCallRecord {
    // A request starts as 80 zero bytes, padding included.
    SMCCallRecord() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

    quint32 key; // the key code, its first character in the most significant byte
    struct {
        quint8 ignore1, ignore2, ignore3;
        quint8 ignore4; // reserved
        quint16 ignore5;
    } vers;
    struct {
        quint16 ignore1, ignore2;
        quint32 ignore3, ignore4, ignore5;
    } ignore;
    struct {
        quint32 dataSize;
        quint32 dataType; // four characters coded like `key`
        quint8 dataAttributes;
    } keyInfo;
    quint8 result;
    quint8 status;
    quint8 data8;   // the command
    quint32 data32; // the key index of kSMCReadIndex
    quint8 bytes[32];
};

// The commands of `data8`.
enum SMCCommand : quint8 {
    kSMCReadBytes = 5,
    kSMCWriteBytes = 6,
    kSMCReadIndex = 8,
    kSMCReadKeyInfo = 9,
};

// The structure method of the user client.
constexpr quint32 kSMCHandleYPCEvent = 2;

// Return codes of the calls, as the driver interface gives them.
constexpr int kSMCReturnSuccess = 0;
constexpr int kSMCReturnError = int(0xe00002bcu);
constexpr int kSMCReturnNotPrivileged = int(0xe00002c1u);
constexpr int kSMCReturnBadArgument = int(0xe00002c2u);
constexpr int kSMCReturnUnsupported = int(0xe00002c7u);
constexpr int kSMCReturnNotOpen = int(0xe00002cdu);
constexpr int kSMCReturnNotFound = int(0xe00002f0u);

using SMCConnection = quint32;

// Whether a service of that class is there now: "AppleSMC" when any backing answers, "FakeSMC"
// when the SMC is the one synthesised from hwmon. A few file tests, no key is read.
bool SMCServiceExists(const char* serviceClass);
// Opens a connection (type 0) to the "AppleSMC" service: kSMCReturnSuccess and a handle other
// than 0, or kSMCReturnNotFound when there is none.
int SMCServiceOpen(SMCConnection* connection);
// One structure call: `selector` kSMCHandleYPCEvent, an SMCCallRecord in and one out.
int SMCConnectCallStructMethod(SMCConnection connection, quint32 selector, const void* input,
                               std::size_t inputSize, void* output, std::size_t* outputSize);
int SMCServiceClose(SMCConnection connection);

// Answers the records of one connection from a key store. Safe from any thread.
int SMCAnswer(SMCKeyStore& store, const SMCCallRecord& request, SMCCallRecord& answer);

// Where connections take their store. The default picks the machine's backing below the system
// root (see above); tests hand in a store of their own. Nothing (nullptr) means no SMC.
using SMCKeyStoreSource = std::function<std::unique_ptr<SMCKeyStore>()>;
void setSMCKeyStoreSource(SMCKeyStoreSource source);
std::unique_ptr<SMCKeyStore> machineSMCKeyStore();

} // namespace OXT_NS
