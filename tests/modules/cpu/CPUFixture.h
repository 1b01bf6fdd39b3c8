#pragma once

// What the tests of the CPU views share: a CPU collector with four processors read from a
// fixture, collectors whose histories the test fills with known values, and columns of pixels.

#include "Extras/Common/DrawingSupport.h"

#include "Classes/StatCollectors/CPUStatCollector.h"
#include "Classes/StatCollectors/LoadAverageStatCollector.h"
#include "ProcessorStats.h"

#include <QImage>

#include <cmath>
#include <functional>

namespace oxt::test {

// The number the next entry of a history gets, and the collector's newest number after it.
// Entries are numbered from 1.
template <typename Collector> class NumberedHistories : public Collector {
public:
    NumberedHistories() {
        this->historyIDNow = this->historyIDHour = this->historyIDDay = this->historyIDWeek = 0;
    }

protected:
    double nextID(int type) {
        double& last = type == HistoryStorageLive   ? this->historyIDNow
                       : type == HistoryStorageHour ? this->historyIDHour
                       : type == HistoryStorageDay  ? this->historyIDDay
                                                    : this->historyIDWeek;
        return ++last;
    }
};

class FixtureCPUCollector : public NumberedHistories<CPUStatCollector> {
public:
    // An entry of the history `type`; NaN user makes a gap.
    void add(int type, double user, double system, double nice) {
        const bool gap = std::isnan(user);
        addSample({{QStringLiteral("sample"), nextID(type)},
                   {QStringLiteral("user"), gap ? 0 : user},
                   {QStringLiteral("system"), gap ? 0 : system},
                   {QStringLiteral("nice"), gap ? 0 : nice},
                   {QStringLiteral("empty"), gap ? 1 : 0}},
                  type);
    }
    void fill(int type, int count, double user, double system, double nice) {
        for (int i = 0; i < count; ++i)
            add(type, user, system, nice);
    }
};

class FixtureLoadCollector : public NumberedHistories<LoadStatCollector> {
public:
    void add(int type, double one, double five, double fifteen) {
        const bool gap = std::isnan(one);
        addSample({{QStringLiteral("sample"), nextID(type)},
                   {QStringLiteral("one"), gap ? 0 : one},
                   {QStringLiteral("five"), gap ? 0 : five},
                   {QStringLiteral("fifteen"), gap ? 0 : fifteen},
                   {QStringLiteral("empty"), gap ? 1 : 0}},
                  type);
    }
    void fill(int type, int count, double one, double five, double fifteen) {
        for (int i = 0; i < count; ++i)
            add(type, one, five, fifteen);
    }
};

// Drawing tests whose processor figures come from a four-processor fixture; the shared CPU
// collector is made afresh from it by the first view that asks.
class CPUDrawingTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        _oldRoot = processorStatsRoot();
        setProcessorStatsRoot(fixturePath(QStringLiteral("cpu/four-processors")));
        CPUStatCollector::cleanupShared();
        LoadStatCollector::cleanupShared();
    }
    void TearDown() override {
        CPUStatCollector::cleanupShared();
        LoadStatCollector::cleanupShared();
        setProcessorStatsRoot(_oldRoot);
        DrawingTest::TearDown();
    }

private:
    QString _oldRoot;
};

inline void keepCPUPicture(const QImage& image, const QString& name) {
    image.save(outputPath(QStringLiteral("cpu/") + name));
}

// The topmost row of column x whose pixel `wanted` picks, or -1.
inline int topOf(const QImage& image, int x, const std::function<bool(const QColor&)>& wanted) {
    for (int y = 0; y < image.height(); ++y)
        if (wanted(image.pixelColor(x, y)))
            return y;
    return -1;
}

inline bool isGrey(const QColor& c) {
    return c.alpha() > 128 && std::abs(c.red() - c.green()) < 20 && std::abs(c.green() - c.blue()) < 20 &&
           c.red() > 70 && c.red() < 170;
}
// The user and 1-minute lines of the menu's graphs, over the dark well.
inline bool isCyan(const QColor& c) {
    return c.blue() > c.red() + 60 && c.green() > c.red() + 40;
}
inline bool isWhite(const QColor& c) {
    return c.alpha() > 200 && c.red() > 220 && c.green() > 220 && c.blue() > 220;
}

} // namespace oxt::test
