// One repaint of the menu-bar clock with the default token list ("EEEE", "' '", "hh", ":", "mm"),
// and the same with the seconds, the moon and a calendar page, as the clock's once-a-second tick
// costs it. Prints the time per repaint in microseconds, last (the aim is at most 1000 us).

#include "BenchReporter.h"
#include "Clock.h"
#include "OXTPreferences.h"
#include "modules/time/OxtalTimeMenuExtraView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace OXT_NS;

namespace {

void repaint(benchmark::State& state, const QStringList& tokens) {
    OXTPreferences::sharedPrefs()->setObject(tokens, QStringLiteral("ClockDisplayMode"));
    OxtalTimeMenuExtraView view(QRect(0, 0, 20, 22), nullptr, nullptr);
    view.resize(200, 22);
    QImage image(200, 22, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.update();
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(view.drawnWidth());
    }
}

void DefaultClock(benchmark::State& state) {
    repaint(state, {"EEEE", "' '", "hh", ":", "mm"});
}
BENCHMARK(DefaultClock);

void FullClock(benchmark::State& state) {
    repaint(state, {"___ICON__RED___", "EEE", "' '", "d", "' '", "MMM", "' '", "HH", "':'", "mm", "':'", "ss",
                    "___ICON__MOON___"});
}
BENCHMARK(FullClock);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Timings timings = bench::runBenchmarks(argc, argv);
    std::printf("clock with icons and seconds, one repaint: %.2f us\n", timings["FullClock"] / 1000);
    std::printf("default clock, one repaint: %.2f us\n", timings["DefaultClock"] / 1000);
    return 0;
}
