/*
 * Checks that windows look the same on a real X server as when Qt renders them offscreen. The
 * test's process starts Xvfb and runs a child program on it; the child waits for its windows to
 * settle, grabs the screen, renders the same windows itself and compares the two pictures. It
 * reports on standard output, one line a state, and runTourOnDisplay turns those lines into test
 * results. The writer and the reader of these lines must therefore change together.
 */
#include "VirtualDisplay.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxt::test {

namespace {

// Counts what a window's painting goes through; quiet rounds see none.
class PaintCounter : public QObject {
public:
    int events = 0;
    QHash<QString, int> byReceiver; // what each kind of receiver was sent, for a wait that fails
    // Watches without interfering: false lets each event go on to its receiver. The keys join
    // class and event number, so paints of a plain QWidget count under "QWidget/12".
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Expose:
            ++events;
            ++byReceiver[QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char('/') +
                         QString::number(int(event->type()))];
            break;
        default:
            break;
        }
        return false;
    }
};

// Finds only animations that are descendants of a window in the object tree; one owned by another
// object goes unnoticed.
bool animating(const QList<QWidget*>& windows) {
    for (QWidget* window : windows)
        for (const QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running)
                return true;
    return false;
}

bool anyClosed(const QList<QWidget*>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](QWidget* window) { return !window->isVisible(); });
}

// A widget has no window handle until its native window exists, hence the check before isExposed.
bool exposed(const QList<QWidget*>& windows) {
    return std::all_of(windows.begin(), windows.end(), [](QWidget* window) {
        return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    });
}

} // namespace

// Returns once the server has told its display number, or with _error set. The number comes
// through a pipe whose write end stays open across the exec.
VirtualDisplay::VirtualDisplay(const QSize& screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        _error = QStringLiteral("no pipe");
        return;
    }
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = getpid();
    // Width, height and colour depth: 1280 by 800 gives "1280x800x24". This and the descriptor's
    // text are made before the fork, because in a copy of a threaded process the allocator's lock
    // may be held for good.
    const QByteArray screenSpec =
        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()).toLatin1();
    const QByteArray fd = QByteArray::number(fds[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        _error = QStringLiteral("cannot fork");
        return;
    }
    if (pid == 0) {
        // It goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after the prctl call. If it ended
        // earlier, the child already has another parent and must leave by itself.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        // The server's own messages would otherwise mix with the test's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // A display number of its own (the first free one), told through the pipe; no network,
        // and a fixed resolution so that point sizes are pixel sizes.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screenSpec.constData(),
               "-nolisten", "tcp", "-dpi", "96", "-noreset", static_cast<char*>(nullptr));
        // Reached only when the exec fails. Leaving closes the last write end, so the parent reads
        // an end of file instead of waiting out its deadline.
        _exit(127);
    }
    // While this process held a write end too, the read below could not see the end of file of a
    // server that failed.
    close(fds[1]);
    // Kept before the outcome is known, so that the destructor also reaps a server that never gave
    // a number.
    _pid = pid;
    QByteArray number;
    QDeadlineTimer deadline(kPatientWaitMs);
    while (!deadline.hasExpired()) {
        pollfd waiting{fds[0], POLLIN, 0};
        // Waits at most a second at a time, then looks at the deadline again.
        const int ready = poll(&waiting, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        // The number ends with a line break: "99" and a line break make the display ":99". An end
        // of file before any digit leaves it empty, which is the error below.
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.isEmpty()) {
        _error = QStringLiteral("Xvfb did not start (is the package xvfb installed?)");
        return;
    }
    _display = QStringLiteral(":") + QString::fromLatin1(number);
}

VirtualDisplay::~VirtualDisplay() {
    // kill takes 0 or a negative number as a group of processes, so it must not get one here.
    if (_pid <= 0)
        return;
    kill(_pid, SIGTERM);
    int status = 0;
    // Waits until the server has gone, so no zombie stays behind; a signal that interrupts the
    // wait only starts it again.
    while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts from this process's own environment, so the child shares its home, root and session bus.
// The entries of `environment` are put in last and win over everything set here.
std::unique_ptr<QProcess> VirtualDisplay::startChild(const QString& name, const QStringList& args,
                                                     const QStringList& environment) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("DISPLAY"), _display);
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No desktop's settings: the pictures depend on nothing of the machine.
    variables.remove(QStringLiteral("WAYLAND_DISPLAY"));
    variables.remove(QStringLiteral("XAUTHORITY"));
    for (const QString& entry : environment) {
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c". Entries without a sign or
        // without a name are skipped.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals > 0)
            variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process->setProcessEnvironment(variables);
    // Errors go straight to the test's own error output, which leaves standard output to the
    // report lines.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setReadChannel(QProcess::StandardOutput);
    process->start(QCoreApplication::applicationFilePath(),
                   QStringList{QStringLiteral("--oxt-child"), name} + args);
    return process;
}

