#pragma once

// Windows on a real X server: a virtual one (Xvfb) of a test's own, on a display number it picks
// itself, ended with the object; a child program of the test run on it through Qt's xcb platform;
// and what such a child needs to hold the pictures the X server shows against the pictures the
// same widgets render offscreen.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

class QWidget;

namespace oxt::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const QSize& screen = QSize(1600, 1200));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isRunning() const { return _pid > 0 && !_display.isEmpty(); }
    // ":N"
    QString display() const { return _display; }
    QString error() const { return _error; }

    // Starts this program as the child NAME on the display (Qt's xcb platform) with `args` and
    // `environment` added; the caller owns and waits for it.
    std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args = {},
                                         const QStringList& environment = {}) const;

private:
    pid_t _pid = -1;
    QString _display;
    QString _error;
};

// In a child on the display: waits until each window is exposed and has painted all it had
// to paint into what the X server shows (no paint pending, its fades ended); false when that
// does not happen within the patient wait, or at once when one of them closes while it waits (a
// popup the X server's events closed): then nothing more will show.
bool waitUntilShownOnDisplay(const QList<QWidget*>& windows);

// What the X server shows of `area` of the screen.
QImage grabDisplay(const QRect& area);

// What the windows render offscreen, laid over each other in order as the X server stacks them,
// cut to `area` of the screen. A window with a see-through background shows over black, as on a
// display without a compositor.
QImage renderedOffscreen(const QList<QWidget*>& windows, const QRect& area);

// The screen area the windows cover together.
QRect screenArea(const QList<QWidget*>& windows);

struct PictureDifference {
    int differing = 0; // pixels that differ by more than the tolerance in a channel
    int total = 0;
    QRect bounds; // where they lie
};
PictureDifference comparePictures(const QImage& shown, const QImage& rendered, int tolerance);
// A picture of the difference: the rendered picture dimmed, differing pixels in red.
QImage differencePicture(const QImage& shown, const QImage& rendered, int tolerance);

// The pictures of a state on the display and offscreen are alike when at most one pixel in a
// thousand has a channel off by more than 24 levels: text and edges drawn into a window's buffer
// and into a picture may round their coverage a level or two apart, while a region drawn
// otherwise (cut, stale or missing) covers thousands of pixels.
inline constexpr int kDisplayTolerance = 24;
inline constexpr int kMostDifferingPerThousand = 1;
bool alike(qint64 differing, qint64 total);

// In a child on the display: once the windows have shown, holds the display's picture of them
// against their offscreen one (again, after they have painted again, while they differ: a
// repaint between the two grabs differs once, up to three grabs); leaves what the display showed
// in `folder` ("NAME-display.png"), and when they still differ the offscreen picture and the
// difference beside it. Prints "state NAME DIFFERING TOTAL", or "unshown NAME" when the
// windows never showed, on the standard output; false when they never showed. With `lastTry`
// false a window that closed instead of showing prints nothing: the caller opens it again.
bool reportStateOnDisplay(const QString& name, const QList<QWidget*>& windows, const QString& folder,
                          bool lastTry = true);

// In the test: runs the child NAME on the display with a copy of the fixture machine `machine`
// (under tests/fixtures/machines) as its system root, and waits for it. Every state of its report
// whose pictures are not alike, and every one that never showed, is a failure of the test (the
// pictures are in `folder`). Answers the names of the states it reported and its other lines.
struct DisplayTour {
    bool ended = false; // the child ended normally
    int exitCode = -1;
    QStringList states;
    QStringList others;
};
DisplayTour runTourOnDisplay(const VirtualDisplay& display, const QString& child, const QString& machine,
                             const QString& folder);

} // namespace oxt::test
