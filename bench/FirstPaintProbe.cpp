// Preloaded (LD_PRELOAD) into a Qt widgets program by the cost benchmarks. When
// OXT_FIRST_PAINT_FILE is set, it writes the process's CPU time in nanoseconds (all threads, from
// the program's start) to that file once the first frame that shows a child widget (in the menu
// bar: an extra's view) has been painted and flushed, and then takes itself out. It changes
// nothing the program does.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdio>

namespace {

class Probe : public QObject {
public:
    explicit Probe(QByteArray file) : _file(std::move(file)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            !static_cast<QWidget*>(watched)->isWindow()) {
            _seen = true;
            // Runs once the painting and the flush this paint belongs to are done.
            QTimer::singleShot(0, this, &Probe::note);
        }
        return false;
    }

private:
    void note() {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        if (FILE* out = std::fopen(_file.constData(), "w")) {
            std::fprintf(out, "%lld\n", spent.tv_sec * 1000000000LL + spent.tv_nsec);
            std::fclose(out);
        }
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
    }

    QByteArray _file;
    bool _seen = false;
};

void installProbe() {
    const QByteArray file = qgetenv("OXT_FIRST_PAINT_FILE");
    if (file.isEmpty())
        return;
    auto* probe = new Probe(file);
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
