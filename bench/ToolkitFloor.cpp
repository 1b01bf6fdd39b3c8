// The least a Qt menu-bar item can cost: a model of the CPU item's steady state with nothing of
// ours in it. One timer wakes every INTERVAL seconds; according to the parts asked for, each wake
// reads each FILE from its start (kept open, as the server keeps its /proc files; the graph shows
// the load worked out from /proc/stat's first line when that is the first file, else the size of
// the first file read) ("read"), pushes that into a 40-column graph and repaints that item in a
// bar-wide (1280×22) strip whose gradient is drawn once ("paint"), and every third wake appends one
// row to an SQLite history file in WAL mode with synchronous NORMAL, in a transaction, through a
// statement prepared once ("history").
//
// Two ways to draw: Qt widgets (a strip widget holding the item's widget, as the server's bar holds
// its extras' views), or --window, a bare QWindow with a QBackingStore of its own that paints and
// flushes only the graph's rectangle: the cheapest path the toolkit offers. Either makes no
// shared-memory puts on X (as the server does for its small flushes) unless --shm is given.
//
//   ToolkitFloor [--window] [--shm] [--read FILE]... [--paint] [--history FILE] [--interval SECONDS]
//   ToolkitFloor --before-application
//
// With OXT_FIRST_PAINT_FILE set, it writes its CPU time in nanoseconds (all threads, from the
// program's start) to that file once its first frame is painted and flushed (as
// bench/FirstPaintProbe.cpp does for the server); --before-application writes it as main starts,
// before any application object, and exits: what loading the toolkit's libraries costs.
//
// bench/toolkit-floor and bench/menubar-cost run it beside conky and the menu-bar server.
#include <QApplication>
#include <QBackingStore>
#include <QExposeEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sqlite3.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr QSize kStrip(1280, 22);
constexpr QRect kGraph(1000, 0, 40, 22);

void fillGround(QPainter& painter, const QRect& rect) {
    QLinearGradient gradient(0, 0, 0, kStrip.height());
    gradient.setColorAt(0, QColor(0xf4, 0xf4, 0xf4));
    gradient.setColorAt(1, QColor(0xd8, 0xd8, 0xd8));
    painter.fillRect(rect, gradient);
}

// The graph in its own coordinates (0, 0)–(40, 22).
void drawGraph(QPainter& painter, const std::deque<double>& history) {
    painter.fillRect(QRect(QPoint(), kGraph.size()), QColor(0, 0, 0, 40));
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF outline;
    const double height = kGraph.height();
    outline << QPointF(0, height);
    for (size_t column = 0; column < history.size(); ++column)
        outline << QPointF(double(column), height * (1.0 - history[column]));
    outline << QPointF(double(history.size() - 1), height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 120, 220));
    painter.drawPolygon(outline);
}

// Called once, after the first frame is on the screen.
std::function<void()> firstFrameShown;

void noteFirstFrame() {
    if (!firstFrameShown)
        return;
    // After the painting and the flush that follow the event being handled.
    QTimer::singleShot(0, [] {
        if (auto shown = std::exchange(firstFrameShown, nullptr))
            shown();
    });
}

class GraphItem : public QWidget {
public:
    explicit GraphItem(QWidget* parent) : QWidget(parent), _history(kGraph.width(), 0.0) {}

    void push(double value) {
        _history.pop_front();
        _history.push_back(value);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawGraph(painter, _history);
        noteFirstFrame();
    }

private:
    std::deque<double> _history;
};

class Strip : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        if (_ground.size() != size()) {
            _ground = QPixmap(size());
            QPainter ground(&_ground);
            fillGround(ground, _ground.rect());
        }
        QPainter painter(this);
        painter.drawPixmap(event->rect(), _ground, event->rect());
    }

private:
    QPixmap _ground;
};

// The strip as a bare window: its own backing store, painted and flushed by hand.
class StripWindow : public QWindow {
public:
    StripWindow() : _store(this), _history(kGraph.width(), 0.0) {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        setGeometry(QRect(QPoint(0, 0), kStrip));
    }

    void push(double value) {
        _history.pop_front();
        _history.push_back(value);
        if (isExposed())
            paint(kGraph);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed())
            return;
        if (_store.size() != size())
            _store.resize(size());
        paint(QRect(QPoint(), size()));
        noteFirstFrame();
    }

    void resizeEvent(QResizeEvent*) override { _store.resize(size()); }

private:
    void paint(const QRect& area) {
        if (_ground.size() != size()) {
            _ground = QImage(size(), QImage::Format_RGB32);
            QPainter ground(&_ground);
            fillGround(ground, _ground.rect());
        }
        _store.beginPaint(area);
        {
            QPainter painter(_store.paintDevice());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(area, _ground, area);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (area.intersects(kGraph)) {
                painter.setClipRect(area);
                painter.translate(kGraph.topLeft());
                drawGraph(painter, _history);
            }
        }
        _store.endPaint();
        _store.flush(area);
    }

    QBackingStore _store;
    QImage _ground;
    std::deque<double> _history;
};

// A /proc file kept open and read from its start each time.
struct Source {
    int fd = -1;
    char text[16384];
    ssize_t size = 0;

