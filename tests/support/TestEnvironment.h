#pragma once

// Shared helpers of every test program. The test main points $HOME and $OXTAL_ROOT at fresh
// temporary folders before anything runs, so no test reads or writes the real home or "/".

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace oxt::test {

// Gives a test its own empty $HOME and $OXTAL_ROOT for its lifetime and restores the
// previous ones after. Use it as a member of a fixture (or on the stack) where a test needs
// files of its own.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString home() const;
    QString root() const;
    // Writes `contents` to the resolved location of a system path ("~/Library/..."), making folders.
    QString writeFile(const QString& systemPath, const QByteArray& contents) const;

private:
    QTemporaryDir _dir;
    QByteArray _oldHome, _oldRoot;
};

// A path under tests/fixtures.
QString fixturePath(const QString& relative);
QByteArray readFixture(const QString& relative);

// The folder where tests leave files for a reviewer to open (pictures, reports).
QString outputPath(const QString& relative);

// How long a test waits for something that is bound to happen (another process starting, a bus
// round trip, the thread pool's work) before it calls it a failure. Generous, since the tests
// run on a machine busy with other work; a wait that holds ends as soon as it does.
constexpr int kPatientWaitMs = 30000;

// Points DLog at a temporary file for its lifetime and reads back what was written.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    QString contents() const;

private:
    std::FILE* _file;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPatientWaitMs);

// Child programs: a test program started with "--oxt-child NAME args..." runs the function
// registered under NAME instead of the tests, and exits with its result. Tests use it to run
// a second process (a poster, a peer) from the same binary.
using ChildMain = std::function<int(const QStringList& args)>;
bool registerChild(const char* name, ChildMain main);
int runChildIfAsked(int argc, char** argv);
// Starts this program as the child NAME with `args`; the caller owns and waits for it.
std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args = {});

// Under a sanitizer: its options for the program's children too (SanitizerRuns.cpp).
void passSanitizerOptions();

} // namespace oxt::test

// Registers a child program at static-initialisation time:
//   OXT_TEST_CHILD(poster) { ...; return 0; }   // `args` holds its arguments
#define OXT_TEST_CHILD(NAME)                                                                                 \
    static int oxtChild_##NAME(const QStringList& args);                                                     \
    [[maybe_unused]] static const bool oxtChildRegistered_##NAME =                                           \
        ::oxt::test::registerChild(#NAME, oxtChild_##NAME);                                                  \
    static int oxtChild_##NAME([[maybe_unused]] const QStringList& args)
