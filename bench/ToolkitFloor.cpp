// The least a Qt menu-bar item can cost: a model of the CPU item's steady state with nothing of
// ours in it. One timer wakes every INTERVAL seconds; according to the parts asked for, each wake
// reads FILE whole (for /proc/stat it works out the load from the first line, for any other file
// the graph shows the size read) ("read"), pushes that into a 40-column graph and repaints
// that item in a bar-wide strip window whose gradient is drawn once ("paint"), and every third
// wake appends one row to an SQLite history file in WAL mode with synchronous NORMAL, in a
// transaction, through a statement prepared once ("history").
//
//   ToolkitFloor [--read FILE] [--paint] [--history FILE] [--interval SECONDS]
//
// bench/toolkit-floor runs it beside conky and the menu-bar server.
#include <QApplication>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

class GraphItem : public QWidget {
public:
    explicit GraphItem(QWidget* parent) : QWidget(parent), _history(40, 0.0) {}

    void push(double value)
    {
        _history.pop_front();
        _history.push_back(value);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 40));
        painter.setRenderHint(QPainter::Antialiasing);
        QPolygonF outline;
        outline << QPointF(0, height());
        for (size_t column = 0; column < _history.size(); ++column)
            outline << QPointF(double(column), height() * (1.0 - _history[column]));
        outline << QPointF(double(_history.size() - 1), height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 120, 220));
        painter.drawPolygon(outline);
    }

private:
    std::deque<double> _history;
};

class Strip : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (_ground.size() != size()) {
            _ground = QPixmap(size());
            QPainter ground(&_ground);
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, QColor(0xf4, 0xf4, 0xf4));
            gradient.setColorAt(1, QColor(0xd8, 0xd8, 0xd8));
            ground.fillRect(_ground.rect(), gradient);
        }
        QPainter painter(this);
        painter.drawPixmap(event->rect(), _ground, event->rect());
    }

private:
    QPixmap _ground;
};

struct Load {
    unsigned long long total = 0;
    unsigned long long idle = 0;
    double value = 0;

    void read(const char* file)
    {
        char text[65536];
        int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ssize_t size = 0;
        for (ssize_t got; size < ssize_t(sizeof text - 1)
                          && (got = ::read(fd, text + size, sizeof text - 1 - size)) > 0;)
            size += got;
        ::close(fd);
        if (size <= 0)
            return;
        text[size] = '\0';
        if (std::strncmp(text, "cpu ", 4) != 0) {
            value = double(size % 1000) / 1000.0;
            return;
        }
        unsigned long long field[8] = {};
        if (std::sscanf(text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &field[0], &field[1], &field[2],
                        &field[3], &field[4], &field[5], &field[6], &field[7]) != 8)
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

} // namespace

int main(int argc, char** argv)
{
    const char* readFile = nullptr;
    bool paint = false;
    std::string historyFile;
    int interval = 2;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--read") == 0 && index + 1 < argc)
            readFile = argv[++index];
        else if (std::strcmp(argv[index], "--paint") == 0)
            paint = true;
        else if (std::strcmp(argv[index], "--history") == 0 && index + 1 < argc)
            historyFile = argv[++index];
        else if (std::strcmp(argv[index], "--interval") == 0 && index + 1 < argc)
            interval = std::max(1, std::atoi(argv[++index]));
        else {
            std::fprintf(stderr, "usage: ToolkitFloor [--read FILE] [--paint] [--history FILE] [--interval SECONDS]\n");
            return 2;
        }
    }
    QApplication application(argc, argv);
    Strip strip;
    strip.resize(1280, 22);
    auto* item = new GraphItem(&strip);
    item->setGeometry(1000, 0, 40, 22);
    strip.show();

    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (!historyFile.empty()) {
        if (sqlite3_open(historyFile.c_str(), &database) != SQLITE_OK
            || sqlite3_exec(database,
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            " CREATE TABLE IF NOT EXISTS hour(sample INTEGER, user REAL, system REAL, nice REAL,"
                            " idle REAL)",
                            nullptr, nullptr, nullptr)
                   != SQLITE_OK
            || sqlite3_prepare_v2(database, "INSERT INTO hour VALUES(?,?,?,?,?)", -1, &insert, nullptr)
                   != SQLITE_OK) {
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
        if (readFile)
            load.read(readFile);
        if (paint)
            item->push(load.value);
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
    int status = application.exec();
    sqlite3_finalize(insert);
    sqlite3_close(database);
    return status;
}
