/*
 * Gives tests private folders, fixture and output paths, a captured log, and second processes run
 * from the same binary. Child functions are kept by name in one registry, filled before main
 * starts; startChild launches this program again with a name, and runChildIfAsked in the new
 * process looks it up there. The environment and the log stream belong to the whole process, so
 * the scoped helpers must end in the reverse order of their start.
 */
#include "TestEnvironment.h"

#include "DLog.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <map>
#include <string>

namespace oxt::test {

ScopedHome::ScopedHome() : _oldHome(qgetenv("HOME")), _oldRoot(qgetenv("OXTAL_ROOT")) {
    QDir(_dir.path()).mkpath(QStringLiteral("home"));
    QDir(_dir.path()).mkpath(QStringLiteral("root"));
    qputenv("HOME", home().toLocal8Bit());
    qputenv("OXTAL_ROOT", root().toLocal8Bit());
}

ScopedHome::~ScopedHome() {
    qputenv("HOME", _oldHome);
    qputenv("OXTAL_ROOT", _oldRoot);
}

QString ScopedHome::home() const {
    return _dir.path() + QStringLiteral("/home");
}
QString ScopedHome::root() const {
    return _dir.path() + QStringLiteral("/root");
}

QString ScopedHome::writeFile(const QString& systemPath, const QByteArray& contents) const {
    const QString path = oxt::resolvePath(systemPath);
    oxt::makeParentFolder(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
    return path;
}

QString fixturePath(const QString& relative) {
    return QStringLiteral(OXT_FIXTURES_DIR "/") + relative;
}

QByteArray readFixture(const QString& relative) {
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString outputPath(const QString& relative) {
    const QString path = QStringLiteral(OXT_TEST_OUTPUT_DIR "/") + relative;
    oxt::makeParentFolder(path);
    return path;
}

// The condition is tested before the deadline, so it is tried at least once even with a timeout of
// 0, and a result of the last round still counts.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // With nothing pending, processEvents returns at once; the sleep keeps the loop from
        // spinning.
        QThread::msleep(2);
    }
    return true;
}

// Built on first use, since registrations run in the static initialisers of other source files,
// whose order is not fixed.
static std::map<std::string, ChildMain>& children() {
    static std::map<std::string, ChildMain> registry;
    return registry;
}

CapturedLog::CapturedLog() : _file(std::tmpfile()) {
    setDLogStream(_file);
}

CapturedLog::~CapturedLog() {
    setDLogStream(nullptr);
    std::fclose(_file);
}

QString CapturedLog::contents() const {
    std::fflush(_file);
    std::rewind(_file);
    QByteArray data;
    char buffer[4096];
    size_t n;
    // Reading up to the end of the file lets the log write on after this without a seek, and a
    // later call reads everything again.
    while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
        data.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(data);
}

bool registerChild(const char* name, ChildMain main) {
    children()[name] = std::move(main);
    return true;
}

// Gives -1 when no child was asked for and 127 for an unknown name. A child must return 0 or more,
// since main takes a negative result as leave to run the tests.
int runChildIfAsked(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--oxt-child")
        return -1;
    auto found = children().find(argv[2]);
    if (found == children().end())
        return 127;
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return found->second(args);
}

std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   QStringList{QStringLiteral("--oxt-child"), name} + args);
    return process;
}

} // namespace oxt::test
