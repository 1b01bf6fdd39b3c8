#pragma once

// The shape of history shared by collectors, graphs and the history database.

#include "OXTNamespace.h"

#include <QVariantMap>

#include <array>
#include <mutex>

namespace OXT_NS {

// Which history: the live one (a sample a second when the cadence allows) or the hour (6 s),
// day (144 s) and week (1008 s) histories. Delegates and graphs pass it as a plain int.
enum HistoryStorageType : int {
    HistoryStorageLive = 0,
    HistoryStorageHour = 1,
    HistoryStorageDay = 2,
    HistoryStorageWeek = 3,
};

// One history sample as it travels between a collector, its buffers and its tables: the
// collector's value keys (named like its columns), "sample" (the running number, double),
// "time" (seconds since 1970, double) and "empty" (1 for a gap filler or a period with too few
// live samples). Per-item collectors carry their item rows under "items".
using HistorySample = QVariantMap;
// A row read back from a history table: column name to value.
using HistoryRow = QVariantMap;

// The in-memory history of one storage type: exactly 602 records, index 0 the newest. `Record`
// is the collector's own plain record with at least the members `double sampleID`,
// `double time` and `qint32 empty`; a value-initialised Record must hold zero values.
//
// Every operation takes the buffer's lock, so the history start-up may fill a buffer on its
// background thread while a graph on the main thread reads it.
template <typename Record> class HistoryBuffer {
public:
    static constexpr int Capacity = 602;

    HistoryBuffer() {
        for (auto& r : _records) {
            r = Record{};
            r.empty = 1;
        }
    }
    HistoryBuffer(const HistoryBuffer&) = delete;
    HistoryBuffer& operator=(const HistoryBuffer&) = delete;

    // The new record becomes index 0; the one at index 601 drops out. Nothing is allocated.
    void addRecord(const Record& record) {
        std::lock_guard lock(_mutex);
        _head = (_head + Capacity - 1) % Capacity;
        _records[_head] = record;
    }

    // A copy of the record at `index` (0 the newest); outside 0 to 601 an empty record.
    Record recordAtIndex(int index) const {
        std::lock_guard lock(_mutex);
        if (index < 0 || index >= Capacity)
            return emptyRecord(0);
        return _records[slot(index)];
    }

    // Copies the records at `first` to `first + count - 1` (0 the newest) into `out`, in that
    // order, under one lock: a graph reads its whole run at once. Indices outside 0 to 601 give
    // empty records, as recordAtIndex does.
    void copyRecords(int first, int count, Record* out) const {
        std::lock_guard lock(_mutex);
        for (int k = 0; k < count; ++k) {
            const int index = first + k;
            out[k] = index >= 0 && index < Capacity ? _records[slot(index)] : emptyRecord(0);
        }
    }

    // The newest record with that sample number, else an empty record carrying the number.
    Record recordWithIdentifier(double sampleID) const {
        std::lock_guard lock(_mutex);
        for (int i = 0; i < Capacity; ++i) {
            const Record& r = _records[slot(i)];
            if (r.sampleID == sampleID)
                return r;
        }
        return emptyRecord(sampleID);
    }

    // Marks every record empty and zeroes its values and number; each keeps its time.
    void clear() {
        std::lock_guard lock(_mutex);
        for (auto& r : _records) {
            const double time = r.time;
            r = Record{};
            r.time = time;
            r.empty = 1;
        }
    }

    // The record a lookup yields when it finds nothing.
    static Record emptyRecord(double sampleID) {
        Record r{};
        r.sampleID = sampleID;
        r.empty = 1;
        return r;
    }

private:
    int slot(int index) const { return (_head + index) % Capacity; }

    mutable std::mutex _mutex;
    std::array<Record, Capacity> _records;
    int _head = 0;
};

// The buffer of a storage type among a history's four: 1 hour, 2 day, 3 week, anything else
// the live one. Const buffers give a const one.
template <typename Buffer>
Buffer& storageOfType(int type, Buffer& live, Buffer& hour, Buffer& day, Buffer& week) {
    switch (type) {
    case HistoryStorageHour:
        return hour;
    case HistoryStorageDay:
        return day;
    case HistoryStorageWeek:
        return week;
    default:
        return live;
    }
}

} // namespace OXT_NS
