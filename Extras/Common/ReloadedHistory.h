#pragma once

// A module's set-up reloads the stored history of its collectors on the thread pool. It does so
// into a collector of its own, apart from the shared one that the menu-bar view and the graphs
// read; back on the main thread the hour, day and week histories are handed to the shared
// collector in one step, so a graph sees either none or all of them, never a half-written
// buffer.
//
//   auto reloaded = std::make_shared<ReloadedHistory<MemoryStatCollector>>();
//   StatCollector::prepareInBackground({shared}, [r = reloaded.get()] { r->prepare("memory"); ... },
//                                      [reloaded] { reloaded->handOver(*shared, "memory", toSample); });
//
// `Collector` has sampleAtIndex(index, type) giving its record (with sampleID, time and empty)
// and addSample(sample, type).

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "StatCollector.h"

#include <QString>

#include <memory>
#include <type_traits>

namespace OXT_NS {

template <typename Collector> class ReloadedHistory {
public:
    ReloadedHistory() : _collector(std::make_unique<Collector>()) {}
    // Its timers and any work still under way end with it.
    ~ReloadedHistory() { _collector->cleanup(); }
    ReloadedHistory(const ReloadedHistory&) = delete;
    ReloadedHistory& operator=(const ReloadedHistory&) = delete;

    // Thread pool: the whole history start-up of the database `identifier` (fill gaps, purge,
    // reload, ...), into this collector only. The caller closes the database afterwards.
    void prepare(const QString& identifier) { _collector->prepareHistory(identifier); }

    // Main thread: copies the reloaded hour, day and week histories into `shared`, oldest first
    // as reloading from the database stores them (slots never filled are left out), then has
    // `shared` take the database and read the sample numbers to go on from. `toSample` turns a
    // record into the sample's value keys; "sample", "time" and "empty" are added here.
    template <typename ToSample>
    void handOver(Collector& shared, const QString& identifier, const ToSample& toSample) const {
        using Record = std::decay_t<decltype(_collector->sampleAtIndex(0, 0))>;
        for (int type = HistoryStorageHour; type <= HistoryStorageWeek; ++type) {
            for (int index = HistoryBuffer<Record>::Capacity - 1; index >= 0; --index) {
                const Record record = _collector->sampleAtIndex(index, type);
                if (record.sampleID <= 0)
                    continue;
                HistorySample sample = toSample(record);
                sample.insert(QStringLiteral("sample"), record.sampleID);
                sample.insert(QStringLiteral("time"), record.time);
                sample.insert(QStringLiteral("empty"), record.empty);
                shared.addSample(sample, type);
            }
        }
        shared.setDbname(identifier);
        shared.loadLastIDs();
    }

    const Collector& collector() const { return *_collector; }

private:
    std::unique_ptr<Collector> _collector;
};

} // namespace OXT_NS