// True once the windows are exposed and quiet, false when one closes or time runs out. The widgets
// are still asked for their state after they close, so they must not be deleted during the wait.
bool waitUntilShownOnDisplay(const QList<QWidget*>& windows) {
    PaintCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QDeadlineTimer deadline(kPatientWaitMs);
    int quietRounds = 0;
    bool shown = false;
    bool closed = false;
    while (!deadline.hasExpired()) {
        const int before = counter.events;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A closed window will not become exposed by waiting, so this ends the wait early instead
        // of using up the whole timeout.
        if (anyClosed(windows)) {
            closed = true;
            break;
        }
        const bool ready = exposed(windows) && !animating(windows);
        // The rounds must follow one another: a single paint, or an animation that starts, sets
        // the count back to 0.
        quietRounds = ready && counter.events == before ? quietRounds + 1 : 0;
        // Three rounds without a paint, an update or an expose: everything asked for has been
        // painted, flushed to the X server, and the server has nothing more to tell.
        if (quietRounds >= 3) {
            shown = true;
            break;
        }
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    // Tells which receivers kept painting and how each window stood, for a timeout only; a window
    // that closed needs no such account.
    if (!shown && !closed) {
        std::printf("never quiet: %d events;", counter.events);
        for (auto it = counter.byReceiver.cbegin(); it != counter.byReceiver.cend(); ++it)
            std::printf(" %s %d", qPrintable(it.key()), it.value());
        for (QWidget* window : windows)
            std::printf(" [%s visible %d handle %d exposed %d animating %d at %d,%d %dx%d]",
                        window->metaObject()->className(), int(window->isVisible()), int(bool(window->windowHandle())),
                        int(window->windowHandle() && window->windowHandle()->isExposed()), int(animating({window})),
                        window->x(), window->y(), window->width(), window->height());
        std::printf("\n");
    }
    return shown;
}

QImage grabDisplay(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // On Qt's own connection to the server, after the pictures it sent: what is on the screen.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle around all the windows, gaps included. One of 100x50 at 0,0 and one of
// 30x60 at 120,10 give 150x70 at 0,0.
QRect screenArea(const QList<QWidget*>& windows) {
    QRect area;
    for (QWidget* window : windows)
        area |= window->geometry();
    return area;
}

// Windows are drawn in list order, later ones on top, so the list must run from the bottom window
// to the top one. Whatever no window covers stays black.
QImage renderedOffscreen(const QList<QWidget*>& windows, const QRect& area) {
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (QWidget* window : windows) {
        // From screen to picture coordinates: with the area at 100,40, a window at 130,60 lands at
        // 30,20.
        const QRect frame = window->geometry().translated(-area.topLeft());
        QImage rendered = window->grab().toImage();
        // Makes one pixel of the grab one pixel of the picture; a higher ratio would have the
        // painter shrink it.
        rendered.setDevicePixelRatio(1);
        // Puts black behind a translucent window, in place of any window drawn there earlier.
        if (window->testAttribute(Qt::WA_TranslucentBackground))
            painter.fillRect(frame, Qt::black);
        painter.drawImage(frame.topLeft(), rendered);
    }
    return picture;
}

PictureDifference comparePictures(const QImage& shown, const QImage& rendered, int tolerance) {
    PictureDifference difference;
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = rendered.convertToFormat(QImage::Format_RGB32);
    // Pictures of unequal size count as wholly different. For 10x10 against 12x8, differing and
    // total are both 100 and the bounds are 12x10.
    if (a.size() != b.size()) {
        difference.differing = difference.total = std::max(a.width() * a.height(), b.width() * b.height());
        difference.bounds = QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
        return difference;
    }
    difference.total = a.width() * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channel that is furthest apart decides. With a tolerance of 8, a difference of 8
            // still passes and one of 9 counts.
            const int most = std::max({std::abs(qRed(left[x]) - qRed(right[x])),
                                       std::abs(qGreen(left[x]) - qGreen(right[x])),
                                       std::abs(qBlue(left[x]) - qBlue(right[x]))});
            if (most > tolerance) {
                ++difference.differing;
                difference.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return difference;
}

// Marks differing pixels red on a pale grey version of the offscreen picture. With unequal sizes
// there is nothing to match up, and that picture comes back unmarked.
QImage differencePicture(const QImage& shown, const QImage& rendered, int tolerance) {
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    QImage picture = rendered.convertToFormat(QImage::Format_RGB32);
    if (a.size() != picture.size())
        return picture;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const int most =
                std::max({std::abs(qRed(left[x]) - qRed(out[x])), std::abs(qGreen(left[x]) - qGreen(out[x])),
                          std::abs(qBlue(left[x]) - qBlue(out[x]))});
            // Squeezes the grey into 170 to 255: black becomes 170 and white stays 255, so the red
            // stands out. It has to be read before out[x] is overwritten just below.
            const int grey = qGray(out[x]) / 3 + 170;
            out[x] = most > tolerance ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    return picture;
}

// Multiplies instead of dividing, so nothing is rounded away. If the limit were 2, 200 of 100000
// pixels would pass and 201 would not. The 64 bits matter: 3000000 differing pixels times 1000 no
// longer fits an int.
bool alike(qint64 differing, qint64 total) {
    return differing * 1000 <= total * kMostDifferingPerThousand;
}

// True means that the state was shown and reported, not that the pictures match; the reading
// process judges that. A window that closed is passed over in silence unless this is the last try,
// so the caller can try again. The name must hold no spaces, as the report is split at them.
bool reportStateOnDisplay(const QString& name, const QList<QWidget*>& windows, const QString& folder,
                          bool lastTry) {
    if (!waitUntilShownOnDisplay(windows)) {
        if (lastTry || !anyClosed(windows)) {
            std::printf("unshown %s\n", qPrintable(name));
            std::fflush(stdout);
        }
        return false;
    }
    const QRect area = screenArea(windows);
    QImage shown, rendered;
    PictureDifference difference;
    // The screen and the offscreen picture are taken one after the other, so a change in between
    // makes them differ. Each new try waits for quiet and takes both again; the last pair is what
    // gets saved and reported.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            waitUntilShownOnDisplay(windows);
        shown = grabDisplay(area);
        rendered = renderedOffscreen(windows, area);
        difference = comparePictures(shown, rendered, kDisplayTolerance);
        if (alike(difference.differing, difference.total))
            break;
    }
    // What the display showed, for a reviewer; where it differs, also the offscreen picture and
    // the difference.
    QDir().mkpath(folder);
    const QString base = QDir(folder).filePath(name);
    shown.save(base + QStringLiteral("-display.png"));
    if (!alike(difference.differing, difference.total)) {
        rendered.save(base + QStringLiteral("-offscreen.png"));
        differencePicture(shown, rendered, kDisplayTolerance).save(base + QStringLiteral("-difference.png"));
    }
    std::printf("state %s %d %d\n", qPrintable(name), difference.differing, difference.total);
    // Standard output is buffered when it goes to a pipe; flushing gets the line out even if the
    // program crashes later.
    std::fflush(stdout);
    return true;
}

// Failures are added to the running test, and the tour gathered so far is returned, so the caller
// can still look at it.
DisplayTour runTourOnDisplay(const VirtualDisplay& display, const QString& child, const QString& machine,
                             const QString& folder) {
    DisplayTour tour;
    // A copy: what the child writes (fan minimums in a key store) leaves the fixture alone.
    QTemporaryDir copyFolder;
    // This path does not exist yet, so cp makes it the copy itself instead of putting the
    // machine's folder inside it.
    const QString root = copyFolder.filePath(machine);
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-a"), fixturePath(QStringLiteral("machines/") + machine), root});
    if (!copy.waitForFinished() || copy.exitCode() != 0) {
        ADD_FAILURE() << "cannot copy the fixture machine " << qPrintable(machine);
        return tour;
    }
    // Declared after the folder and so destroyed before it: a child still running is killed before
    // its files are removed.
    const auto process = display.startChild(child, {}, {QStringLiteral("OXTAL_SYSROOT=") + root});
    if (!process->waitForFinished(kPatientWaitMs * 3)) {
        ADD_FAILURE() << qPrintable(child) << " did not end";
        return tour;
    }
    // After a crash the exit code means nothing, so `ended` has to be looked at first.
    tour.ended = process->exitStatus() == QProcess::NormalExit;
    tour.exitCode = process->exitCode();
    const QString report = QString::fromLocal8Bit(process->readAllStandardOutput());
    std::printf("%s", qPrintable(report));
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        // "state menu 12 64000" names the state menu with 12 of 64000 pixels differing. The check
        // does not stop the loop, so one bad state does not hide those after it.
        if (parts.size() == 4 && parts[0] == QLatin1String("state")) {
            tour.states << parts[1];
            EXPECT_TRUE(alike(parts[2].toLongLong(), parts[3].toLongLong()))
                << qPrintable(parts[1]) << ": " << qPrintable(parts[2]) << " of " << qPrintable(parts[3])
                << " pixels differ between the display and the offscreen picture (pictures in "
                << qPrintable(folder) << ")";
        } else if (parts.size() == 2 && parts[0] == QLatin1String("unshown")) {
            ADD_FAILURE() << qPrintable(parts[1]) << " was never painted on the display";
        } else {
            // Lines of any other form are kept for the caller, among them the "never quiet"
            // account of a wait that timed out.
            tour.others << line;
        }
    }
    return tour;
}

} // namespace oxt::test