    void read() {
        size = 0;
        for (ssize_t got; size < ssize_t(sizeof text - 1) &&
                          (got = ::pread(fd, text + size, sizeof text - 1 - size, size)) > 0;)
            size += got;
        text[std::max<ssize_t>(size, 0)] = '\0';
    }
};

struct Load {
    unsigned long long total = 0;
    unsigned long long idle = 0;
    double value = 0;

    void take(const Source& source) {
        if (source.size <= 0)
            return;
        if (std::strncmp(source.text, "cpu ", 4) != 0) {
            value = double(source.size % 1000) / 1000.0;
            return;
        }
        unsigned long long field[8] = {};
        if (std::sscanf(source.text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1],
                        &field[2], &field[3], &field[4], &field[5], &field[6], &field[7]) != 8)
            return;
        unsigned long long newTotal = 0;
        for (unsigned long long part : field)
            newTotal += part;
        unsigned long long newIdle = field[3] + field[4];
        if (total != 0 && newTotal > total)
            value = 1.0 - double(newIdle - idle) / double(newTotal - total);
        total = newTotal;
        idle = newIdle;
    }
};

void writeCpuTime(const QByteArray& file) {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    if (file.isEmpty())
        return;
    if (FILE* out = std::fopen(file.constData(), "w")) {
        std::fprintf(out, "%lld\n", spent.tv_sec * 1000000000LL + spent.tv_nsec);
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> readFiles;
    bool paint = false;
    bool window = false;
    bool shm = false;
    std::string historyFile;
    const QByteArray firstPaintFile = qgetenv("OXT_FIRST_PAINT_FILE");
    int interval = 2;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--read") == 0 && index + 1 < argc)
            readFiles.push_back(argv[++index]);
        else if (std::strcmp(argv[index], "--paint") == 0)
            paint = true;
        else if (std::strcmp(argv[index], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[index], "--shm") == 0)
            shm = true;
        else if (std::strcmp(argv[index], "--history") == 0 && index + 1 < argc)
            historyFile = argv[++index];
        else if (std::strcmp(argv[index], "--interval") == 0 && index + 1 < argc)
            interval = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--before-application") == 0) {
            writeCpuTime(firstPaintFile);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: ToolkitFloor [--window] [--shm] [--read FILE]... [--paint] [--history FILE]"
                         " [--interval SECONDS] | --before-application\n");
            return 2;
        }
    }
    // The flushes are 40×22: a plain put costs less than a shared-memory one, which waits for the
    // X server before each paint (the server sets it for itself too).
    const bool setNoShm = !shm && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (setNoShm)
        qputenv("QT_XCB_NO_MITSHM", "1");
    std::unique_ptr<QGuiApplication> application;
    if (window)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    if (setNoShm)
        qunsetenv("QT_XCB_NO_MITSHM");

    if (!firstPaintFile.isEmpty())
        firstFrameShown = [firstPaintFile] { writeCpuTime(firstPaintFile); };

    std::unique_ptr<StripWindow> stripWindow;
    std::unique_ptr<Strip> strip;
    GraphItem* item = nullptr;
    if (window) {
        stripWindow = std::make_unique<StripWindow>();
        stripWindow->show();
    } else {
        strip = std::make_unique<Strip>();
        strip->resize(kStrip);
        item = new GraphItem(strip.get());
        item->setGeometry(kGraph);
        strip->show();
    }

    std::vector<Source> sources(readFiles.size());
    for (size_t index = 0; index < readFiles.size(); ++index) {
        sources[index].fd = ::open(readFiles[index], O_RDONLY | O_CLOEXEC);
        if (sources[index].fd < 0) {
            std::fprintf(stderr, "ToolkitFloor: cannot open %s\n", readFiles[index]);
            return 1;
        }
    }

    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (!historyFile.empty()) {
        if (sqlite3_open(historyFile.c_str(), &database) != SQLITE_OK ||
            sqlite3_exec(database,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         " CREATE TABLE IF NOT EXISTS hour(sample INTEGER, user REAL, system REAL, nice REAL,"
                         " idle REAL)",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(database, "INSERT INTO hour VALUES(?,?,?,?,?)", -1, &insert, nullptr) !=
                SQLITE_OK) {
            std::fprintf(stderr, "ToolkitFloor: cannot open %s: %s\n", historyFile.c_str(),
                         database ? sqlite3_errmsg(database) : "out of memory");
            return 1;
        }
    }

    Load load;
    long long sample = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++sample;
        for (Source& source : sources)
            source.read();
        // The graph shows what the first file gives.
        if (!sources.empty())
            load.take(sources.front());
        if (paint) {
            if (stripWindow)
                stripWindow->push(load.value);
            else
                item->push(load.value);
        }
        if (insert && sample % 3 == 0) {
            sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int64(insert, 1, sample);
            for (int column = 2; column <= 5; ++column)
                sqlite3_bind_double(insert, column, load.value);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        }
    });
    timer.start(interval * 1000);
    const int status = application->exec();
    sqlite3_finalize(insert);
    sqlite3_close(database);
    for (Source& source : sources)
        ::close(source.fd);
    return status;
}
