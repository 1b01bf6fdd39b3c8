#pragma once

// An SMC for tests: a key table the test fills, which counts the calls of each kind and can be
// told to fail some, installed as the store every new SMC connection gets. And a scope that
// points OXTAL_SYSROOT at a folder.

#include "SMC.h"
#include "SMCKeyStore.h"

#include <QByteArray>
#include <QSet>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace oxt::test {

struct SMCTestState {
    std::vector<oxt::SMCStoredKey> keys;
    bool emulated = false;
    int infoCalls = 0, valueCalls = 0, indexCalls = 0, writeCalls = 0;
    QSet<quint32> failInfo; // keys whose key-information request fails
    QSet<int> failIndex;    // indexes whose key-at-index request fails
    QByteArray lastWrite;
};

class SMCTestStore : public oxt::SMCKeyTable {
public:
    explicit SMCTestStore(std::shared_ptr<SMCTestState> state) : SMCKeyTable(state->keys), _state(state) {}
    std::optional<quint32> keyAtIndex(int index) const override {
        ++_state->indexCalls;
        if (_state->failIndex.contains(index))
            return std::nullopt;
        return SMCKeyTable::keyAtIndex(index);
    }
    std::optional<oxt::SMCKeyInfo> info(quint32 key) const override {
        ++_state->infoCalls;
        if (_state->failInfo.contains(key))
            return std::nullopt;
        return SMCKeyTable::info(key);
    }
    std::optional<QByteArray> value(quint32 key) override {
        ++_state->valueCalls;
        return SMCKeyTable::value(key);
    }
    int write(quint32 key, const QByteArray& bytes) override {
        ++_state->writeCalls;
        const int status = SMCKeyTable::write(key, bytes);
        if (status == oxt::kSMCReturnSuccess) {
            _state->lastWrite = bytes;
            for (auto& stored : _state->keys)
                if (stored.key == key)
                    stored.value = bytes;
        }
        return status;
    }
    bool emulated() const override { return _state->emulated; }

private:
    std::shared_ptr<SMCTestState> _state;
};

inline oxt::SMCStoredKey smcKey(const char* key, const char* type, const QByteArray& hex,
                                quint8 attributes = oxt::kSMCAttributeReadable) {
    oxt::SMCStoredKey stored;
    stored.key = oxt::smcCode(key);
    stored.value = QByteArray::fromHex(hex);
    stored.info = {quint32(stored.value.size()), oxt::smcCode(type), attributes};
    return stored;
}

// Installs a test SMC for its lifetime: every connection opened meanwhile answers from `state`.
class ScopedTestSMC {
public:
    ScopedTestSMC() : state(std::make_shared<SMCTestState>()) {
        oxt::setSMCKeyStoreSource([s = state] { return std::make_unique<SMCTestStore>(s); });
    }
    ~ScopedTestSMC() { oxt::setSMCKeyStoreSource(nullptr); }
    std::shared_ptr<SMCTestState> state;
};

class ScopedSysRoot {
public:
    explicit ScopedSysRoot(const QString& root)
        : _old(qgetenv("OXTAL_SYSROOT")), _had(qEnvironmentVariableIsSet("OXTAL_SYSROOT")) {
        qputenv("OXTAL_SYSROOT", root.toLocal8Bit());
    }
    ~ScopedSysRoot() {
        if (_had)
            qputenv("OXTAL_SYSROOT", _old);
        else
            qunsetenv("OXTAL_SYSROOT");
    }

private:
    QByteArray _old;
    bool _had;
};

// What is written to standard output while it lives.
class CapturedStdout {
public:
    CapturedStdout() : _file(std::tmpfile()) {
        std::fflush(stdout);
        _saved = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(_file), STDOUT_FILENO);
    }
    ~CapturedStdout() {
        restore();
        std::fclose(_file);
    }
    QByteArray text() {
        restore();
        std::rewind(_file);
        QByteArray all;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    }

private:
    void restore() {
        if (_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(_saved, STDOUT_FILENO);
        ::close(_saved);
        _saved = -1;
    }
    std::FILE* _file;
    int _saved = -1;
};

} // namespace oxt::test
